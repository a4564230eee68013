// Statements as psql runs them: COPY never hangs, wide rows come in bounded batches, and a result
// too large for the memory there is ends in a message, never an abort.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <sys/resource.h>
#include "client/Query.h"
#include "client/ResultModel.h"
#include "common/ui/SqlEditor.h"
#include "support/QueryWaits.h"
#include "support/ScriptedWindow.h"

using testenv::Engine;

namespace {

struct Window : testenv::ScriptedWindow {
    QString alias;
    Window(Engine engine, const QStringList &setup) : ScriptedWindow(engine)
    {
        alias = server.createAlias("sess", setup);
        open();
        chooseAlias(alias);
    }
};

} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private slots:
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
};

QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
