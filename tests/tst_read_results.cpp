// Results of statements that only read, as the session sees them around a run: a result still
// open is no transaction of the user's (PostgreSQL reads a query as COPY text), an error while
// reading leaves the session as it would in the command-line client, and a session the server
// ended under a result let go is made again on the next run.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"

using testenv::Engine;

namespace {

struct Window : testenv::ScriptedWindow {
    QString alias;
    Window(Engine engine, const QStringList &setup, const QString &serverKeys = {}) : ScriptedWindow(engine)
    {
        alias = server.createAlias("reads", setup);
        if (!serverKeys.isEmpty())
            server.addServerKeys(serverKeys);
        open();
        chooseAlias(alias);
    }
    QString transactionText() const { return form->ui.StatusTransaction->text(); }
    talvane::ResultModel *rows() const { return form->ui.ffQuery1->model(); }
    int firstValue() const { return rows()->index(0, 0).data().toInt(); }
};

// Table t of n rows: id and v.
QStringList tableOf(Engine engine, int n)
{
    const QString create = "CREATE TABLE t (id integer PRIMARY KEY, v integer)";
    if (engine == Engine::Postgres)
        return {create, QString("INSERT INTO t SELECT i, i FROM generate_series(1, %1) AS i").arg(n)};
    return {create, QString("INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
                            "%1) SELECT i, i FROM c")
                        .arg(n)};
}

// The first word of the window session's last statement, as the server saw it.
QString lastStatementOnServer(Window &w, int pid)
{
    const QString sql = QString("SELECT split_part(query, ' ', 1) FROM pg_stat_activity WHERE pid = %1").arg(pid);
    return w.server.value("postgres", sql).toString();
}

bool sessionGone(Window &w, int pid)
{
    return QTest::qWaitFor(
        [&] {
            const QString sql = QString("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid);
            return w.server.value("postgres", sql).toInt() == 0;
        },
        10000);
}

} // namespace

class TestReadResults : public QObject {
    Q_OBJECT
private slots:
    // A result held open past the read-ahead is no transaction of the user's: the status bar says
    // none, a begin and rollback after it work as usual, and closing the window asks nothing. On
    // PostgreSQL the rows come as COPY text.
    void heldResultIsNoTransaction_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void heldResultIsNoTransaction()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, tableOf(engine, 5000), "ResultMemoryMB=0\r\n");
        int pid = 0;
        if (engine == Engine::Postgres) {
            w.run("select pg_backend_pid()");
            pid = w.firstValue();
            QVERIFY(pid > 0);
        }
        w.run("select * from t order by id");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.rows()->rowCount(), int(talvane::ResultModel::FirstBatch));
        QVERIFY(!w.rows()->atEnd());
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString());
        if (engine == Engine::Postgres)
            QCOMPARE(lastStatementOnServer(w, pid), QString("COPY"));

        w.run("begin");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString("in transaction"));
        w.run("delete from t");
        w.run("rollback");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        // No "there is already a transaction in progress": the cursor's transaction had ended.
        QCOMPARE(w.form->ui.LogStatements->lines(), QStringList());
        QCOMPARE(w.server.value(w.alias, "SELECT count(*) FROM t").toInt(), 5000);

        w.run("select * from t order by id");
        QVERIFY(!w.rows()->atEnd());
        w.form->setModified(false);
        QVERIFY(w.form->close());
        QCOMPARE(w.script.transactionAsked, 0);
        w.form.reset();
        if (engine == Engine::Postgres)
            QVERIFY(sessionGone(w, pid));
        QCOMPARE(w.server.tryExec(w.alias, "UPDATE t SET v = 0 WHERE id = 1", 5000), QString());
    }

    // A result let go while a batch of its rest is on its way: the batch ends at its next row, so
    // the next run waits neither for it nor for the server to send the rest. Here every row after
    // the first batch takes the server 50 ms: a whole batch would take minutes.
    void letGoWhileReadingAhead()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {});
        w.run("select pg_backend_pid()");
        const int pid = w.firstValue();
        // Rows wider than the server's send buffer, so that each is sent as soon as it is made.
        w.form->ui.Memo1->setPlainText("select g, repeat('x', 9000), case when g > 1000 then pg_sleep(0.05) end "
                                       "from generate_series(1, 100000) g");
        w.form->ui.BtnRun->click();
        QVERIFY(QTest::qWaitFor([&] { return w.rows()->rowCount() >= int(talvane::ResultModel::FirstBatch); }, 60000));
        QVERIFY(w.form->isWorking()); // reading ahead
        QTest::qWait(500);            // the next batch is on its way

        w.run("select 42");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.firstValue(), 42);
        const QString sql =
            QString("SELECT state = 'idle' AND query LIKE '%select 42%' FROM pg_stat_activity WHERE pid = %1").arg(pid);
        QVERIFY(w.server.value("postgres", sql).toBool());
    }

    // The cancel that ends a result let go never reaches the statement run after it: here one
    // that changes data and takes the server a while, run at once. When the rest was already on
    // its way in full the old statement ends by itself before the cancel comes, which must then
    // find the session idle. The server tells what was done.
    void letGoCancelsNothingAfterIt_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("endless");
        for (const bool inTransaction : {false, true}) {
            for (const bool endless : {false, true}) {
                const QString name = QString("%1 %2").arg(inTransaction ? "in transaction" : "alone",
                                                          endless ? "endless" : "rest on its way");
                QTest::newRow(qPrintable(name)) << inTransaction << endless;
            }
        }
    }
    void letGoCancelsNothingAfterIt()
    {
        QFETCH(bool, inTransaction);
        QFETCH(bool, endless);
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, tableOf(Engine::Postgres, 5000), "ResultMemoryMB=0\r\n");
        if (inTransaction) {
            w.run("begin");
            w.run("update t set v = -1 where id = 7");
        }
        for (int round = 0; round < 3; ++round) {
            w.run(endless ? "select i from (select generate_series(1, 1000000000000) as i) as s"
                          : "select * from t order by id");
            QVERIFY(!w.rows()->atEnd());
            w.run("update t set v = v + 1000 from (select pg_sleep(0.2)) as s where id = 8");
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            QCOMPARE(w.transactionText(), inTransaction ? QString("in transaction") : QString());
        }
        if (inTransaction)
            w.run("commit");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.server.value(w.alias, "select v from t where id = 8").toInt(), 3008);
        QCOMPARE(w.server.value(w.alias, "select v from t where id = 7").toInt(), inTransaction ? -1 : 7);
    }

    // An error met while reading ends the result with the server's message. Outside a transaction
    // the session is as before; inside one PostgreSQL fails the transaction until the rollback,
    // wherever the error came (the first rows, the rest of the first batch, a later batch), and
    // SQLite keeps it open.
    void errorWhileReading_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<int>("failingRow");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            for (const bool inTransaction : {false, true}) {
                for (const int row : {1, 500, 2500}) {
                    const QString name =
                        QString("%1 %2 row %3")
                            .arg(testenv::engineName(engine), inTransaction ? "in transaction" : "alone")
                            .arg(row);
                    QTest::newRow(qPrintable(name)) << engine << inTransaction << row;
                }
            }
        }
    }
    void errorWhileReading()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, inTransaction);
        QFETCH(int, failingRow);
        TESTENV_REQUIRE(engine);
        Window w(engine, tableOf(engine, 3000));
        if (inTransaction) {
            w.run("begin");
            w.run("update t set v = -1 where id = 7");
        }
        const bool pg = engine == Engine::Postgres;
        w.run(pg ? QString("select id, 10 / (id - %1) from t order by id").arg(failingRow)
                 : QString("select id, case when id = %1 then abs(-9223372036854775807 - 1) end from t order by id")
                       .arg(failingRow));
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.boxTexts().contains(pg ? "division by zero" : "integer overflow"), qPrintable(w.boxTexts()));
        if (failingRow > int(talvane::ResultModel::FirstBatch)) {
            // The rows before the error stay.
            QCOMPARE(w.rows()->rowCount(), failingRow - 1);
            QVERIFY(w.rows()->atEnd());
        }
        const QString expected = !inTransaction ? QString() : pg ? "transaction failed" : "in transaction";
        QCOMPARE(w.transactionText(), expected);

        w.run("select v from t where id = 7");
        if (pg && inTransaction) {
            QCOMPARE(w.script.boxes.size(), 2);
            QVERIFY2(w.script.boxes[1].text.contains("current transaction is aborted"), qPrintable(w.boxTexts()));
        } else {
            QCOMPARE(w.script.boxes.size(), 1);
            QCOMPARE(w.firstValue(), inTransaction ? -1 : 7);
        }
        if (inTransaction) {
            w.run("rollback");
            QVERIFY(w.waitIdle());
        }
        QCOMPARE(w.transactionText(), QString());
        w.run("select v from t where id = 7");
        QCOMPARE(w.firstValue(), 7);
    }

    // The server ends the session while a result is let go half read: the next run works on a
    // new session and says so under the grid. With a transaction of the user's open, that run
    // says the transaction is gone and runs nothing, and the one after it works.
    void sessionEndedUnderAResult_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("sql");
        for (const bool inTransaction : {false, true}) {
            const QString name = inTransaction ? "in transaction" : "alone";
            QTest::newRow(qPrintable(name)) << inTransaction << "select * from t order by id";
            // Still sending when it ends: the rows on their way, then nothing.
            QTest::newRow(qPrintable(name + " endless"))
                << inTransaction << "select i from (select generate_series(1, 1000000000000) as i) as s";
        }
    }
    void sessionEndedUnderAResult()
    {
        QFETCH(bool, inTransaction);
        QFETCH(QString, sql);
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, tableOf(Engine::Postgres, 5000), "ResultMemoryMB=0\r\n");
        w.run("select pg_backend_pid()");
        const int pid = w.firstValue();
        if (inTransaction)
            w.run("begin");
        w.run(sql);
        QVERIFY(!w.rows()->atEnd());
        QVERIFY(w.server.value("postgres", QString("SELECT pg_terminate_backend(%1)").arg(pid)).toBool());
        QVERIFY(sessionGone(w, pid));

        w.run("SELECT 42");
        if (inTransaction) {
            QCOMPARE(w.script.boxes.size(), 1);
            QVERIFY2(w.script.boxes[0].text.contains("The server ended the session; its open transaction was rolled "
                                                     "back. Nothing was run."),
                     qPrintable(w.boxTexts()));
            w.run("SELECT 42");
            QCOMPARE(w.script.boxes.size(), 1);
        } else {
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            QVERIFY2(w.form->ui.LblRowCount->text().endsWith("reconnected: the previous session ended"),
                     qPrintable(w.form->ui.LblRowCount->text()));
        }
        QCOMPARE(w.firstValue(), 42);
        QCOMPARE(w.transactionText(), QString());
    }
};

QTEST_MAIN(TestReadResults)
#include "tst_read_results.moc"
