// Runs that leave the window alive, on both engines through the real window offscreen: it paints,
// resizes and takes typing while a slow statement runs; Run does nothing while one is in flight;
// Esc or the Stop link stops it with nothing half done; a close stops it and closes; a time limit
// ends it with the engine's message.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <libpq-fe.h>
#include <thread>
#include <unistd.h>
#include "common/ui/SqlEditor.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/SlowStatements.h"

using talvane::SqlEditor;

using testenv::endlessInsert;
using testenv::Engine;
using testenv::slowInsert;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The window open on an alias holding an empty table t, the alias chosen.
struct Window : testenv::ScriptedWindow {
    QString alias;
    explicit Window(Engine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias("alive", {"CREATE TABLE t (x INTEGER)"});
        open();
        chooseAlias(alias);
    }
    int rowsInT() { return server.value(alias, "SELECT count(*) FROM t").toInt(); }
    // Starts the text running and returns at once.
    void start(const QString &sql)
    {
        form->ui.Memo1->setPlainText(sql);
        form->ui.BtnRun->click();
    }
    QList<QWidget *> waitingCommands() const
    {
        const TForm1::Ui &u = form->ui;
        return {u.CBAlias, u.BtnRefresh, u.BtnDeleteunUsedParam, u.CBLeftTables, u.CBRightTables};
    }
};

} // namespace

