#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include "client/Cursor.h"
#include "client/CursorBatch.h"
#include "client/Params.h"
#include "client/Server.h"
#include "client/Worker.h"
#include "results/CellText.h"

namespace talvane {

class RowStore;
struct ColumnInfo;

// What a result's statement was and did, beside its rows.
struct StatementInfo {
    Engine engine = Engine::Sqlite;
    QString statement;                  // as sent
    std::optional<qint64> affectedRows; // see Cursor::affectedRows
    QString commandTag;                 // PostgreSQL's
};

// The rows of an open query. The statement runs on the worker, which keeps its cursor; the model
// is the only owner of the rows and is fed in batches: the first with begin(), then the later ones
// read ahead in the background up to a memory budget (setReadAhead), so that the statement ends
// and lets go of its locks; past the budget when the view asks for more (fetchMore), or all of
// them with fetchToEnd().
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // True for a NULL cell, so that a view can show it apart from an empty text.
    static constexpr int IsNullRole = Qt::UserRole + 1;
    // Rows fetched by the first batch, and by each later one.
    static constexpr qsizetype FirstBatch = CursorBatch::FirstRows;
    static constexpr qsizetype LaterBatch = CursorBatch::LaterRows;

    explicit ResultModel(Worker *worker, QObject *parent = nullptr);
    ~ResultModel() override;

    // How many bytes of rows the results that begin() starts are read ahead to: batches follow
    // one another until the result ends or its rows hold that much. 0 (the default): rows come
    // only as they are asked for.
    void setReadAhead(std::size_t bytes);

    // A new result: its columns and first rows; cursorId (0: none) names the rest on the worker.
    void begin(const QList<ColumnInfo> &columns, std::shared_ptr<RowStore> rows, quint64 cursorId,
               const StatementInfo &info = {});
    // Empties the model; the rest of the result is let go on the worker.
    void clear();

    // A result set aside while other statements run on the session, to be shown again later.
    struct SetAside {
        QList<ColumnInfo> columns;
        std::shared_ptr<RowStore> rows;
        StatementInfo info;
        bool whole = true; // every row of the result is among rows
        QString fetchError;
        bool stopped = false;
    };
    // Takes the result out with the rows fetched so far and empties the model; the rest of the
    // result is let go on the worker.
    SetAside take();
    // Shows a result taken out before, as it was; nothing more can be fetched for it.
    void restore(SetAside result);
    // The result shown was set aside before its end: the rows past those shown were let go.
    bool restWasLetGo() const;

    // As clear() leaves it: no result, nothing on its way.
    bool isCleared() const;

    qsizetype fetchedRows() const;
    bool atEnd() const;
    // A batch has been asked for (or is read ahead) and has not come yet.
    bool isFetching() const;
    // The result's statement is open on the database with nothing on its way: the rest waits
    // past the read-ahead budget until it is asked for or let go.
    bool isHeldOpen() const;
    // The message of a fetch that failed after the first batch; empty otherwise.
    QString fetchError() const;
    // The user stopped a fetch; the rows before it stay.
    bool fetchWasStopped() const;
    // Bytes held for the fetched rows.
    std::size_t bytesHeld() const;
    // "1,000 rows fetched", "12,345 rows (all fetched)"; empty when no statement ran.
    QString rowCountText() const;
    // The rows fetched so far with their columns and engine, for copy, export, sort and filter.
    // Valid until the model changes.
    FetchedRows fetched() const;
    // The statement of the result, as sent; empty when none ran.
    QString statement() const;
    // What a statement without result columns did (see Cursor::affectedRows and commandTag).
    std::optional<qint64> affectedRows() const;
    QString commandTag() const;

    // Keeps fetching until the end, an error or a stop (Worker::stop); fetchStateChanged tells the
    // progress.
    void fetchToEnd();
    // Hands the rows not fetched yet to sink without keeping them: on the worker thread as the
    // cursor reads them, chunk by chunk with fetchStateChanged after each (a batch already on its
    // way is shown and then handed over too; never two calls at once). Then finished() with the
    // failure that ended it early (also what sink threw), if any. The model is then at its end and
    // keeps only the rows it had.
    void streamRest(Cursor::RowSink sink, std::function<void(const std::optional<Failure> &failure)> finished);
    // The same for the fetched rows from firstHeld on and then the rest, all on the worker thread
    // (a batch on its way joins the fetched rows first); then last() on the worker, whose Error
    // is the failure, and finished() here. A new result ends the stream as stopped.
    void streamRows(qsizetype firstHeld, Cursor::RowSink sink, std::function<void()> last,
                    std::function<void(const std::optional<Failure> &failure)> finished);

    // Hands the fetched rows named by storeRows to sink on the worker thread, in that order, then
    // last() there; finished as for streamRows. For a result fetched to its end.
    void writeHeldRows(std::vector<std::uint32_t> storeRows, Cursor::RowSink sink, std::function<void()> last,
                       std::function<void(const std::optional<Failure> &failure)> finished);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // More rows are asked for without waiting; they come with rowsInserted.
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

signals:
    // Rows were fetched, the end was reached, a fetch began, or the model was emptied.
    void fetchStateChanged();
    // A fetch after the first batch failed; the rows fetched so far stay.
    void fetchFailed(const QString &message);

private:
    struct Impl;
    void requestBatch(Worker::Start start = Worker::Start::Now);
    void receive(CursorBatch &batch);
    void receiveStreamed(CursorBatch &batch);
    std::unique_ptr<Impl> d;
};

} // namespace talvane
