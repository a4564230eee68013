// Alt+X over scripts long enough that the worker runs their statements in batches: what the window
// shows at the end, a stop in the middle, and the statement that ends a script early.
#include <QLabel>
#include <QTest>
#include "app/UntMain.h"
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "execution/ui/StatementLog.h"
#include "history/HistoryStore.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/SlowStatements.h"
#include "support/TestEnv.h"

using namespace talvane;
using DbEngine = testenv::Engine;

namespace {

struct Window : testenv::ScriptedWindow {
    explicit Window(DbEngine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias("script", {"create table t (x integer)"});
        open();
        chooseAlias(alias);
    }

    // Alt+X over the text in the editor.
    void runScript(const QString &text)
    {
        form->ui.Memo1->setPlainText(text);
        form->ui.Memo1->setFocus();
        QTest::keyClick(form->ui.Memo1, Qt::Key_X, Qt::AltModifier);
    }
    QStringList log() const { return form->ui.LogStatements->lines(); }
    QStringList historyTexts() const
    {
        HistoryStore store(server.appFolder() + "history.db");
        QStringList texts;
        for (const HistorySummary &s : store.search(QString(), 100000))
            texts.prepend(store.entry(s.id)->text.trimmed());
        return texts;
    }
    QString lastOutcome() const
    {
        HistoryStore store(server.appFolder() + "history.db");
        const QList<HistorySummary> found = store.search(QString(), 1);
        return found.isEmpty() ? QString() : found.first().outcome;
    }

    QString alias;
};

QStringList inserts(int from, int to)
{
    QStringList statements;
    for (int i = from; i <= to; ++i)
        statements << QStringLiteral("insert into t values (%1)").arg(i);
    return statements;
}

} // namespace

