// The streamed result: batches, every row to the end, replacement, errors mid-stream, and how
// cells are shown, on both engines.
#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <optional>
#include "client/RowStore.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/TestEnv.h"

using Engine = testenv::Engine;
using talvane::Query;
using talvane::ResultModel;
using talvane::RowStore;
using testenv::TestServer;

namespace {

// Well above ResultModel::FirstBatch, so that an open leaves rows to fetch. The text "25,000 rows
// (all fetched)" expected below has to change along with it.
constexpr int ManyRows = 25000;

// n rows: i, 'r' || i, NULL.
QString series(Engine engine, int n)
{
    // Both forms give the same three columns, so the tests can check one set of values for either
    // engine. The third column is NULL in each row.
    if (engine == Engine::Postgres)
        return QString("SELECT i, 'r' || i AS label, NULL AS void FROM generate_series(1, %1) AS i").arg(n);
    // The recursion makes i + 1 from each row below the limit: with n = 3, rows 1 and 2 give 2 and
    // 3, and row 3 gives nothing more. The first row does not depend on the limit, so n has to be
    // at least 1.
    return QString("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                   "SELECT i, 'r' || i AS label, NULL AS void FROM s")
        .arg(n);
}

// Rows 1..4999 come out; the row after fails at the server.
QString failsAt5000(Engine engine)
{
    // The divisor is 0 at i = 5000 and nowhere else. The first 1,000 rows are well clear of it, so
    // the open succeeds.
    if (engine == Engine::Postgres)
        return "SELECT i, 1 / (5000 - i) AS r FROM generate_series(1, 10000) AS i";
    // The argument is the smallest 64-bit integer, whose absolute value is one more than the
    // largest, so SQLite reports an integer overflow. The CASE keeps the call away from the other
    // rows.
    return "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10000) "
           "SELECT i, CASE WHEN i = 5000 THEN abs(-9223372036854775807 - 1) ELSE 0 END AS r FROM s";
}

// A query of its own on a new alias, opened on n rows of series().
// A whole number as a cell holds it: stored rows keep it as a number, streamed PostgreSQL rows
// as the server's text.
qint64 wholeOf(const RowStore::Cell &cell)
{
    // The bytes are copied by length, so the cell needs no terminating zero. Text "1001" gives
    // 1001, and text that is no number gives 0, which the tests' id checks then reject.
    return cell.kind == RowStore::Kind::Int ? cell.integer : QByteArray(cell.data, cell.size).toLongLong();
}

// Destruction runs from the last member up: the query goes before the worker it refers to, and the
// server with its alias goes last. The constructor opens nothing; a test calls openQuery() and may
// replace the SQL before that.
struct SeriesQuery {
    TestServer server;
    talvane::Worker worker;
    Query query{worker};
    SeriesQuery(Engine engine, const QString &alias, int n) : server(engine)
    {
        // Nothing read ahead: rows come as they are asked for.
        server.addServerKeys("ResultMemoryMB=0\r\n");
        query.setDatabaseName(server.createAlias(alias));
        query.setSql(series(engine, n));
    }
};

} // namespace

class TestResultModel : public QObject {
    Q_OBJECT
private slots:
    // Row counts are compared as text with a comma between thousands, so the tests fix the locale.
    // The display() test changes it for a moment and sets this one again.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Supplies the engines: Qt Test calls this first and then runs streamsEveryRow() once for each
    // row, where QFETCH picks up the value.
    void streamsEveryRow_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void streamsEveryRow()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        SeriesQuery q(engine, "stream", ManyRows);
        QCOMPARE(testenv::openQuery(q.query), QString());
        ResultModel *model = q.query.model();

        // The open brings the first batch only; the rest comes as the view asks.
        QCOMPARE(model->rowCount(), int(ResultModel::FirstBatch));
        QVERIFY(model->canFetchMore());
        QCOMPARE(model->rowCountText(), QString("1,000 rows fetched"));

