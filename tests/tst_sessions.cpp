// Runs share one session per alias, as in psql: a result let go is read to its end so that its
// statement completes, a result on screen is read ahead so that it holds no lock, transactions
// carry from one run to the next and the status bar shows them, COPY never hangs, wide rows come
// in bounded batches, a result too large for the memory there is ends in a message, and the
// server's messages reach the log under the grid.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <sys/resource.h>
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/ScriptedWindow.h"

using talvane::SqlEditor;

using testenv::Engine;
Q_DECLARE_METATYPE(talvane::TransactionChoice)

namespace {

struct Window : testenv::ScriptedWindow {
    QString alias;
    // serverKeys: more lines for Client.ini's [Server].
    Window(Engine engine, const QStringList &setup, const QString &serverKeys = {}) : ScriptedWindow(engine)
    {
        alias = server.createAlias("sess", setup);
        if (!serverKeys.isEmpty())
            server.addServerKeys(serverKeys);
        open();
        chooseAlias(alias);
    }
    QString transactionText() const { return form->ui.StatusTransaction->text(); }
    QString rowLabel() const { return form->ui.LblRowCount->text(); }
};

// Table t of n rows: id, v, and a text of width characters.
QStringList tableOf(Engine engine, int n, int width)
{
    const QString create = "CREATE TABLE t (id integer PRIMARY KEY, v integer, pad text)";
    if (engine == Engine::Postgres)
        return {
            create,
            QString("INSERT INTO t SELECT i, i, repeat('x', %2) FROM generate_series(1, %1) AS i").arg(n).arg(width)};
    return {create,
            QString("INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                    "SELECT i, i, printf('%.*c', %2, 'x') FROM c")
                .arg(n)
                .arg(width)};
}

// A write that waits for the locks a reader of t holds: on SQLite any write to the file, on
// PostgreSQL a change of the table itself.
QString writeToT(Engine engine)
{
    return engine == Engine::Postgres ? "ALTER TABLE t ADD COLUMN w integer" : "UPDATE t SET v = 0 WHERE id = 1";
}

// Rows for as long as they are read: an endless count.
QString endlessRows(Engine engine)
{
    if (engine == Engine::Postgres)
        return "SELECT i FROM (SELECT generate_series(1, 1000000000000) AS i) AS s";
    return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT i FROM c";
}

} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private slots:
    // A RETURNING result shown in part and let go by the next run still updates every row.
    void resultLetGoStillCompletes()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        // Nothing read ahead, so that the result is let go before its last row.
        Window w(Engine::Postgres,
                 {"CREATE TABLE acct (id integer PRIMARY KEY, balance integer NOT NULL)",
                  "INSERT INTO acct SELECT i, 0 FROM generate_series(1, 100000) AS i"},
                 "ResultMemoryMB=0\r\n");
        w.run("update acct set balance = balance + 1 returning *");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), int(talvane::ResultModel::FirstBatch));
        QVERIFY(!w.form->ui.ffQuery1->model()->atEnd());

        w.run("SELECT 1 AS next");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 1);
        QCOMPARE(w.server.value(w.alias, "SELECT sum(balance) FROM acct").toLongLong(), 100000);
    }

    // begin, update, rollback as three runs: the update is undone, and the status bar shows the
    // open transaction between them.
    void transactionAcrossRuns_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void transactionAcrossRuns()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, {"CREATE TABLE t (id integer PRIMARY KEY, v integer)", "INSERT INTO t VALUES (1, 5)"});
        QCOMPARE(w.transactionText(), QString());
        w.run("begin");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString("in transaction"));
        w.run("update t set v = 0 where id = 1");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString("in transaction"));
        w.run("SELECT v FROM t WHERE id = 1");
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 0);
        w.run("rollback");
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.transactionText(), QString());
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(), 5);
    }

    // Closing the window with a transaction open asks, and does as answered: commit, roll back, or
    // keep the window open with the transaction.
    void closeAsksAboutTheOpenTransaction_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<talvane::TransactionChoice>("choice");
        for (Engine e : {Engine::Sqlite, Engine::Postgres}) {
            const QString name = testenv::engineName(e);
            QTest::newRow(qPrintable(name + ": commit")) << e << talvane::TransactionChoice::Commit;
            QTest::newRow(qPrintable(name + ": roll back")) << e << talvane::TransactionChoice::RollBack;
            QTest::newRow(qPrintable(name + ": cancel")) << e << talvane::TransactionChoice::Cancel;
        }
    }
    void closeAsksAboutTheOpenTransaction()
    {
        QFETCH(Engine, engine);
        QFETCH(talvane::TransactionChoice, choice);
        TESTENV_REQUIRE(engine);
        Window w(engine, {"CREATE TABLE t (id integer PRIMARY KEY, v integer)", "INSERT INTO t VALUES (1, 5)"});
        w.run("begin");
        w.run("update t set v = 0 where id = 1");
        QVERIFY(w.waitIdle());
        w.form->setModified(false);
        w.script.transactionAnswers = {choice};
        QVERIFY(!w.form->close()); // not yet: asked first
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.transactionAsked, 1);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        if (choice == talvane::TransactionChoice::Cancel) {
            QVERIFY(w.form->isVisible());
            QCOMPARE(w.transactionText(), QString("in transaction"));
            w.run("rollback");
            QVERIFY(w.waitIdle());
        } else {
            QTRY_VERIFY(!w.form->isVisible());
        }
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(),
                 choice == talvane::TransactionChoice::Commit ? 0 : 5);
    }

    // An error inside a transaction leaves it failed until the rollback.
    void failedTransaction()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {"CREATE TABLE t (id integer PRIMARY KEY)"});
        w.run("begin");
        w.run("SELECT * FROM no_such_table");
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString("transaction failed"));
        w.run("rollback");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString());
        w.run("SELECT 7 AS seven");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 7);
    }

    // COPY returns at once: its lines to standard output in one text column; from standard input
    // refused with the message, the session still usable.
    void copy()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres,
                 {"CREATE TABLE t (id integer, name text)", "INSERT INTO t VALUES (1, 'a'), (2, 'b')"});
        w.run("copy t to stdout");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        talvane::ResultModel *rows = w.form->ui.ffQuery1->model();
        QCOMPARE(rows->columnCount(), 1);
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(0, 0).data().toString(), QString("1\ta"));
        QCOMPARE(rows->index(1, 0).data().toString(), QString("2\tb"));

        w.run("copy t from stdin");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains(
                     "COPY FROM STDIN cannot be run from the editor; use COPY FROM a server file or INSERT"),
                 qPrintable(w.boxTexts()));
        QCOMPARE(w.server.value(w.alias, "SELECT count(*) FROM t").toInt(), 2);
        w.run("SELECT count(*) FROM t");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(rows->index(0, 0).data().toInt(), 2);
    }

    // Wide rows come in batches bounded by their bytes as well as their count, and every row
    // arrives.
    void wideRowsComeInBoundedBatches_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void wideRowsComeInBoundedBatches()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        // Nothing read ahead: the first batch alone shows its bound.
        Window w(engine, {}, "ResultMemoryMB=0\r\n");
        w.run(engine == Engine::Postgres
                  ? "SELECT i, repeat('x', 1048576) AS wide FROM generate_series(1, 150) AS i"
                  : "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 150) "
                    "SELECT i, printf('%.*c', 1048576, 'x') AS wide FROM c");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        talvane::ResultModel *rows = w.form->ui.ffQuery1->model();
        QVERIFY2(rows->rowCount() > 0 && rows->rowCount() < 100, qPrintable(QString::number(rows->rowCount())));
        testenv::fetchToEnd(rows);
        QCOMPARE(rows->rowCount(), 150);
        QCOMPARE(rows->fetchError(), QString());
        QCOMPARE(rows->index(149, 0).data().toInt(), 150);
        QCOMPARE(rows->index(149, 1).data(Qt::EditRole).toString().size(), 1048576);
    }
    // A result on screen holds no lock: the rows after the first batch are read in the
    // background, so the statement ends and another connection writes within its lock wait
    // (SQLite's busy timeout; an alter table on PostgreSQL, which waits for every reader).
    void gridHoldsNoLock_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void gridHoldsNoLock()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, tableOf(engine, 5000, 10));
        w.run("select * from t");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), 5000);
        QVERIFY2(QRegularExpression("^5,000 rows \\(all fetched\\) in \\d+\\.\\d{3} s$").match(w.rowLabel()).hasMatch(),
                 qPrintable(w.rowLabel()));
        QCOMPARE(w.server.tryExec(w.alias, writeToT(engine), 5000), QString());
        QCOMPARE(w.form->ui.ffQuery1->model()->index(4999, 0).data().toInt(), 5000);
    }

    // A result larger than ResultMemoryMB keeps its statement open past the budget and the label
    // says so; fetching the rest or letting the result go (the next run) ends the statement.
    void resultOverTheBudgetStaysOpen_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("fetchAll");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QString name = testenv::engineName(engine);
            QTest::newRow(qPrintable(name + " fetch all")) << engine << true;
            QTest::newRow(qPrintable(name + " next run")) << engine << false;
        }
    }
    void resultOverTheBudgetStaysOpen()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, fetchAll);
        TESTENV_REQUIRE(engine);
        // The rows past the read-ahead are wide: on PostgreSQL they outgrow every socket buffer
        // between the server and us, so the server cannot finish the statement on its own.
        QStringList setup = tableOf(engine, 30000, 200);
        setup << (engine == Engine::Postgres ? "UPDATE t SET pad = repeat('x', 4000) WHERE id > 11000"
                                             : "UPDATE t SET pad = printf('%.*c', 4000, 'x') WHERE id > 11000");
        Window w(engine, setup, "ResultMemoryMB=1\r\n");
        w.run("select * from t order by id");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        talvane::ResultModel *rows = w.form->ui.ffQuery1->model();
        // The first 1,000 rows, then 10,000 read ahead, which pass the megabyte.
        QCOMPARE(rows->rowCount(), 11000);
        QCOMPARE(w.rowLabel(), QString("11,000 rows read; the database keeps this result open"));
        QVERIFY(w.form->ui.LblStop->isHidden());
        const QString held = w.server.tryExec(w.alias, writeToT(engine), 300);
        QVERIFY2(held.contains(engine == Engine::Postgres ? "lock timeout" : "database is locked"), qPrintable(held));

        if (fetchAll) {
            w.form->ui.DBGrid1->setFocus();
            QTest::keyClick(w.form->ui.DBGrid1, Qt::Key_End, Qt::ControlModifier);
            QVERIFY(w.waitIdle());
            QCOMPARE(rows->rowCount(), 30000);
            QVERIFY2(w.rowLabel().startsWith("30,000 rows (all fetched)"), qPrintable(w.rowLabel()));
        } else {
            w.run("SELECT 1 AS next");
            QCOMPARE(rows->index(0, 0).data().toInt(), 1);
        }
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.server.tryExec(w.alias, writeToT(engine), 5000), QString());
    }

    // A result of a statement that only reads is ended at once when it is let go: the next run
    // answers although the old result has no end, and the server no longer runs the old
    // statement. A statement that changes data is still completed (resultLetGoStillCompletes).
    void readingResultLetGoEndsAtOnce_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void readingResultLetGoEndsAtOnce()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, {}, "ResultMemoryMB=0\r\n");
        w.run(endlessRows(engine));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), int(talvane::ResultModel::FirstBatch));
        w.run("SELECT 42 AS answer");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 42);
        if (engine == Engine::Postgres)
            QCOMPARE(w.server
                         .value(w.alias, "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                         "AND query LIKE '%1000000000000%' AND pid <> pg_backend_pid() "
                                         "AND datname = current_database()")
                         .toInt(),
                     0);
    }

    // A read let go inside a transaction ends at once too and changes nothing of it: the earlier
    // update is committed by the commit after it, or undone by a rollback.
    void readLetGoInsideATransaction_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<bool>("commit");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QString name = testenv::engineName(engine);
            QTest::newRow(qPrintable(name + " commit")) << engine << true;
            QTest::newRow(qPrintable(name + " rollback")) << engine << false;
        }
    }
    void readLetGoInsideATransaction()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, commit);
        TESTENV_REQUIRE(engine);
        Window w(engine, tableOf(engine, 10, 10), "ResultMemoryMB=0\r\n");
        w.run("begin");
        w.run("update t set v = -1 where id = 7");
        w.run(endlessRows(engine));
        QVERIFY(!w.form->ui.ffQuery1->model()->atEnd());
        QCOMPARE(w.transactionText(), QString("in transaction"));
        w.run(commit ? "commit" : "rollback");
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.transactionText(), QString());
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 7").toInt(), commit ? -1 : 7);
    }

    // Statements that change data are completed when let go after their first rows: every row is
    // changed, counted from another connection.
    void changingResultLetGoCompletes_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<QString>("sql");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres})
            QTest::newRow(qPrintable(testenv::engineName(engine) + " returning"))
                << engine << "update acct set balance = balance + 1 returning *";
        QTest::newRow("PostgreSQL with update")
            << Engine::Postgres << "with u as (update acct set balance = balance + 1 returning id) select id from u";
    }
    void changingResultLetGoCompletes()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, sql);
        TESTENV_REQUIRE(engine);
        const QString fill = engine == Engine::Postgres
                                 ? "INSERT INTO acct SELECT i, 0 FROM generate_series(1, 100000) AS i"
                                 : "INSERT INTO acct WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                   "WHERE i < 100000) SELECT i, 0 FROM c";
        Window w(engine, {"CREATE TABLE acct (id integer PRIMARY KEY, balance integer NOT NULL)", fill},
                 "ResultMemoryMB=0\r\n");
        w.run(sql);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(!w.form->ui.ffQuery1->model()->atEnd());
        w.run("SELECT 1 AS next");
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 1);
        QCOMPARE(w.server.value(w.alias, "SELECT sum(balance) FROM acct").toLongLong(), 100000);
    }

    // Closing the window over the first rows of a result without end ends the program: nothing
    // waits for the rest. Run in a child process, which must exit.
    void closeOverAnEndlessResultExits_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void closeOverAnEndlessResultExits()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALVANE_CLOSE_CHILD", testenv::engineName(engine));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"closeChild"});
        const bool exited = child.waitForFinished(120000);
        if (!exited)
            child.kill();
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(exited, qPrintable(output));
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestSessions::closeChild()"), qPrintable(output));
    }
    void closeChild()
    {
        const QString engineName = qEnvironmentVariable("TALVANE_CLOSE_CHILD");
        if (engineName.isEmpty())
            QSKIP("runs as the child of closeOverAnEndlessResultExits");
        const Engine engine = engineName == testenv::engineName(Engine::Postgres) ? Engine::Postgres : Engine::Sqlite;
        Window w(engine, {}, "ResultMemoryMB=0\r\n");
        w.run(endlessRows(engine));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        w.form->setModified(false);
        QVERIFY(w.form->close());
        w.form.reset();
    }

    // A close while a RETURNING result is read ahead, or held open past the budget, lets the
    // statement complete: every row is updated once the window has gone.
    void closeLetsTheResultComplete()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres,
                 {"CREATE TABLE acct (id integer PRIMARY KEY, balance integer NOT NULL, pad text)",
                  "INSERT INTO acct SELECT i, 0, repeat('x', 50) FROM generate_series(1, 100000) AS i"},
                 "ResultMemoryMB=1\r\n");
        w.form->ui.Memo1->setPlainText("update acct set balance = balance + 1 returning *");
        w.form->ui.BtnRun->click();
        QTRY_VERIFY2(w.form->ui.BtnRun->text().startsWith("RUN  0"), qPrintable(w.boxTexts()));
        QVERIFY(!w.form->ui.ffQuery1->model()->atEnd());
        w.form->setModified(false);
        QVERIFY(w.form->close());
        w.form.reset();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.server.value(w.alias, "SELECT sum(balance) FROM acct").toLongLong(), 100000);
    }

    // A result larger than the memory the process may have ends in the memory message, with the
    // rows read before it kept; never an abort. Run in a child process whose address space is
    // limited, as `ulimit -v` does.
    void memoryMessageUnderALimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer needs an address space no limit allows");
