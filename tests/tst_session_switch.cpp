// The run session is let go only through the transaction question: a session the server ended
// with a transaction open runs nothing, an alias typed into the box asks before the next run, and
// after File, Server… no run reaches the old server.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"

using talvane::TransactionChoice;
using testenv::Engine;

namespace {

struct Window : testenv::ScriptedWindow {
    QString alias;
    explicit Window(Engine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias(
            "sw", {"CREATE TABLE t (id integer PRIMARY KEY, v integer)", "INSERT INTO t VALUES (1, 5)"});
        open();
        chooseAlias(alias);
    }
    QString transactionText() const { return form->ui.StatusTransaction->text(); }
    QVariant firstCell() const { return form->ui.ffQuery1->model()->index(0, 0).data(); }
};

} // namespace

class TestSessionSwitch : public QObject {
    Q_OBJECT
private slots:
    // The server ends the session while a transaction is open: the next run runs nothing and says
    // why, the status bar no longer says "in transaction", and the run after it works on a new
    // session, where the change of the lost transaction is not.
    void lostSessionWithATransactionRunsNothing()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres);
        w.run("begin");
        w.run("update t set v = 0 where id = 1");
        w.run("SELECT pg_backend_pid() AS pid");
        const int pid = w.firstCell().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(w.transactionText(), QString("in transaction"));
        QVERIFY(w.server.value("postgres", QString("SELECT pg_terminate_backend(%1)").arg(pid)).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(
            w.server.value("postgres", QString("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                .toInt(),
            0, 30000);

        w.run("update t set v = 7 where id = 1");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].text,
                 QString("The server ended the session; its open transaction was rolled back. Nothing was run."));
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString());
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(), 5);

        w.run("SELECT v FROM t WHERE id = 1");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.firstCell().toInt(), 5);
    }

    // An alias typed into the box with a transaction open: Run asks first and does as answered,
    // on the session that holds the transaction; Cancel runs nothing and keeps it.
    void typedAliasAsksBeforeTheRun_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<TransactionChoice>("choice");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QString name = testenv::engineName(engine);
            QTest::newRow(qPrintable(name + " commit")) << engine << TransactionChoice::Commit;
            QTest::newRow(qPrintable(name + " roll back")) << engine << TransactionChoice::RollBack;
            QTest::newRow(qPrintable(name + " cancel")) << engine << TransactionChoice::Cancel;
        }
    }
    void typedAliasAsksBeforeTheRun()
    {
        QFETCH(Engine, engine);
        QFETCH(TransactionChoice, choice);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString other = w.server.createAlias("sw2", {"CREATE TABLE u (x integer)", "INSERT INTO u VALUES (42)"});
        w.run("begin");
        w.run("update t set v = 0 where id = 1");
        QVERIFY(w.waitIdle());
        QCOMPARE(w.transactionText(), QString("in transaction"));

        w.script.transactionAnswers = {choice};
        const QSignalBlocker noChange(w.form->ui.CBAlias);
        w.form->ui.CBAlias->setEditText(other);
        w.form->ui.Memo1->setPlainText("SELECT x FROM u");
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.transactionAsked, 1);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        if (choice == TransactionChoice::Cancel) {
            QCOMPARE(w.transactionText(), QString("in transaction"));
            QCOMPARE(w.form->ui.CBAlias->currentText(), w.alias);
            w.run("rollback");
            QVERIFY(w.waitIdle());
            QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(), 5);
            return;
        }
        QCOMPARE(w.firstCell().toInt(), 42);
        QCOMPARE(w.transactionText(), QString());
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(),
                 choice == TransactionChoice::Commit ? 0 : 5);
    }

    // File, Server… to another server with a transaction open asks; the answer is carried out on
    // the old server, and the next run on an alias of the same name reaches the new one only.
    void serverSwitchSettlesAndLeavesTheOldServer_data()
    {
        QTest::addColumn<TransactionChoice>("choice");
        QTest::newRow("commit") << TransactionChoice::Commit;
        QTest::newRow("roll back") << TransactionChoice::RollBack;
    }
    void serverSwitchSettlesAndLeavesTheOldServer()
    {
        QFETCH(TransactionChoice, choice);
        TESTENV_REQUIRE(Engine::Postgres);
        Window w(Engine::Postgres);
        w.run("begin");
        w.run("update t set v = 0 where id = 1");
        QVERIFY(w.waitIdle());
        // A SQLite file of the same name in the Single User folder.
        QVERIFY(QDir().mkpath(w.server.aliasFolder()));
        QFile file(w.server.aliasFolder() + "/" + w.alias + ".db");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        w.script.transactionAnswers = {choice};
        w.script.dialogDrivers = {[](QDialog &d) {
            d.findChild<QRadioButton *>("RbSingleUser")->setChecked(true);
            return true;
        }};
        w.form->ui.MiServer->trigger();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.script.dialogsShown, QStringList{"Server Selection"});
        QCOMPARE(w.script.transactionAsked, 1);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.server.value(w.alias, "SELECT v FROM t WHERE id = 1").toInt(),
                 choice == TransactionChoice::Commit ? 0 : 5);

        w.form->ui.CBAlias->setCurrentText(w.alias);
        QVERIFY(w.waitIdle());
        w.run("SELECT sqlite_version() AS version");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(w.firstCell().toString().startsWith("3."));
        const QString others = QString("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                       "pid <> pg_backend_pid()")
                                   .arg(w.alias);
        QTRY_COMPARE_WITH_TIMEOUT(w.server.value("postgres", others).toInt(), 0, 30000);
    }
};

QTEST_MAIN(TestSessionSwitch)
#include "tst_session_switch.moc"