class TestRunAlive : public QObject {
    Q_OBJECT
private slots:
    void stopEndsTheRun_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<bool>("byLink"); // the Stop link under the grid, else Esc
        for (Engine e : {Engine::Sqlite, Engine::Postgres}) {
            QTest::newRow(qPrintable(testenv::engineName(e) + ": Esc")) << e << false;
            QTest::newRow(qPrintable(testenv::engineName(e) + ": Stop link")) << e << true;
        }
    }

    // While a statement runs the window paints, resizes and takes typing; the grid and the Run
    // button show a busy cursor and the commands that would touch the query wait. A stop ends it:
    // no error box, the failure state, how long it ran under the grid, no row written, and the
    // next run works.
    void stopEndsTheRun()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, byLink);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const TForm1::Ui &u = w.form->ui;
        w.run("SELECT 1 AS one");
        QVERIFY(u.BtnRun->text() != "RUN  ");

        u.PageControl2->setCurrentWidget(u.TabSheet3);
        PaintCounter painted;
        u.DBGrid1->viewport()->installEventFilter(&painted);
        w.start(endlessInsert(engine));
        QVERIFY(w.form->isWorking());
        QCOMPARE(u.BtnRun->text(), QString("RUN  "));
        QCOMPARE(u.DBGrid1->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(u.BtnRun->cursor().shape(), Qt::BusyCursor);
        QVERIFY(!u.LblStop->isHidden());
        for (QWidget *command : w.waitingCommands())
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        QVERIFY(!u.MiNew->isEnabled() && !u.Open1->isEnabled());

        w.form->resize(w.form->width() + 40, w.form->height() + 30);
        QTRY_VERIFY_WITH_TIMEOUT(painted.paints > 0, 5000);
        u.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(u.Memo1, " -- typed");
        QVERIFY(u.Memo1->toPlainText().endsWith(" -- typed"));
        QVERIFY(w.form->isWorking());

        if (byLink) // a click on it, as the user stops the run
            QTest::mouseClick(u.LblStop, Qt::LeftButton);
        else
            QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle(10000));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY2(QRegularExpression("^Run stopped after 0:00:\\d\\d$").match(u.LblRowCount->text()).hasMatch(),
                 qPrintable(u.LblRowCount->text()));
        QCOMPARE(u.BtnRun->text(), QString("RUN  "));
        QVERIFY(!u.ffQuery1->active());
        QCOMPARE(u.DBGrid1->model()->rowCount(), 0);
        QVERIFY(u.LblStop->isHidden());
        QCOMPARE(u.DBGrid1->cursor().shape(), Qt::ArrowCursor);
        for (QWidget *command : w.waitingCommands())
            QVERIFY2(command->isEnabled(), qPrintable(command->objectName()));
        QVERIFY(u.MiNew->isEnabled() && u.Open1->isEnabled());
        QCOMPARE(w.rowsInT(), 0);

        w.run("SELECT 42 AS answer");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(u.ffQuery1->model()->index(0, 0).data().toInt(), 42);
        QVERIFY(u.BtnRun->text().startsWith("RUN  0"));
    }

    // A later batch on its way is stopped the same way, whether the view asked for it or it was
    // read ahead in the background: the rows shown stay, no error box, and the next run works.
    void stopEndsAFetch_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("readAhead");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QString name = testenv::engineName(engine);
            QTest::newRow(qPrintable(name + " scrolled")) << engine << false;
            QTest::newRow(qPrintable(name + " read ahead")) << engine << true;
        }
    }
    void stopEndsAFetch()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, readAhead);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.server.exec(w.alias, testenv::stallSetup(engine));
        if (!readAhead)
            w.server.addServerKeys("ResultMemoryMB=0\r\n");
        const TForm1::Ui &u = w.form->ui;
        talvane::ResultModel *rows = u.ffQuery1->model();
        if (readAhead) {
            // The run ends with the first batch; the next one is on its way at once.
            w.start(testenv::stallsAfterFirstBatch(engine));
            QTRY_VERIFY2(u.BtnRun->text().startsWith("RUN  0"), qPrintable(u.BtnRun->text()));
            QCOMPARE(rows->rowCount(), 1000);
            QCOMPARE(u.LblRowCount->text().section(' ', 0, 2), QString("1,000 rows fetched"));
        } else {
            w.run(testenv::stallsAfterFirstBatch(engine));
            QCOMPARE(rows->rowCount(), 1000);
            QCOMPARE(u.LblRowCount->text(), QString("1,000 rows read; the database keeps this result open"));
            QVERIFY(rows->canFetchMore());
            rows->fetchMore();
        }
        QVERIFY(rows->isFetching());
        QVERIFY(!u.LblStop->isHidden());
        QCOMPARE(u.DBGrid1->cursor().shape(), Qt::BusyCursor);
        QTest::qWait(300);
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle(10000));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(rows->rowCount(), 1001);
        QCOMPARE(rows->index(1000, 0).data().toInt(), 1001);
        QVERIFY(rows->atEnd());
        QCOMPARE(u.LblRowCount->text(), QString("1,001 rows fetched, then stopped"));
        QVERIFY(u.LblStop->isHidden());
        w.run("SELECT 5 AS five");
        QCOMPARE(rows->index(0, 0).data().toInt(), 5);
    }

    // A double click on Run, and another Run while the INSERT is still on its way, insert one row.
    void runInFlightIsNotRepeated_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void runInFlightIsNotRepeated()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.form->ui.Memo1->setPlainText(slowInsert(engine));
        int clicks = 0;
        connect(w.form->ui.BtnRun, &QPushButton::clicked, [&] { ++clicks; });
        // A double click as the mouse makes it: press, release, double-click press, release.
        QTest::mouseClick(w.form->ui.BtnRun, Qt::LeftButton);
        QTest::mouseDClick(w.form->ui.BtnRun, Qt::LeftButton);
        QTest::mouseRelease(w.form->ui.BtnRun, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QTest::qWait(200);
        QVERIFY2(w.form->isWorking(), qPrintable(w.boxTexts() + " " + w.form->ui.BtnRun->text()));
        w.form->ui.BtnRun->click();
        w.form->BtnRunClick();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.rowsInT(), 1);
    }

    // Closing the window during a run stops the run first, then closes as always.
    void closeStopsTheRun_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void closeStopsTheRun()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.start(endlessInsert(engine));
        w.form->setModified(false);
        QVERIFY(!w.form->close()); // not yet: the run is being stopped
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->isVisible(), 10000);
        // The session's transaction state, read after the stopped statement, may still be on its way.
        QTRY_VERIFY(!w.form->isWorking());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(w.script.saveProposed.isEmpty());
        QCOMPARE(w.rowsInT(), 0);
    }

    // The run's statement holds a row lock that another session waits for; Stop lets that session
    // through at once and the server keeps nothing of the stopped statement.
    void stopReleasesARowLock()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres);
        w.server.exec(w.alias,
                      {"CREATE TABLE acct (id INTEGER PRIMARY KEY, v INTEGER)", "INSERT INTO acct VALUES (1, 1)"});
        w.start("WITH u AS (UPDATE acct SET v = v + 1 WHERE id = 1 RETURNING v) SELECT v, pg_sleep(60) FROM u");
        // Another session waits for the row.
        std::atomic<int> otherDone{0};
        std::thread other([&] {
            const QByteArray info = QString("host=%1 port=%2 user=%3 dbname=%4")
                                        .arg(testenv::pgHost())
                                        .arg(testenv::pgPort())
                                        .arg(testenv::pgSuperUser(), w.alias)
                                        .toUtf8();
            PGconn *conn = PQconnectdb(info.constData());
            ::usleep(500 * 1000);
            PGresult *result = PQexec(conn, "SET lock_timeout = '30s'; UPDATE acct SET v = v + 10 WHERE id = 1");
            otherDone = PQresultStatus(result) == PGRES_COMMAND_OK ? 1 : -1;
            PQclear(result);
            PQfinish(conn);
        });
        QTest::qWait(1000);
        QCOMPARE(otherDone.load(), 0);
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle(10000));
        QTRY_VERIFY_WITH_TIMEOUT(otherDone.load() != 0, 10000);
        other.join();
        QCOMPARE(otherDone.load(), 1);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM acct WHERE id = 1").toInt(), 11);
    }

    // StatementTimeout ends a longer statement with the engine's message in the error box and the
    // failure state; the next run works.
    void statementTimeout_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void statementTimeout()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const QString message = testenv::statementTimeoutMessage(engine);
        Window w(engine);
        w.server.addServerKeys("StatementTimeout=1\r\n");
        w.run(engine == Engine::Postgres ? "SELECT pg_sleep(5)" : endlessInsert(engine));
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains(message), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.BtnRun->text(), QString("RUN  "));
        QCOMPARE(w.form->ui.DBGrid1->model()->rowCount(), 0);
        QCOMPARE(w.rowsInT(), 0);
        w.run("SELECT 7 AS seven");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 7);
    }
};

QTEST_MAIN(TestRunAlive)
#include "tst_run_alive.moc"