#endif
        TESTENV_REQUIRE(Engine::Sqlite);
        if (qEnvironmentVariableIsSet("TALVANE_MEMORY_CHILD"))
            QSKIP("the child runs the other half");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALVANE_MEMORY_CHILD", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"memoryChild"});
        QVERIFY(child.waitForFinished(300000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestSessions::memoryChild()"), qPrintable(output));
    }
    void memoryChild()
    {
        if (!qEnvironmentVariableIsSet("TALVANE_MEMORY_CHILD"))
            QSKIP("runs as the child of memoryMessageUnderALimit");
        Window w(Engine::Sqlite, {});
        // What the process holds now, and 300 MB more: far less than the result's gigabyte.
        QFile status("/proc/self/status");
        QVERIFY(status.open(QIODevice::ReadOnly));
        qint64 sizeKb = 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                sizeKb = line.mid(7).trimmed().split(' ').first().toLongLong();
        QVERIFY(sizeKb > 0);
        const rlimit limit{rlim_t(sizeKb + 300 * 1024) * 1024, RLIM_INFINITY};
        QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);

        w.run("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
              "SELECT i, printf('%.*c', 1048576, 'x') AS wide FROM c");
        talvane::ResultModel *rows = w.form->ui.ffQuery1->model();
        if (w.script.boxes.isEmpty())
            testenv::fetchToEnd(rows);
        QCoreApplication::processEvents();
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains("Not enough memory for the result"), qPrintable(w.boxTexts()));
        QVERIFY(rows->rowCount() < 1000);
    }
    // The server's NOTICE and WARNING go to the log under the grid.
    void noticesInTheLog()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {});
        QVERIFY(w.form->ui.LogStatements->isHidden());
        w.run("do $$ begin raise notice 'hi'; end $$");
        QVERIFY(w.waitIdle());
        QTRY_VERIFY(!w.form->ui.LogStatements->lines().isEmpty());
        QCOMPARE(w.form->ui.LogStatements->lines().last(), QString("NOTICE:  hi"));
        QVERIFY(!w.form->ui.LogStatements->isHidden());
        w.run("rollback");
        QTRY_COMPARE(w.form->ui.LogStatements->lines().last(),
                     QString("WARNING:  there is no transaction in progress"));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    }

    // A flood of notices keeps the last lines under one line counting the others, and every one
    // of them is counted: kept or left out.
    void noticeFloodKeepsTheLastLines()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {});
        w.run("do $$ begin for i in 1..30000 loop raise notice 'n %', i; end loop; end $$");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QTRY_COMPARE(w.form->ui.LogStatements->lines().last(), QString("NOTICE:  n 30000"));
        const QStringList lines = w.form->ui.LogStatements->lines();
        QCOMPARE(lines.size(), talvane::StatementLog::MaxLines + 1);
        QCOMPARE(lines.first(), QString("(20,000 earlier lines left out)"));
        QCOMPARE(lines.at(1), QString("NOTICE:  n 20001"));
    }

    // A session the server ended between runs is made again, and the label says so.
    void reconnectsAfterTheSessionEnded()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {});
        w.run("SELECT pg_backend_pid() AS pid");
        const int pid = w.form->ui.ffQuery1->model()->index(0, 0).data().toInt();
        QVERIFY(pid > 0);
        QVERIFY(w.server.value("postgres", QString("SELECT pg_terminate_backend(%1)").arg(pid)).toBool());
        QTest::qWait(200);
        w.run("SELECT pg_backend_pid() AS pid");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt() != pid);
        QVERIFY2(w.rowLabel().endsWith("reconnected: the previous session ended"), qPrintable(w.rowLabel()));
    }
};

QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