        // Attached after the open, so it records just the later rows. The first insertion must
        // then begin at index 1000, right behind the batch already held, and the last must end at
        // 24999.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        testenv::fetchToEnd(model);
        // Reading to the end takes chunks of about a tenth of a second: one or a few here.
        QVERIFY(!inserted.isEmpty());
        QCOMPARE(inserted.first().at(1).toInt(), int(ResultModel::FirstBatch));
        QCOMPARE(inserted.last().at(2).toInt(), ManyRows - 1);
        QCOMPARE(model->rowCount(), ManyRows);
        QVERIFY(model->atEnd());
        QCOMPARE(model->rowCountText(), QString("25,000 rows (all fetched)"));
        QCOMPARE(model->fetchError(), QString());

        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("label"));
        // Row r holds i = r + 1 and the label "r" followed by that number, so a lost, doubled or
        // swapped row shows at the first wrong index. A plain comparison with QFAIL on a mismatch
        // names the row and what it read.
        for (int r = 0; r < ManyRows; ++r) {
            const QVariant i = model->index(r, 0).data(Qt::EditRole);
            const QVariant label = model->index(r, 1).data(Qt::DisplayRole);
            if (i.toLongLong() != r + 1 || label.toString() != QString("r%1").arg(r + 1))
                QFAIL(qPrintable(QString("row %1 reads %2, %3").arg(r).arg(i.toString(), label.toString())));
            if (!model->index(r, 2).data(ResultModel::IsNullRole).toBool())
                QFAIL(qPrintable(QString("row %1: NULL lost").arg(r)));
        }
    }

    // The rest of a result handed to a consumer batch by batch, as an export takes it, and not kept.
    void streamsTheRest_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void streamsTheRest()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        SeriesQuery q(engine, "streamrest", ManyRows);
        QCOMPARE(testenv::openQuery(q.query), QString());
        ResultModel *model = q.query.model();
        // Filled on the worker; read here only after finished, which comes after the last row.
        QList<qint64> ids;
        qsizetype nulls = 0;
        bool finished = false;
        // Both callbacks refer to locals of this function, so the function has to wait for the end
        // before it checks anything.
        model->streamRest(
            [&](const RowStore::Cell *cells) {
                // The cells are turned into a number and a count during the call, so the test
                // keeps no pointer to them.
                ids << wholeOf(cells[0]);
                nulls += cells[2].kind == RowStore::Kind::Null;
            },
            [&](const std::optional<talvane::Failure> &failure) {
                // QVERIFY leaves just the callback when it fails. The finished flag then stays
                // false, and the wait below ends the test as well.
                QVERIFY(!failure);
                finished = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        // 25,000 rows less the 1,000 the open already took leave 24,000, and the first one
        // streamed is id 1,001.
        QCOMPARE(ids.size(), qsizetype(ManyRows - ResultModel::FirstBatch));
        for (qsizetype k = 0; k < ids.size(); ++k) {
            if (ids[k] != ResultModel::FirstBatch + 1 + k)
                QFAIL(qPrintable(QString("streamed row %1 is id %2").arg(k).arg(ids[k])));
        }
        QCOMPARE(nulls, ids.size());
        // The streamed rows were not added to the model: it still holds its first batch, yet it is
        // at the end, because the result has been read through.
        QCOMPARE(model->rowCount(), int(ResultModel::FirstBatch));
        QVERIFY(model->atEnd());
    }

    // An export takes the held rows from a given one on and then the rest, all on the worker, in
    // order, and puts its file in place there after the last row; only then does it hear the end.
    void streamsHeldRowsThenTheRestOnTheWorker_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void streamsHeldRowsThenTheRestOnTheWorker()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        SeriesQuery q(engine, "streamrows", ManyRows);
        QCOMPARE(testenv::openQuery(q.query), QString());
        ResultModel *model = q.query.model();
        // The test function runs on the window's thread, so comparing against this tells in each
        // callback which side it runs on.
        QThread *const window = QThread::currentThread();
        QList<qint64> ids;
        qsizetype onTheWindow = 0;
        qsizetype rowsAtLast = -1;
        bool lastOnTheWorker = false;
        bool finished = false;
        // Starting at held row 10 skips ids 1 to 10. The worker hands over the other 990 held rows
        // and then the 24,000 still to be read, 24,990 in one sequence beginning with id 11.
        model->streamRows(
            10,
            [&](const RowStore::Cell *cells) {
                ids << wholeOf(cells[0]);
                onTheWindow += QThread::currentThread() == window;
            },
            [&] {
                // Noted at the moment of the call and compared with the final size later: equal
                // numbers mean that no row came after this callback.
                rowsAtLast = ids.size();
                lastOnTheWorker = QThread::currentThread() != window;
            },
            [&](const std::optional<talvane::Failure> &failure) {
                QVERIFY(!failure);
                finished = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QCOMPARE(ids.size(), qsizetype(ManyRows - 10));
        for (qsizetype k = 0; k < ids.size(); ++k) {
            if (ids[k] != 11 + k)
                QFAIL(qPrintable(QString("row %1 handed over is id %2").arg(k).arg(ids[k])));
        }
        QCOMPARE(onTheWindow, qsizetype(0));
        QCOMPARE(rowsAtLast, ids.size());
        QVERIFY(lastOnTheWorker);
        QCOMPARE(model->rowCount(), int(ResultModel::FirstBatch));
        QVERIFY(model->atEnd());

        // A new result while rows are handed over ends the stream as stopped, once the worker
        // is past the sink: nothing comes after the end, and nothing is put in place.
        q.query.setSql(series(engine, 2000000));
        QCOMPARE(testenv::openQuery(q.query), QString());
        model = q.query.model();
        // The window's thread reads this while the worker is still counting, hence the atomic. The
        // plain variables of the first part were read only after the end had been reported.
        std::atomic<qint64> handed = 0;
        qint64 handedAtEnd = -1;
        bool lastCalled = false;
        std::optional<talvane::Failure> ended;
        model->streamRows(
            0, [&](const RowStore::Cell *) { ++handed; }, [&] { lastCalled = true; },
            [&](const std::optional<talvane::Failure> &failure) {
                // A stream that ended without a failure is stored as one too, so the wait below
                // finishes either way and the test can go on to look at how it ended.
                ended = failure.value_or(talvane::Failure{"no failure"});
                handedAtEnd = handed;
            });
        // More than 5,000 rows handed over means the 1,000 held ones are done and the stream is
        // into rows read from the server.
        QTRY_VERIFY_WITH_TIMEOUT(handed > 5000, 60000);
        model->clear();
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 60000);
        QVERIFY(ended->stopped);
        QVERIFY(!lastCalled);
        // A row handed over late would still raise the counter. Waiting for the worker to be idle
        // first makes the comparison with the number noted at the end mean something.
        QTRY_VERIFY_WITH_TIMEOUT(q.worker.isIdle(), 60000);
        QCOMPARE(handed.load(), handedAtEnd);
    }

    // Esc while the held rows are handed over stops the statement behind them too: a result
    // without end (a billion rows, made as they are read) is cancelled, not read to its end.
    void stopWhileHandingHeldRows_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void stopWhileHandingHeldRows()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        // The single row of series() is not used: the SQL is replaced before the open. What the
        // helper provides here is the server, the worker and the setting that turns reading ahead
        // off.
        SeriesQuery q(engine, "stopheld", 1);
        // Neither statement may build its rows up front. In PostgreSQL a set-returning function in
        // the select list yields them as they are read, while one in FROM is gathered first. The
        // SQLite recursion has no WHERE, so it has no last row.
        q.query.setSql(
            engine == Engine::Postgres
                ? "SELECT i, 'r' || i AS label, NULL AS void FROM (SELECT generate_series(1, 1000000000) AS i) AS s"
                : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s) "
                  "SELECT i, 'r' || i AS label, NULL AS void FROM s");
        QCOMPARE(testenv::openQuery(q.query), QString());
        ResultModel *model = q.query.model();
        // One more batch makes the held rows FirstBatch + LaterBatch, which leaves plenty to hand
        // over after the stop. The stream starts only once this fetch is finished.
        model->fetchMore({});
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), int(ResultModel::FirstBatch + ResultModel::LaterBatch), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isFetching(), 60000);

        // These two fix the timing. The first call of the sink sets the flag and then blocks on
        // the semaphore, which starts at zero, so the stop is sure to arrive while a held row is
        // being handed over.
        std::atomic<bool> entered = false;
        QSemaphore go;
        std::atomic<qint64> handed = 0;
        bool lastCalled = false;
        std::optional<talvane::Failure> ended;
        model->streamRows(
            0,
            [&](const RowStore::Cell *) {
                // exchange() returns the earlier value, so the first call waits and later calls go
                // straight on.
                if (!entered.exchange(true))
                    go.acquire();
                ++handed;
            },
            [&] { lastCalled = true; },
            [&](const std::optional<talvane::Failure> &failure) {
                ended = failure.value_or(talvane::Failure{"no failure"});
            });
        QTRY_VERIFY_WITH_TIMEOUT(entered, 60000);
        // The stop has to come before the release. The other way round, the worker could hand over
        // the held rows before it was told to stop.
        q.worker.stop();
        go.release();
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 60000);
        QVERIFY(ended->stopped);
        QVERIFY(!lastCalled);
        // Fewer rows than the model holds means the stop took effect among the held rows, before
        // the stream turned to the statement.
        QVERIFY(handed < model->rowCount());
        QVERIFY(model->atEnd());
        // A statement without end would keep the worker busy, so an idle worker shows that it was
        // cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(q.worker.isIdle(), 60000);
    }

    // Fewer rows than a batch: everything comes with the open and the query knows it is done.
    void shortResultEndsAtOpen_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void shortResultEndsAtOpen()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("short");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // Two edges: a single row, and exactly one full batch. In the second case a full batch
        // alone does not tell whether more follows, yet the model must already know after the open
        // that nothing does.
        for (int n : {1, int(ResultModel::FirstBatch)}) {
            query.setSql(series(engine, n));
            QCOMPARE(testenv::openQuery(query), QString());
            QCOMPARE(query.model()->rowCount(), n);
            QVERIFY(!query.model()->canFetchMore());
        }
        QCOMPARE(query.model()->rowCountText(), QString("1,000 rows (all fetched)"));
        // Checks the singular: one row must read "1 row", not "1 rows".
        query.setSql(series(engine, 1));
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(query.model()->rowCountText(), QString("1 row (all fetched)"));
    }

    void secondOpenReplacesRows_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void secondOpenReplacesRows()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        server.addServerKeys("ResultMemoryMB=0\r\n");
        const QString alias = server.createAlias("replace");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // With 5,000 rows and nothing read ahead, the first result is still open on the server
        // when the second query is run.
        query.setSql(series(engine, 5000));
        QCOMPARE(testenv::openQuery(query), QString());
        ResultModel *model = query.model();
        QVERIFY(model->canFetchMore());

        // The number of resets is left open, since replacing a result may clear the model and then
        // fill it. What counts is that views are told at least once that their old rows and
        // columns are gone.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        query.setSql("SELECT 'only' AS word");
        QCOMPARE(testenv::openQuery(query), QString());
        QVERIFY(resets.count() >= 1);
        // The first result had three columns. The checks on the column count and the header show
        // that the old shape went along with the old rows.
        QCOMPARE(model->columnCount(), 1);
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(!model->canFetchMore());
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("word"));
        QCOMPARE(model->index(0, 0).data().toString(), QString("only"));
    }

    void errorMidStream_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void errorMidStream()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("midstream");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        query.setSql(failsAt5000(engine));
        QCOMPARE(testenv::openQuery(query), QString());
        ResultModel *model = query.model();
        // Attached before the rest is fetched, so it catches the signal of the failing row. The
        // test then asks for a single report, with the same text that fetchError() keeps.
        QSignalSpy failed(model, &ResultModel::fetchFailed);
        testenv::fetchToEnd(model);

        QCOMPARE(failed.count(), 1);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(message.contains(engine == Engine::Postgres ? "division by zero" : "integer overflow"),
                 qPrintable(message));
        QCOMPARE(model->fetchError(), message);
        // The rows in front of the failing one are kept: model row 4998 holds i = 4999, the last
        // good one. After the error there is nothing more to fetch, and the count text does not
        // claim that all rows came.
        QCOMPARE(model->rowCount(), 4999);
        QCOMPARE(model->index(4998, 0).data(Qt::EditRole).toLongLong(), 4999);
        QVERIFY(!model->canFetchMore());
        QCOMPARE(model->rowCountText(), QString("4,999 rows fetched"));
        // A failed fetch does not close the query, so the rows already read can still be looked
        // at.
        QVERIFY(query.active());
    }

    // NULL apart from an empty text, numbers to the right with the locale's decimal point, dates
    // and times as ISO text whatever the locale.
    void display_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void display()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == Engine::Postgres;
        TestServer server(engine);
        // The column types are spelled for each engine, but the two inserted rows are shared. The
        // first has a value in every column, with an empty text in s, and the second is NULL
        // throughout.
        const QString alias = server.createAlias(
            "display", {QString("CREATE TABLE v (s TEXT, n INTEGER, r %1, d DATE, tm TIME, ts %2, amount %3)")
                            .arg(pg ? "DOUBLE PRECISION" : "REAL", pg ? "TIMESTAMP" : "DATETIME",
                                 pg ? "NUMERIC(10,2)" : "NUMERIC"),
                        "INSERT INTO v VALUES ('', 42, 2.5, '2001-12-31', '13:45:10', '2001-12-31 13:45:10', 1234.50)",
                        "INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL)"});
        // German writes the decimal point as a comma and is in force only while the query is
        // opened. The cells are read after the switch back, so "2,5" and "1234,50" below require
        // the model to keep the locale of the open.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // NULLS LAST fixes the order on both engines: the row with the empty text is row 0 and the
        // row of NULLs is row 1.
        query.setSql("SELECT s, n, r, d, tm, ts, amount FROM v ORDER BY s NULLS LAST");
        QCOMPARE(testenv::openQuery(query), QString());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const ResultModel *m = query.model();
        const auto cell = [m](int row, int column, int role = Qt::DisplayRole) {
            return m->index(row, column).data(role);
        };

        QCOMPARE(cell(0, 0), QVariant(QString("")));
        QCOMPARE(cell(0, 0, ResultModel::IsNullRole), QVariant(false));
        for (int c = 0; c < 7; ++c) {
            // A NULL answers with an invalid QVariant and an empty text with a valid empty string,
            // so a caller can tell them apart even without the role.
            QCOMPARE(cell(1, c, ResultModel::IsNullRole), QVariant(true));
            QVERIFY(!cell(1, c).isValid());
        }
        QCOMPARE(cell(0, 1), QVariant(QString("42")));
        QCOMPARE(cell(0, 2), QVariant(QString("2,5")));
        QCOMPARE(cell(0, 3), QVariant(QString("2001-12-31")));
        QCOMPARE(cell(0, 4), QVariant(QString("13:45:10")));
        QCOMPARE(cell(0, 5), QVariant(QString("2001-12-31 13:45:10")));
        // The edit role hands out real date values where the display role gives ISO text.
        QCOMPARE(cell(0, 3, Qt::EditRole), QVariant(QDate(2001, 12, 31)));
        QCOMPARE(cell(0, 5, Qt::EditRole), QVariant(QDateTime(QDate(2001, 12, 31), QTime(13, 45, 10))));
        // PostgreSQL keeps the two decimals of NUMERIC(10,2). SQLite stores the value as a number,
        // so the last zero is gone. Neither gets a group separator.
        QCOMPARE(cell(0, 6).toString(), QString(pg ? "1234,50" : "1234,5"));

        const auto alignment = [&](int column) {
            // The role may also carry a vertical flag, so the value is masked down to the
            // horizontal part before it is compared.
            return Qt::Alignment(cell(0, column, Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(0), Qt::AlignLeft);
        QCOMPARE(alignment(1), Qt::AlignRight);
        QCOMPARE(alignment(2), Qt::AlignRight);
        QCOMPARE(alignment(6), Qt::AlignRight);
    }

    // Packed cells read back exactly, at the edges of each encoding and across blocks.
    void rowStoreRoundTrip()
    {
        RowStore store;
        const QByteArray longText(70000, 'x');
        const QList<qint64> integers = {0,
                                        1,
                                        -1,
                                        63,
                                        -64,
                                        64,
                                        127,
                                        128,
                                        300,
                                        -300,
                                        INT_MAX,
                                        qint64(INT_MIN),
                                        std::numeric_limits<qint64>::max(),
                                        std::numeric_limits<qint64>::min()};
        const int rows = 20000;
        for (int r = 0; r < rows; ++r) {
            store.addInt(integers[r % integers.size()]);
            store.addNull();
            // Rows 7, 1007, 2007 and so on get the 70,000 byte text. The others get r % 40 copies
            // of one letter: row 0 is empty and row 45 is five times "t". The same expression
            // rebuilds the expected value when reading.
            const QByteArray text = r % 1000 == 7 ? longText : QByteArray(r % 40, char('a' + r % 26));
            store.addText(text.constData(), text.size());
            // Eighths are exact in binary, so the value read back can be compared with == and
            // needs no tolerance.
            store.addReal(r / 8.0);
            // The length is passed because the first byte is zero, at which a C string would end.
            store.addBlob("\0\1", 2);
            store.endRow();
        }
        QCOMPARE(store.rowCount(), qsizetype(rows));
        for (int r = 0; r < rows; ++r) {
            const QByteArray text = r % 1000 == 7 ? longText : QByteArray(r % 40, char('a' + r % 26));
            // Each row has five cells. Asking for a sixth is allowed and must read as NULL.
            const RowStore::Cell i = store.cell(r, 0), n = store.cell(r, 1), t = store.cell(r, 2), d = store.cell(r, 3),
                                 b = store.cell(r, 4), past = store.cell(r, 5);
            const bool ok = i.kind == RowStore::Kind::Int && i.integer == integers[r % integers.size()]
                            && n.kind == RowStore::Kind::Null && t.kind == RowStore::Kind::Text
                            && QByteArray(t.data, t.size) == text && d.kind == RowStore::Kind::Real && d.real == r / 8.0
                            && b.kind == RowStore::Kind::Blob && QByteArray(b.data, b.size) == QByteArray("\0\1", 2)
                            && past.kind == RowStore::Kind::Null;
            if (!ok)
                QFAIL(qPrintable(QString("row %1 does not read back").arg(r)));
        }
        // Reading backwards crosses the blocks the other way.
        for (int r = rows - 1; r >= 0; r -= 97)
            QCOMPARE(store.cell(r, 0).integer, integers[r % integers.size()]);

        // The same rows handed over in batches, as the worker sends them, read back the same.
        RowStore joined;
        // 3,001 does not divide 20,000, so there are six full batches and a last one of 1,994
        // rows, and the joins fall at uneven places.
        for (int first = 0; first < rows; first += 3001) {
            RowStore batch;
            for (int r = first; r < qMin(rows, first + 3001); ++r) {
                const QByteArray text = r % 1000 == 7 ? longText : QByteArray(r % 40, char('a' + r % 26));
                batch.addInt(integers[r % integers.size()]);
                // The batches hold just the integer and the text, so the text is column 1 here but
                // column 2 in the first store.
                batch.addText(text.constData(), text.size());
                batch.endRow();
            }
            // Appending takes the rows over and must leave the batch empty, which the next line
            // checks.
            joined.append(std::move(batch));
            QCOMPARE(batch.rowCount(), qsizetype(0));
        }
        QCOMPARE(joined.rowCount(), qsizetype(rows));
        // The first store has already been checked against the source values, so it serves as the
        // reference here and is cleared only afterwards.
        for (int r = rows - 1; r >= 0; --r) {
            const RowStore::Cell t = joined.cell(r, 1);
            if (joined.cell(r, 0).integer != store.cell(r, 0).integer
                || QByteArray(t.data, t.size) != QByteArray(store.cell(r, 2).data, store.cell(r, 2).size))
                QFAIL(qPrintable(QString("row %1 does not read back after the batches").arg(r)));
        }
        store.clear();
        QCOMPARE(store.rowCount(), qsizetype(0));
    }
};

// Models, signals and the event loop need just a QCoreApplication, so these tests run without a
// display.
QTEST_GUILESS_MAIN(TestResultModel)
#include "tst_result_model.moc"
