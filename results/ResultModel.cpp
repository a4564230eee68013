#include "results/ResultModel.h"
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTime>
#include <atomic>
#include <climits>
#include <new>
#include <utility>
#include <vector>
#include "client/Cursor.h"
#include "client/RowStore.h"
#include "client/StopSwitch.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "results/CellText.h"
#include "results/DateTimeText.h"

namespace talvane {

namespace {

// The worker's answer to an allocation that failed while reading (Worker::Side::run) says the same.
const QString NotEnoughMemory = QStringLiteral("Not enough memory for the result");

// The typed value of a date, time or timestamp text; invalid when the text is none. A value with
// an offset keeps it: nothing is turned into the machine's time zone.
QVariant typedDateTime(const char *p, qsizetype n, ColumnKind kind)
{
    const std::optional<IsoDateTime> value = parseIsoDateTime(p, n);
    if (!value || value->infinity)
        return {};
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(value->timeMicros / 1000));
    switch (kind) {
    case ColumnKind::Date:
        if (value->form == IsoDateTime::Form::Date)
            return value->date;
        break;
    case ColumnKind::Time:
        if (value->form == IsoDateTime::Form::Time && value->timeMicros < qint64(86400) * 1000000)
            return time;
        break;
    case ColumnKind::DateTime:
    case ColumnKind::DateTimeTz:
        if (value->form != IsoDateTime::Form::DateTime || value->timeMicros >= qint64(86400) * 1000000)
            break;
        if (value->hasOffset)
            return QDateTime(value->date, time, Qt::OffsetFromUTC, value->offsetSeconds);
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
    Worker *worker = nullptr;
    quint64 cursorId = 0; // the rest of the result on the worker; 0: none
    // Set when the rest is let go: a batch of it on its way ends at its next row.
    std::shared_ptr<std::atomic<bool>> letGo;
    // Shared with a worker that hands the rows to a sink; replaced, never emptied in place.
    std::shared_ptr<RowStore> store = std::make_shared<RowStore>();
    QList<ColumnInfo> columns;
    qsizetype visibleRows = 0;
    QString fetchError;
    bool stopped = false;
    bool started = false;
    bool restLetGo = false; // shown again after it was set aside before its end
    // Batches answered after the result was replaced are dropped.
    quint64 generation = 0;
    bool fetching = false;
    enum class Mode { OnDemand, ReadAhead, ToEnd, Stream } mode = Mode::OnDemand;
    std::size_t readAhead = 0;                         // bytes
    std::shared_ptr<const Cursor::RowSink> sink;       // shared with the worker's chunk in flight
    std::shared_ptr<const std::function<void()>> last; // after the last row handed to sink
    qsizetype storedNext = 0;                          // the next held row to hand to sink
    std::function<void(const std::optional<Failure> &)> streamed;

    StatementInfo info;
    // Fixed for one result, so that a locale change never mixes formats within a grid.
    QChar decimalPoint = u'.';

    // Lets go of the rest of the result: the worker reads the statement to its end and closes it.
    void release()
    {
        if (letGo)
            std::exchange(letGo, nullptr)->store(true);
        if (cursorId && worker) {
            const quint64 id = cursorId;
            worker->submit(
                nullptr, [id](WorkerContext &c) { c.dropCursor(id); }, {}, {}, Worker::Kind::Finish);
        }
        cursorId = 0;
    }
    void reset(QObject *owner)
    {
        release();
        ++generation;
        if (streamed && worker) {
            // The chunk on its way may still hand rows to the sink: the stream is said to have
            // stopped once the worker is past it.
            worker->submit(
                owner, [](WorkerContext &) {},
                [done = std::move(streamed)] {
                    done(Failure{QStringLiteral("Stopped"), true});
                });
        }
        fetching = false;
        mode = Mode::OnDemand;
        sink = nullptr;
        streamed = nullptr;
        store = std::make_shared<RowStore>();
        storedNext = 0;
        last = nullptr;
        columns.clear();
        visibleRows = 0;
        fetchError.clear();
        stopped = false;
        started = false;
        restLetGo = false;
        info = {};
    }
    bool isNumberCell(int column, const RowStore::Cell &cell) const
    {
        return cell.kind == RowStore::Kind::Int || cell.kind == RowStore::Kind::Real
               || (cell.kind == RowStore::Kind::Text && columns[column].kind == ColumnKind::Number);
    }
    QVariant typed(int column, const RowStore::Cell &cell) const;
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

ResultModel::ResultModel(Worker *worker, QObject *parent) : QAbstractTableModel(parent), d(std::make_unique<Impl>())
{
    d->worker = worker;
}

ResultModel::~ResultModel() { d->release(); }

void ResultModel::begin(const QList<ColumnInfo> &columns, std::shared_ptr<RowStore> rows, quint64 cursorId,
                        const StatementInfo &info)
{
    beginResetModel();
    d->reset(this);
    d->info = info;
    const QString point = QLocale().decimalPoint();
    d->decimalPoint = point.size() == 1 ? point.at(0) : QChar(u'.');
    d->columns = columns;
    if (rows)
        d->store->append(std::move(*rows));
    d->cursorId = cursorId;
    if (cursorId)
        d->letGo = std::make_shared<std::atomic<bool>>(false);
    d->started = true;
    d->visibleRows = d->store->rowCount();
    endResetModel();
    // The first batch is shown with the next paint; the rest follows in the background, read
    // once that paint is done.
    if (d->cursorId && d->store->bytesHeld() < d->readAhead) {
        d->mode = Impl::Mode::ReadAhead;
        requestBatch(Worker::Start::AfterQueuedEvents);
    }
    emit fetchStateChanged();
}

void ResultModel::clear()
{
    beginResetModel();
    d->reset(this);
    endResetModel();
    emit fetchStateChanged();
}

ResultModel::SetAside ResultModel::take()
{
    SetAside kept;
    kept.columns = d->columns;
    kept.info = d->info;
    kept.whole = !d->cursorId && !d->restLetGo;
    kept.fetchError = d->fetchError;
    kept.stopped = d->stopped;
    kept.rows = std::exchange(d->store, std::make_shared<RowStore>());
    clear();
    return kept;
}

void ResultModel::restore(SetAside kept)
{
    beginResetModel();
    d->reset(this);
    d->info = kept.info;
    const QString point = QLocale().decimalPoint();
    d->decimalPoint = point.size() == 1 ? point.at(0) : QChar(u'.');
    d->columns = kept.columns;
    if (kept.rows)
        d->store = std::move(kept.rows); // not moved out of: a worker may still read them
    d->started = true;
    d->restLetGo = !kept.whole;
    d->fetchError = kept.fetchError;
    d->stopped = kept.stopped;
    d->visibleRows = d->store->rowCount();
    endResetModel();
    emit fetchStateChanged();
}

bool ResultModel::restWasLetGo() const { return d->restLetGo; }

bool ResultModel::isCleared() const
{
    return !d->started && !d->cursorId && !d->fetching && !d->streamed && d->store->rowCount() == 0;
}

qsizetype ResultModel::fetchedRows() const { return d->visibleRows; }

bool ResultModel::atEnd() const { return !d->cursorId; }

bool ResultModel::isFetching() const { return d->fetching; }

bool ResultModel::isHeldOpen() const { return d->cursorId && !d->fetching; }

void ResultModel::setReadAhead(std::size_t bytes) { d->readAhead = bytes; }

QString ResultModel::fetchError() const { return d->fetchError; }

bool ResultModel::fetchWasStopped() const { return d->stopped; }

std::size_t ResultModel::bytesHeld() const { return d->store->bytesHeld(); }

QString ResultModel::rowCountText() const
{
    if (!d->started || d->columns.isEmpty())
        return {};
    const QString count = QLocale().toString(qlonglong(d->visibleRows));
    const QString rows = d->visibleRows == 1 ? QStringLiteral("row") : QStringLiteral("rows");
    if (d->stopped)
        return QStringLiteral("%1 %2 fetched, then stopped").arg(count, rows);
    if (atEnd() && d->fetchError.isEmpty() && !d->restLetGo)
        return QStringLiteral("%1 %2 (all fetched)").arg(count, rows);
    return QStringLiteral("%1 %2 fetched").arg(count, rows);
}

void ResultModel::fetchToEnd()
{
    if (d->mode == Impl::Mode::Stream)
        return;
    d->mode = Impl::Mode::ToEnd;
    if (!d->fetching && d->cursorId)
        requestBatch();
}

void ResultModel::streamRest(Cursor::RowSink sink, std::function<void(const std::optional<Failure> &)> finished)
{
    streamRows(d->store->rowCount(), std::move(sink), {}, std::move(finished));
}

void ResultModel::streamRows(qsizetype firstHeld, Cursor::RowSink sink, std::function<void()> last,
                             std::function<void(const std::optional<Failure> &)> finished)
{
    d->mode = Impl::Mode::Stream;
    d->sink = std::make_shared<const Cursor::RowSink>(std::move(sink));
    d->last = std::make_shared<const std::function<void()>>(std::move(last));
    d->streamed = std::move(finished);
    d->storedNext = firstHeld;
    // A batch on its way joins the held rows first.
    if (!d->fetching)
        requestBatch();
}

void ResultModel::writeHeldRows(std::vector<std::uint32_t> storeRows, Cursor::RowSink sink, std::function<void()> last,
                                std::function<void(const std::optional<Failure> &)> finished)
{
    auto done = std::make_shared<std::function<void(const std::optional<Failure> &)>>(std::move(finished));
    d->worker->call(
        this,
        [store = d->store, rows = std::move(storeRows), columns = int(d->columns.size()), sink = std::move(sink),
         last = std::move(last)](WorkerContext &) {
            std::vector<RowStore::Cell> cells(std::size_t(std::max(columns, 1)));
            for (const std::uint32_t row : rows) {
                store->cells(row, cells.data(), columns);
                sink(cells.data());
            }
            last();
            return true;
        },
        [done](bool) { (*done)(std::nullopt); }, [done](const Failure &failure) { (*done)(failure); },
        Worker::Kind::Finish);
}

void ResultModel::requestBatch(Worker::Start start)
{
    if (!d->worker || (!d->cursorId && d->mode != Impl::Mode::Stream))
        return;
    d->fetching = true;
    const quint64 id = d->cursorId;
    const quint64 generation = d->generation;
    std::function<CursorBatch(WorkerContext &)> read;
    if (d->mode == Impl::Mode::Stream) {
        const HeldRows held{d->store, d->storedNext, int(d->columns.size())};
        read = [id, sink = d->sink, last = d->last, held](WorkerContext &c) {
            return streamCursorBatch(c, id, *sink, held, last.get());
        };
    } else if (d->mode == Impl::Mode::ToEnd) {
        read = [id, letGo = d->letGo](WorkerContext &c) { return readCursorChunk(c, id, letGo.get()); };
    } else {
        read = [id, letGo = d->letGo](WorkerContext &c) { return readCursorBatch(c, id, LaterBatch, letGo.get()); };
    }
    d->worker->call(
        this, std::move(read),
        [this, generation](CursorBatch batch) {
            if (generation == d->generation)
                receive(batch);
        },
        [this, generation](const Failure &failure) {
            if (generation != d->generation)
                return;
            CursorBatch batch;
            batch.atEnd = true;
            batch.error = failure.message;
            batch.stopped = failure.stopped;
            receive(batch);
        },
        // A close lets the batch finish, as it lets a result let go finish; only a stop ends it.
        Worker::Kind::Finish, start);
    emit fetchStateChanged();
}

void ResultModel::receiveStreamed(CursorBatch &batch)
{
    d->storedNext += batch.storedStreamed;
    if (!batch.error.isEmpty() && !batch.atEnd) {
        batch.atEnd = true;
        d->release();
    }
    if (!batch.atEnd) {
        requestBatch();
        return;
    }
    const auto done = std::exchange(d->streamed, nullptr);
    d->sink = nullptr;
    d->last = nullptr;
    d->mode = Impl::Mode::OnDemand;
    emit fetchStateChanged();
    if (done)
        done(batch.error.isEmpty() ? std::nullopt : std::optional<Failure>(Failure{batch.error, batch.stopped}));
}

void ResultModel::receive(CursorBatch &batch)
{
    d->fetching = false;
    if (batch.atEnd)
        d->cursorId = 0; // the worker has let it go
    if (d->mode == Impl::Mode::Stream && !batch.rows) {
        receiveStreamed(batch);
        return;
    }
    const qsizetype before = d->visibleRows;
    const qsizetype added = batch.rows ? batch.rows->rowCount() : 0;
    // A view counts rows in an int.
    if (added > 0 && before + added <= INT_MAX) {
        try {
            // Held first and shown after: views see the rows only once they are all there.
            d->store->append(std::move(*batch.rows));
        } catch (const std::bad_alloc &) {
            batch.error = Failure::notEnoughMemory();
            batch.atEnd = true;
            d->release();
        }
        // Reading to the end: the worker reads the next batch while the views take this one.
        if (d->mode == Impl::Mode::ToEnd && d->cursorId && batch.error.isEmpty() && !batch.stopped)
            requestBatch();
        if (d->store->rowCount() > before) {
            beginInsertRows({}, int(before), int(d->store->rowCount() - 1));
            d->visibleRows = d->store->rowCount();
            endInsertRows();
        }
    }
    if (batch.stopped) {
        d->stopped = true;
    } else if (!batch.error.isEmpty()) {
        d->fetchError = batch.error;
    }
    if (d->mode == Impl::Mode::Stream) {
        // A batch that was on its way when the stream began: its rows joined the held ones,
        // which go first.
        if (!batch.error.isEmpty())
            receiveStreamed(batch);
        else if (!d->fetching)
            requestBatch();
        return;
    }
    const bool more =
        d->cursorId
        && (d->mode == Impl::Mode::ToEnd || (d->mode == Impl::Mode::ReadAhead && d->store->bytesHeld() < d->readAhead));
    if (more) {
        // Never seen idle between two batches: the label would say the result is held open.
        if (!d->fetching)
            requestBatch();
        return;
    }
    d->mode = Impl::Mode::OnDemand;
    emit fetchStateChanged();
    if (!batch.error.isEmpty() && !batch.stopped)
        emit fetchFailed(batch.error);
}

FetchedRows ResultModel::fetched() const
{
    FetchedRows rows;
    rows.store = d->store.get();
    rows.columns = d->columns;
    rows.engine = d->info.engine;
    return rows;
}

QString ResultModel::statement() const { return d->info.statement; }

std::optional<qint64> ResultModel::affectedRows() const { return d->info.affectedRows; }

QString ResultModel::commandTag() const { return d->info.commandTag; }

int ResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(d->visibleRows); }

int ResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(d->columns.size()); }

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->visibleRows || index.column() >= d->columns.size())
        return {};
    const RowStore::Cell cell = d->store->cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cell.kind == RowStore::Kind::Null
                   ? QVariant()
                   : QVariant(displayText(cell, d->columns[index.column()].kind, d->info.engine, d->decimalPoint));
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
    return !parent.isValid() && d->cursorId && !d->fetching && d->mode != Impl::Mode::Stream
           && d->visibleRows <= INT_MAX - LaterBatch;
}

void ResultModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        requestBatch();
}

} // namespace talvane
