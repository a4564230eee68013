#include "client/ResultModel.h"
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <climits>
#include "client/Cursor.h"
#include "client/RowStore.h"
#include "common/Error.h"

namespace talvane {

namespace {

// A cell's text is cut for display only; the full value stays in EditRole.
constexpr qsizetype MaxDisplayChars = 10000;

int digits(const char *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// ISO texts as both engines write them: "yyyy-MM-dd", "HH:mm:ss[.f]", "yyyy-MM-dd[ T]HH:mm:ss[.f][Z|±hh[:mm]]".
// Anything else (infinity, BC years, other styles) is not a date to us and shows as it stands.
QDate parseDate(const char *p, qsizetype n)
{
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return {};
    return QDate(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
}

QTime parseTime(const char *p, qsizetype n, qsizetype *used = nullptr)
{
    if (n < 8 || p[2] != ':' || p[5] != ':')
        return {};
    qsizetype i = 8;
    int msec = 0;
    if (i < n && p[i] == '.') {
        int scale = 100;
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
            msec += (p[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (used)
        *used = i;
    else if (i != n)
        return {};
    return QTime(digits(p, 2), digits(p + 3, 2), digits(p + 6, 2), msec);
}

QDateTime parseDateTime(const char *p, qsizetype n, bool withZone)
{
    if (n < 19 || (p[10] != ' ' && p[10] != 'T'))
        return {};
    const QDate date = parseDate(p, 10);
    qsizetype used = 0;
    const QTime time = parseTime(p + 11, n - 11, &used);
    if (!date.isValid() || !time.isValid())
        return {};
    const char *zone = p + 11 + used;
    const qsizetype rest = n - 11 - used;
    if (rest == 0)
        return withZone ? QDateTime() : QDateTime(date, time);
    if (rest == 1 && *zone == 'Z')
        return QDateTime(date, time, Qt::UTC).toLocalTime();
    if ((*zone != '+' && *zone != '-') || (rest != 3 && rest != 6 && rest != 9))
        return {};
    const int hours = digits(zone + 1, 2);
    const int minutes = rest >= 6 ? digits(zone + 4, 2) : 0;
    const int seconds = rest == 9 ? digits(zone + 7, 2) : 0;
    if (hours < 0 || minutes < 0 || seconds < 0)
        return {};
    const int offset = (*zone == '-' ? -1 : 1) * (hours * 3600 + minutes * 60 + seconds);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

// The locale's long time format without a time zone.
QString timeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

} // namespace

struct ResultModel::Impl {
    std::unique_ptr<Cursor> cursor;
    RowStore store;
    QList<ColumnInfo> columns;
    qsizetype visibleRows = 0;
    QString fetchError;
    bool started = false;

    // Fixed for one result, so that a locale change never mixes formats within a grid.
    QLocale locale;
    QString dateFormat;
    QString timeFormat;

    void release() { cursor.reset(); }
    void reset()
    {
        release();
        store.clear();
        columns.clear();
        visibleRows = 0;
        fetchError.clear();
        started = false;
    }
    bool isNumberCell(int column, const RowStore::Cell &cell) const
    {
        return cell.kind == RowStore::Kind::Int || cell.kind == RowStore::Kind::Real
               || (cell.kind == RowStore::Kind::Text && columns[column].kind == ColumnKind::Number);
    }
    QVariant typed(int column, const RowStore::Cell &cell) const;
    QString display(int column, const RowStore::Cell &cell) const;
};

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
        const QByteArray text = QByteArray::fromRawData(p, n);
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
        if (const QDate d = parseDate(p, n); d.isValid())
            return d;
        break;
    case ColumnKind::Time:
        if (const QTime t = parseTime(p, n); t.isValid())
            return t;
        break;
    case ColumnKind::DateTime:
    case ColumnKind::DateTimeTz:
        if (const QDateTime dt = parseDateTime(p, n, columns[column].kind == ColumnKind::DateTimeTz); dt.isValid())
            return dt;
        break;
    case ColumnKind::Plain:
        break;
    }
    return QString::fromUtf8(p, n);
}

QString ResultModel::Impl::display(int column, const RowStore::Cell &cell) const
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return {};
    case RowStore::Kind::Int:
        return QString::number(cell.integer);
    case RowStore::Kind::Real:
        return locale.toString(cell.real, 'g', QLocale::FloatingPointShortest);
    case RowStore::Kind::Blob:
        return QStringLiteral("(BLOB, %1 bytes)").arg(cell.size);
    case RowStore::Kind::Text:
        break;
    }
    const ColumnKind kind = columns[column].kind;
    const QVariant value = kind == ColumnKind::Plain || kind == ColumnKind::Number ? QVariant() : typed(column, cell);
    switch (value.typeId()) {
    case QMetaType::QDate:
        return locale.toString(value.toDate(), dateFormat);
    case QMetaType::QTime:
        return locale.toString(value.toTime(), timeFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return locale.toString(dt.date(), dateFormat) + u' ' + locale.toString(dt.time(), timeFormat);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        break;
    }
    QString text = QString::fromUtf8(cell.data, qMin(cell.size, MaxDisplayChars * 4));
    if (kind == ColumnKind::Number && locale.decimalPoint() != QLatin1String("."))
        text.replace(u'.', locale.decimalPoint());
    if (text.size() > MaxDisplayChars) {
        text.truncate(MaxDisplayChars);
        text.append(QChar(0x2026));
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent), d(std::make_unique<Impl>()) {}

ResultModel::~ResultModel() = default;

void ResultModel::start(Connection connection, const QString &statement, const QList<QVariant> &values,
                        const QList<DataType> &types)
{
    beginResetModel();
    d->reset();
    d->locale = QLocale();
    d->locale.setNumberOptions(d->locale.numberOptions() | QLocale::OmitGroupSeparator);
    d->dateFormat = d->locale.dateFormat(QLocale::ShortFormat);
    d->timeFormat = timeFormat(d->locale);
    try {
        d->cursor = Cursor::open(std::move(connection), statement, values, types);
        d->columns = d->cursor->columns();
        d->cursor->fetch(d->store, FirstBatch);
        // Whatever fails while the statement opens fails the open.
        if (!d->cursor->pendingError().isEmpty())
            throw Error(d->cursor->pendingError());
    } catch (...) {
        d->reset();
        endResetModel();
        throw;
    }
    d->started = true;
    d->visibleRows = d->store.rowCount();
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

bool ResultModel::atEnd() const { return !d->cursor; }

QString ResultModel::fetchError() const { return d->fetchError; }

std::size_t ResultModel::bytesHeld() const { return d->store.bytesHeld(); }

QString ResultModel::rowCountText() const
{
    if (!d->started || d->columns.isEmpty())
        return {};
    const QString count = QLocale().toString(qlonglong(d->visibleRows));
    const QString rows = d->visibleRows == 1 ? QStringLiteral("row") : QStringLiteral("rows");
    if (atEnd() && d->fetchError.isEmpty())
        return QStringLiteral("%1 %2 (all fetched)").arg(count, rows);
    return QStringLiteral("%1 %2 fetched").arg(count, rows);
}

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
        return cell.kind == RowStore::Kind::Null ? QVariant() : QVariant(d->display(index.column(), cell));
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
        beginInsertRows({}, int(d->visibleRows), int(fetched - 1));
        d->visibleRows = fetched;
        endInsertRows();
    }
    if (!failure.isEmpty()) {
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
