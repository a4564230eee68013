// Server faults on a PostgreSQL cluster of each test's own: a backend killed in the middle of a
// Run, a server that is down at start-up, a server restarted between two Runs, a server gone
// under a result let go. The window is the
// real one, offscreen; every box is answered by the dialog script.
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <libpq-fe.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "results/ResultModel.h"
#include "support/PrivateCluster.h"
#include "support/QueryWaits.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using testenv::Engine;
using testenv::PrivateCluster;

namespace {

#define REQUIRE_CLUSTER(cluster)                                 \
    do {                                                         \
        if (!PrivateCluster::available())                        \
            QSKIP("PostgreSQL 15 binaries are not installed");   \
        QVERIFY2((cluster).ok(), qPrintable((cluster).error())); \
    } while (0)

// The real window on a cluster of its own; opened after the aliases, so start-up lists them.
struct Window : testenv::ScriptedWindow {
    Window() : ScriptedWindow(Engine::Postgres) {}
    void choose(const QString &alias)
    {
        const int index = form->ui.CBAlias->findText(alias, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(index >= 0, qPrintable("alias not listed: " + alias));
        form->ui.CBAlias->setCurrentIndex(index);
        const qsizetype boxes = script.boxes.size();
        form->CBAliasChange();
        QVERIFY(waitIdle());
        QCOMPARE(script.boxes.size(), boxes);
    }
    talvane::ResultModel *rows() const { return form->ui.ffQuery1->model(); }
};

// Ends, from a connection of its own, the backend that runs a statement containing `marker` in the
// database; keeps looking until it has ended one or `give_up` is set.
class Terminator {
public:
    Terminator(int port, const QString &database, const QString &marker)
        : m_port(QByteArray::number(port)),
          m_database(database.toUtf8()),
          m_marker("%" + marker.toUtf8() + "%")
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~Terminator()
    {
        m_giveUp = true;
        m_thread.join();
    }
    bool terminated() const { return m_terminated; }

private:
    void loop()
    {
        const char *keys[] = {"host", "port", "user", "dbname", nullptr};
        const char *values[] = {"127.0.0.1", m_port.constData(), "postgres", "postgres", nullptr};
        PGconn *conn = PQconnectdbParams(keys, values, 0);
        const char *sql = "SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity "
                          "WHERE datname = $1 AND state = 'active' AND query LIKE $2 AND pid <> pg_backend_pid()";
        const char *params[] = {m_database.constData(), m_marker.constData()};
        while (!m_giveUp && PQstatus(conn) == CONNECTION_OK) {
            PGresult *result = PQexecParams(conn, sql, 2, nullptr, params, nullptr, nullptr, 0);
            const bool hit = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                             && qstrcmp(PQgetvalue(result, 0, 0), "t") == 0;
            PQclear(result);
            if (hit) {
                m_terminated = true;
                break;
            }
            ::usleep(50 * 1000);
        }
        PQfinish(conn);
    }

    QByteArray m_port, m_database, m_marker;
    std::atomic<bool> m_giveUp{false};
    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
};

const QString SleepSql = QStringLiteral("SELECT CAST(:tag AS text) AS tag, pg_sleep(:secs) AS slept\n");

// The two parameters of SleepSql, listed by Refresh and typed in as a user does.
void fillSleepParams(TForm1 &form, const QString &secs)
{
    form.BtnRefreshClick();
    talvane::ParamGrid &grid = form.paramGrid();
    QCOMPARE(grid.rows(), 3);
    for (int r = 1; r < grid.rows(); ++r) {
        if (grid.cell(0, r) == "tag") {
            grid.setCell(1, r, "String");
            grid.setCell(2, r, "keep me; 'quoted'");
        } else {
            QCOMPARE(grid.cell(0, r), QString("secs"));
            grid.setCell(1, r, "Double");
            grid.setCell(2, r, secs);
        }
    }
}

} // namespace

class TestReliabilityServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The backend running the query is ended by the server's administrator while Run waits.
    void backendTerminatedDuringRun()
    {
        PrivateCluster cluster;
        REQUIRE_CLUSTER(cluster);
        Window w;
        const QString alias = w.server.createAlias("term", {"CREATE TABLE t (id integer)"});
        w.open();
        w.choose(alias);
        w.form->ui.Memo1->setPlainText(SleepSql);
        fillSleepParams(*w.form, "600");
        const QString sqlBefore = w.form->ui.Memo1->toPlainText();
        const QList<QStringList> paramsBefore = w.form->paramGrid().allCells();
        const QString sourceBefore = w.form->ui.MemoDelphiSource->toPlainText();

        {
            Terminator terminator(cluster.port(), alias, "pg_sleep");
            w.form->ui.BtnRun->click();
            QVERIFY(w.waitIdle());
            // Run can return before the terminating call has handed back its answer.
            QTRY_VERIFY_WITH_TIMEOUT(terminator.terminated(), 10000);
        }
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains("terminating connection due to administrator command"),
                 qPrintable(w.boxTexts()));
        // Nothing the user typed is lost; the failed run leaves the grid empty.
        QCOMPARE(w.form->ui.Memo1->toPlainText(), sqlBefore);
        QCOMPARE(w.form->paramGrid().allCells(), paramsBefore);
        QCOMPARE(w.form->ui.BtnRun->text(), QString("RUN  "));
        QCOMPARE(w.form->ui.MemoDelphiSource->toPlainText(), sourceBefore);
        QCOMPARE(w.rows()->rowCount(), 0);
        QVERIFY(w.form->isVisible());

