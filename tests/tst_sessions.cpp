// Runs share one session per alias, as in psql: a result let go is read to its end so that its
// statement completes, transactions carry from one run to the next and the status bar shows them,
// COPY never hangs, wide rows come in bounded batches, a result too large for the memory there is
// ends in a message, and the server's messages reach the log under the grid.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <sys/resource.h>
#include "client/Query.h"
#include "client/ResultModel.h"
#include "common/ui/SqlEditor.h"
#include "execution/ui/StatementLog.h"
#include "support/QueryWaits.h"
#include "support/ScriptedWindow.h"

using testenv::Engine;
Q_DECLARE_METATYPE(talvane::TransactionChoice)

namespace {

struct Window : testenv::ScriptedWindow {
    QString alias;
    Window(Engine engine, const QStringList &setup) : ScriptedWindow(engine)
    {
        alias = server.createAlias("sess", setup);
        open();
        chooseAlias(alias);
    }
    QString transactionText() const { return form->ui.StatusTransaction->text(); }
    QString rowLabel() const { return form->ui.LblRowCount->text(); }
};

} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private slots:
    // A RETURNING result shown in part and let go by the next run still updates every row.
    void resultLetGoStillCompletes()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres, {"CREATE TABLE acct (id integer PRIMARY KEY, balance integer NOT NULL)",
                                    "INSERT INTO acct SELECT i, 0 FROM generate_series(1, 100000) AS i"});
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
        QVERIFY(!w.form->close());   // not yet: asked first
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
        Window w(Engine::Postgres, {"CREATE TABLE t (id integer, name text)", "INSERT INTO t VALUES (1, 'a'), (2, 'b')"});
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
        Window w(engine, {});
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
        QTRY_COMPARE(w.form->ui.LogStatements->lines().last(), QString("WARNING:  there is no transaction in progress"));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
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
