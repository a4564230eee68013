/*
 * Feeds a table view from a forward-only cursor. start() opens the cursor and stores the first
 * batch of rows, fetchMore() adds later batches as the view asks for them, and data() turns one
 * stored cell at a time into a text, a typed value or an alignment. The cursor pointer doubles as
 * state: once it is null, there is nothing more to fetch. Views go by visibleRows rather than by
 * the store's own count, so the store may run ahead of them while a batch is being added.
 */
#include "client/ResultModel.h"
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <climits>
#include "client/CellText.h"
#include "client/Cursor.h"
#include "client/DateTimeText.h"
#include "client/RowStore.h"
#include "common/Error.h"

namespace talvane {

namespace {

// The typed value of a date, time or timestamp text; invalid when the text is none. A value with
// an offset keeps it: nothing is turned into the machine's time zone.
QVariant typedDateTime(const char *p, qsizetype n, ColumnKind kind)
{
    const std::optional<IsoDateTime> value = parseIsoDateTime(p, n);
    // QDate has no infinity, so such a value comes back invalid and typed() hands out its text
    // instead.
    if (!value || value->infinity)
        return {};
    // Microseconds are cut to the milliseconds QTime holds: 12:34:56.789012 becomes 12:34:56.789.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(value->timeMicros / 1000));
    switch (kind) {
    case ColumnKind::Date:
        if (value->form == IsoDateTime::Form::Date)
            return value->date;
        break;
    case ColumnKind::Time:
        // A time of 24:00:00 is 86,400,000,000 microseconds, which QTime cannot hold; it stays
        // text. The product is made in 64 bits because it overflows an int.
        if (value->form == IsoDateTime::Form::Time && value->timeMicros < qint64(86400) * 1000000)
            return time;
        break;
    case ColumnKind::DateTime:
    case ColumnKind::DateTimeTz:
        if (value->form != IsoDateTime::Form::DateTime || value->timeMicros >= qint64(86400) * 1000000)
            break;
        if (value->hasOffset)
            return QDateTime(value->date, time, Qt::OffsetFromUTC, value->offsetSeconds);
        // A text without an offset in a DateTimeTz column is not given one by guesswork; it falls
        // through as invalid.
        if (kind == ColumnKind::DateTime)
            return QDateTime(value->date, time);
        break;
    default:
        break;
    }
    return {};
}

} // namespace

struct ResultModel::Impl {
    std::unique_ptr<Cursor> cursor;
    RowStore store;
    QList<ColumnInfo> columns;
    // Rows announced to the views. It changes only within a model reset or between
    // beginInsertRows() and endInsertRows().
    qsizetype visibleRows = 0;
    QString fetchError;
    bool started = false;
    std::optional<qint64> affectedRows;
    QString commandTag;
    QString statement;

    Engine engine = Engine::Sqlite;
    // Fixed for one result, so that a locale change never mixes formats within a grid.
    QChar decimalPoint = u'.';

    // Lets go of the cursor alone; the rows, columns and messages stay readable.
    void release() { cursor.reset(); }
    // Leaves engine and decimalPoint as they are, since start() sets both before any row is
    // stored.
    void reset()
    {
        release();
        store.clear();
        columns.clear();
        visibleRows = 0;
        fetchError.clear();
        started = false;
        affectedRows.reset();
        commandTag.clear();
        statement.clear();
    }
    // Looks at the cell before the column, as a cell can hold a number whatever its column is
    // declared as. A number that arrived as text counts only in a Number column.
    bool isNumberCell(int column, const RowStore::Cell &cell) const
    {
        return cell.kind == RowStore::Kind::Int || cell.kind == RowStore::Kind::Real
               || (cell.kind == RowStore::Kind::Text && columns[column].kind == ColumnKind::Number);
    }
    QVariant typed(int column, const RowStore::Cell &cell) const;
};

// The kind of storage decides first, and the column's kind only for text. Text that does not parse
// as its column's kind is returned as a string, so an odd value is still shown and copied as it
// came.
QVariant ResultModel::Impl::typed(int column, const RowStore::Cell &cell) const
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return {};
    case RowStore::Kind::Int:
        return cell.integer;
    case RowStore::Kind::Real:
        return cell.real;
    case RowStore::Kind::Blob:
        return QByteArray(cell.data, cell.size);
    case RowStore::Kind::Text:
        break;
    }
    const char *p = cell.data;
    const qsizetype n = cell.size;
    switch (columns[column].kind) {
    case ColumnKind::Number: {
        bool ok = false;
        // Wraps the stored bytes without a copy, which is enough as the array does not outlive
        // this block.
        const QByteArray text = QByteArray::fromRawData(p, n);
        // Whole numbers are tried first to stay exact: 9007199254740993 would be rounded to an
        // even neighbour as a double. 12.50 fails here and becomes the double 12.5.
        if (const qlonglong v = text.toLongLong(&ok); ok)
            return v;
        if (const double v = text.toDouble(&ok); ok)
            return v;
        break;
    }
    case ColumnKind::Bool:
        if (n == 1 && (*p == 't' || *p == 'f'))
            return *p == 't';
        break;
    case ColumnKind::Date:
    case ColumnKind::Time:
    case ColumnKind::DateTime:
    case ColumnKind::DateTimeTz:
        if (QVariant value = typedDateTime(p, n, columns[column].kind); value.isValid())
            return value;
        break;
    case ColumnKind::Plain:
        break;
    }
    return QString::fromUtf8(p, n);
}