        // The next Run works in the same window.
        fillSleepParams(*w.form, "0");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.size() == 1, qPrintable(w.boxTexts()));
        QCOMPARE(w.rows()->rowCount(), 1);
        QCOMPARE(w.rows()->index(0, 0).data().toString(), QString("keep me; 'quoted'"));
        QVERIFY(w.form->ui.BtnRun->text().size() > QString("RUN  ").size());
        QVERIFY(w.form->ui.MemoDelphiSource->toPlainText().contains("pg_sleep"));
    }

    // Start-up with the server down: step 3 reports it, the window opens, and once the server is
    // back a Run on the typed alias works without a restart of the program.
    void serverDownAtStartUp()
    {
        PrivateCluster cluster;
        REQUIRE_CLUSTER(cluster);
        Window w;
        const QString alias =
            w.server.createAlias("down", {"CREATE TABLE t (id integer)", "INSERT INTO t VALUES (1), (2)"});
        QVERIFY2(cluster.stop(), qPrintable(cluster.error()));

        w.open();
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
        const QString message = w.script.boxes[0].text;
        QVERIFY2(message.contains(QString::number(cluster.port())) && message.contains("refused"), qPrintable(message));
        QVERIFY(w.form->isVisible());
        QCOMPARE(w.form->ui.CBAlias->count(), 0);
        QCOMPARE(w.form->ui.CBAlias->currentText(), QString("Pick Alias"));
        QCOMPARE(w.form->windowTitle(), TForm1::Title);

        // A Run while it is still down says so and loses nothing.
        w.form->ui.CBAlias->setEditText(alias);
        w.form->ui.Memo1->setPlainText("SELECT id FROM t ORDER BY id\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.boxes.size(), 2);
        QCOMPARE(w.script.boxes[1].caption, QString("Error"));
        QVERIFY2(w.script.boxes[1].text.contains("refused"), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("SELECT id FROM t ORDER BY id\n"));

        QVERIFY2(cluster.start(), qPrintable(cluster.error()));
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.size() == 2, qPrintable(w.boxTexts()));
        QCOMPARE(w.rows()->rowCount(), 2);
        QCOMPARE(w.rows()->index(1, 0).data().toString(), QString("2"));
    }

    // A restart between two Runs, and one while a result is still streaming.
    void serverRestartedBetweenRuns()
    {
        PrivateCluster cluster;
        REQUIRE_CLUSTER(cluster);
        Window w;
        const QString alias = w.server.createAlias(
            "restart", {"CREATE TABLE t (id integer, name text)", "INSERT INTO t VALUES (1, 'a'), (2, 'b')"});
        w.open();
        w.choose(alias);
        w.form->ui.Memo1->setPlainText("SELECT id, name FROM t ORDER BY id\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.rows()->rowCount(), 2);

        QVERIFY2(cluster.restart(), qPrintable(cluster.error()));
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.rows()->rowCount(), 2);
        QCOMPARE(w.rows()->index(1, 1).data().toString(), QString("b"));
        // The join builder reads the table afresh as well.
        w.form->ui.CBLeftTables->setCurrentIndex(w.form->ui.CBLeftTables->findText("t"));
        w.form->CBLeftTablesChange();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.form->ui.LVLeftTableFields->count(), 2);

        // A result still streaming when the server goes: the rows fetched so far stay, the error
        // is shown once, and the next Run works.
        // Nothing read ahead, so that the statement is still open when the server goes.
        w.server.addServerKeys("ResultMemoryMB=0\r\n");
        w.form->ui.Memo1->setPlainText("SELECT i FROM generate_series(1, 5000000) AS i\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        const int firstBatch = w.rows()->rowCount();
        QVERIFY(firstBatch > 0 && w.rows()->canFetchMore());
        QVERIFY2(cluster.restart(), qPrintable(cluster.error()));
        testenv::fetchToEnd(w.rows());
        QVERIFY(!w.rows()->fetchError().isEmpty());
        QVERIFY(w.rows()->rowCount() >= firstBatch);
        QVERIFY(w.rows()->rowCount() < 5000000);
        QCOMPARE(w.rows()->index(0, 0).data().toString(), QString("1"));
        QCoreApplication::processEvents(); // the box comes after the fetch has returned
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QCOMPARE(w.script.boxes[0].text, w.rows()->fetchError());

        w.form->ui.Memo1->setPlainText("SELECT count(*) FROM t\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.rows()->index(0, 0).data().toString(), QString("2"));
    }

    // A result let go after its server went down with the rows still coming: the cancel finds no
    // server, what was on its way is read up to the lost connection, and the run says once that
    // the server is gone. Once it is back the next run works.
    void letGoWithTheServerDown()
    {
        PrivateCluster cluster;
        REQUIRE_CLUSTER(cluster);
        Window w;
        const QString alias = w.server.createAlias("gone", {"CREATE TABLE t (id integer)", "INSERT INTO t VALUES (7)"});
        // Nothing read ahead, so that the statement is still sending when the server goes.
        w.server.addServerKeys("ResultMemoryMB=0\r\n");
        w.open();
        w.choose(alias);
        w.form->ui.Memo1->setPlainText("SELECT i FROM (SELECT generate_series(1, 1000000000000) AS i) AS s\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(w.rows()->canFetchMore());
        QVERIFY2(cluster.stop(), qPrintable(cluster.error()));

        w.form->ui.Memo1->setPlainText("SELECT id FROM t\n");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains("refused"), qPrintable(w.boxTexts()));

        QVERIFY2(cluster.start(), qPrintable(cluster.error()));
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.size() == 1, qPrintable(w.boxTexts()));
        QCOMPARE(w.rows()->rowCount(), 1);
        QCOMPARE(w.rows()->index(0, 0).data().toString(), QString("7"));
    }
};

QTEST_MAIN(TestReliabilityServer)
#include "tst_reliability_server.moc"