class TestScript : public QObject {
    Q_OBJECT
private slots:
    // Thousands of statements, one with rows among them: a log line and a history entry for
    // each, every row in the table, and the grid with the rows of the statement that had some.
    void longScript_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void longScript()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        // SQLite would wait for the disk at each commit: the session may say otherwise.
        QStringList statements{engine == DbEngine::Sqlite ? "pragma synchronous = off"
                                                          : "set synchronous_commit = off"};
        statements << inserts(1, 1500) << "select x from t order by x" << inserts(1501, 3000)
                   << "update t set x = -x where x > 2990";
        w.runScript(statements.join(";\n") + ";\n");
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));

        const QStringList log = w.log();
        QCOMPARE(log.size(), statements.size());
        QCOMPARE(log.count("INSERT: 1 row"), 3000);
        QCOMPARE(log.at(1500), "INSERT: 1 row");
        QVERIFY2(log.at(1501).startsWith("SELECT: 1,"), qPrintable(log.at(1501)));
        QCOMPARE(log.last(), "UPDATE: 10 rows");
        // The grid holds the rows of the select, as far as a run reads them ahead.
        const ResultModel *grid = w.form->ui.ffQuery1->model();
        QCOMPARE(grid->columnCount(), 1);
        QCOMPARE(grid->rowCount(), 1500);
        QCOMPARE(grid->data(grid->index(1499, 0)).toString(), "1500");
        QCOMPARE(w.server.value(w.alias, "select count(*) from t").toLongLong(), 3000);
        QCOMPARE(w.server.value(w.alias, "select sum(x) from t").toLongLong(), 3000LL * 3001 / 2 - 2 * 29955);
        QVERIFY(w.form->ui.StatusTransaction->text().isEmpty());
        QCOMPARE(w.form->ui.Memo1->toPlainText(), statements.join(";\n") + ";\n");
        // One entry each, in order.
        QTRY_COMPARE(w.historyTexts().size(), statements.size());
        QCOMPARE(w.historyTexts(), statements);
    }

    // Esc while a slow statement of a script runs: it ends, nothing after it runs, and no box.
    void stopInTheMiddle_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void stopInTheMiddle()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QStringList statements = QStringList{inserts(1, 40)} << testenv::endlessInsert(engine) << inserts(41, 50);
        w.runScript(statements.join(";\n"));
        // The statements before the slow one are in the log while it runs.
        QTRY_COMPARE_WITH_TIMEOUT(w.log().size(), 40, 30000);
        QVERIFY(w.form->isWorking());
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY2(w.form->ui.LblRowCount->text().startsWith("Run stopped after"),
                 qPrintable(w.form->ui.LblRowCount->text()));
        QCOMPARE(w.log().size(), 40);
        QCOMPARE(w.server.value(w.alias, "select count(*) from t").toLongLong(), 40);
        QTRY_COMPARE(w.historyTexts().size(), 41);
        QCOMPARE(w.historyTexts().last(), testenv::endlessInsert(engine));
        QCOMPARE(w.lastOutcome(), "stopped");
    }

    // The server's messages stand in the log before the line of the statement that caused them,
    // also when the worker ran that statement in a batch with others.
    void noticesKeepTheirPlace()
    {
        TESTENV_REQUIRE(DbEngine::Postgres);
        Window w(DbEngine::Postgres);
        w.runScript(QStringList{"drop table if exists gone_a", inserts(1, 30).join(";\n"),
                                "drop table if exists gone_b", "insert into t values (31)",
                                "drop table if exists gone_c"}
                        .join(";\n"));
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        const QStringList log = w.log();
        QCOMPARE(log.size(), 37);
        QVERIFY2(log.at(0).contains("gone_a"), qPrintable(log.at(0)));
        QCOMPARE(log.at(1), "DROP TABLE: done");
        QCOMPARE(log.mid(2, 30), QStringList(30, "INSERT: 1 row"));
        QVERIFY2(log.at(32).contains("gone_b"), qPrintable(log.at(32)));
        QCOMPARE(log.at(33), "DROP TABLE: done");
        QCOMPARE(log.at(34), "INSERT: 1 row");
        QVERIFY2(log.at(35).contains("gone_c"), qPrintable(log.at(35)));
        QCOMPARE(log.at(36), "DROP TABLE: done");
    }

    // What ends a script before its last statement, after statements that ran in a batch: the
    // box names the statement, the caret goes to it, and the transaction label follows the
    // session.
    void endsEarly_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("last");    // after 20 inserts
        QTest::addColumn<QString>("message"); // part of the box; empty: none
        QTest::addColumn<QString>("label");   // the transaction label after it
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            QTest::addRow("%s: unbound parameter", qPrintable(e)) << engine << "insert into t values (:missing)"
                                                                  << "Parameter 'missing' has no value" << QString();
            QTest::addRow("%s: error", qPrintable(e)) << engine << "insert into nosuch values (1)"
                                                      << "nosuch" << QString();
            QTest::addRow("%s: error in a transaction", qPrintable(e))
                << engine << "begin;\ninsert into nosuch values (1)"
                << "nosuch" << (engine == DbEngine::Sqlite ? "in transaction" : "transaction failed");
            QTest::addRow("%s: open transaction", qPrintable(e))
                << engine << "begin;\ninsert into t values (0)" << QString() << "in transaction";
        }
    }

    void endsEarly()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, last);
        QFETCH(QString, message);
        QFETCH(QString, label);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString text = inserts(1, 20).join(";\n") + ";\n" + last + ";\ninsert into t values (99)";
        const bool fails = !message.isEmpty();
        w.runScript(fails ? text : inserts(1, 20).join(";\n") + ";\n" + last);
        QVERIFY(w.waitIdle());
        QCOMPARE(w.form->ui.StatusTransaction->text(), label);
        if (!fails) {
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            QCOMPARE(w.log().last(), "INSERT: 1 row");
            w.run("rollback");
            QCOMPARE(w.server.value(w.alias, "select count(*) from t").toLongLong(), 20);
            return;
        }
        QCOMPARE(w.script.boxes.size(), 1);
        const QString box = w.script.boxes.first().text;
        QVERIFY2(box.contains(message), qPrintable(box));
        const QString failing = last.split(";\n").last();
        QVERIFY2(box.endsWith("\n\nStatement: " + failing), qPrintable(box));
        QCOMPARE(w.log().mid(0, 20), QStringList(20, "INSERT: 1 row"));
        QCOMPARE(w.log().mid(w.log().size() - box.count(u'\n') - 1).join(u'\n'), box);
        const int caret = w.form->ui.Memo1->textCursor().position();
        QVERIFY2(caret >= text.indexOf(failing) && caret < text.indexOf(failing) + failing.size(),
                 qPrintable(QString::number(caret)));
        // Nothing after it ran.
        w.run("rollback");
        QCOMPARE(w.server.value(w.alias, "select count(*) from t where x = 99").toLongLong(), 0);
    }
};

QTEST_MAIN(TestScript)
#include "tst_script.moc"