// ---------------------------------------------------------------------------------------------

ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent), d(std::make_unique<Impl>()) {}

ResultModel::~ResultModel() = default;

// The reset is ended on both paths, as a view left within a begun reset would be unusable. A
// failure is told by the exception alone, without fetchStateChanged().
void ResultModel::start(Connection connection, const QString &statement, const QList<QVariant> &values,
                        const QList<DataType> &types)
{
    beginResetModel();
    d->reset();
    // Read before the connection is moved into the cursor below.
    d->engine = connection.engine();
    d->statement = statement;
    const QString point = QLocale().decimalPoint();
    d->decimalPoint = point.size() == 1 ? point.at(0) : QChar(u'.');
    try {
        d->cursor = Cursor::open(std::move(connection), statement, values, types);
        // Copied out of the cursor, because these are still asked for after it has been released.
        d->columns = d->cursor->columns();
        d->affectedRows = d->cursor->affectedRows();
        d->commandTag = d->cursor->commandTag();
        d->cursor->fetch(d->store, FirstBatch);
        // Whatever fails while the statement opens fails the open.
        if (!d->cursor->pendingError().isEmpty())
            throw Error(d->cursor->pendingError());
    } catch (...) {
        // Also drops the rows that were stored before the error.
        d->reset();
        endResetModel();
        throw;
    }
    d->started = true;
    d->visibleRows = d->store.rowCount();
    // A result that ends within the first batch gives up its cursor at once, which makes atEnd()
    // true and canFetchMore() false.
    if (d->cursor->atEnd())
        d->release();
    endResetModel();
    emit fetchStateChanged();
}

void ResultModel::clear()
{
    beginResetModel();
    d->reset();
    endResetModel();
    emit fetchStateChanged();
}

qsizetype ResultModel::fetchedRows() const { return d->visibleRows; }

// Also true before any start, after clear() and after a failed fetch, so it does not by itself
// mean that all rows arrived.
bool ResultModel::atEnd() const { return !d->cursor; }

QString ResultModel::fetchError() const { return d->fetchError; }

std::size_t ResultModel::bytesHeld() const { return d->store.bytesHeld(); }

QString ResultModel::rowCountText() const
{
    if (!d->started || d->columns.isEmpty())
        return {};
    const QString count = QLocale().toString(qlonglong(d->visibleRows));
    const QString rows = d->visibleRows == 1 ? QStringLiteral("row") : QStringLiteral("rows");
    // A failed fetch releases the cursor too; without the second test a partial result would be
    // called complete.
    if (atEnd() && d->fetchError.isEmpty())
        return QStringLiteral("%1 %2 (all fetched)").arg(count, rows);
    return QStringLiteral("%1 %2 fetched").arg(count, rows);
}

FetchedRows ResultModel::fetched() const
{
    FetchedRows rows;
    rows.store = &d->store;
    rows.columns = d->columns;
    rows.engine = d->engine;
    return rows;
}

QString ResultModel::statement() const { return d->statement; }

std::optional<qint64> ResultModel::affectedRows() const { return d->affectedRows; }

QString ResultModel::commandTag() const { return d->commandTag; }

int ResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->visibleRows);
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->columns.size());
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->visibleRows || index.column() >= d->columns.size())
        return {};
    const RowStore::Cell cell = d->store.cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        // NULL gives no text at all; IsNullRole tells it from an empty string.
        return cell.kind == RowStore::Kind::Null
                   ? QVariant()
                   : QVariant(displayText(cell, d->columns[index.column()].kind, d->engine, d->decimalPoint));
    case Qt::EditRole:
        return d->typed(index.column(), cell);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter)
                                   | (d->isNumberCell(index.column(), cell) ? Qt::AlignRight : Qt::AlignLeft));
    case IsNullRole:
        return cell.kind == RowStore::Kind::Null;
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < d->columns.size() ? QVariant(d->columns[section].name) : QVariant();
    return section + 1;
}

bool ResultModel::canFetchMore(const QModelIndex &parent) const
{
    // A view counts rows in an int.
    return !parent.isValid() && d->cursor && d->visibleRows <= INT_MAX - LaterBatch;
}

// Rows come first and the error after them: whatever the cursor stored before it failed is still
// shown.
void ResultModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QString failure;
    try {
        d->cursor->fetch(d->store, LaterBatch);
    } catch (const Error &error) {
        failure = error.message();
    }
    const qsizetype fetched = d->store.rowCount();
    if (fetched > d->visibleRows) {
        // Both bounds are inclusive: with 1,000 rows visible and 11,000 stored, rows 1000 to 10999
        // are inserted.
        beginInsertRows({}, int(d->visibleRows), int(fetched - 1));
        d->visibleRows = fetched;
        endInsertRows();
    }
    if (!failure.isEmpty()) {
        // Set before the signals, so that a slot already finds the message and atEnd() true. The
        // return below is needed because the cursor is gone.
        d->fetchError = failure;
        d->release();
        emit fetchStateChanged();
        emit fetchFailed(failure);
        return;
    }
    if (d->cursor->atEnd())
        d->release();
    emit fetchStateChanged();
}

} // namespace talvane
