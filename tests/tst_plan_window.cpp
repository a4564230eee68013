// The Plan page in the real window: the explain keys and the editor's menu, what the page shows
// after explain analyze, copying, and a failed explain shown as a failed run.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "execution/ui/PlanController.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;
using DbEngine = testenv::Engine;

namespace {

const QStringList ordersTable{
    "create table orders (id integer primary key, customer_id integer, total integer)",
    "create index orders_customer on orders (customer_id)",
    "insert into orders values (1, 1, 10)",
    "insert into orders values (2, 1, 20)",
    "insert into orders values (3, 2, 30)",
    "insert into orders values (4, 3, 40)",
};

struct Window : testenv::ScriptedWindow {
    explicit Window(DbEngine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias("plan", ordersTable);
        open();
        chooseAlias(alias);
    }
    // The editor's text with the caret at the first `caretAt`, then the key pressed in the editor.
    void explainWithKey(const QString &text, const QString &caretAt, Qt::KeyboardModifiers modifiers)
    {
        SqlEditor *memo = form->ui.Memo1;
        memo->setPlainText(text);
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(int(text.indexOf(caretAt)));
        memo->setTextCursor(cursor);
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_E, modifiers);
        QVERIFY(waitIdle());
    }
    QTreeWidget *tree() const { return form->ui.TvPlan; }
    QStringList nodeTypes() const
    {
        QStringList types;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            types << (*it)->text(PlanController::Node);
        return types;
    }
    qlonglong count() { return server.value(alias, "select count(*) from orders").toLongLong(); }

    QString alias;
};

} // namespace

class TestPlanWindow : public QObject {
    Q_OBJECT
private slots:
    // Ctrl+Shift+E on the statement at the caret: the page comes forward with the plan, the rows
    // stay, the grid keeps the last run's rows, and both copies give the plan.
    void explainAnalyzeShowsThePlan_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void explainAnalyzeShowsThePlan()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run("select id from orders order by id");
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), 4);
        QCOMPARE(w.form->ui.PageControl2->tabText(w.form->ui.PageControl2->count() - 1), QString("Plan"));
        ParamGrid &grid = w.form->paramGrid();
        grid.setRows(2);
        grid.setCell(0, 1, "c");
        grid.setCell(1, 1, "Integer");
        grid.setCell(2, 1, "1");

        w.explainWithKey("select 1;\ndelete from orders\nwhere customer_id = :c;\nselect 2", "orders",
                         Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.PageControl2->currentWidget(), w.form->ui.TsPlan);
        QVERIFY(w.form->ui.LblPlan->text().contains("changes rolled back"));
        QCOMPARE(w.count(), 4);
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), 4);
        QVERIFY(w.tree()->topLevelItemCount() == 1);
        const QString text = w.nodeTypes().join(',');
        if (engine == DbEngine::Postgres) {
            QVERIFY2(text.startsWith("ModifyTable"), qPrintable(text));
            QVERIFY(!w.tree()->isColumnHidden(PlanController::Rows));
            // The bound value reached the plan: two rows deleted, then rolled back.
            QTreeWidgetItem *scan = w.tree()->topLevelItem(0)->child(0);
            QCOMPARE(scan->text(PlanController::Rows), QString("2"));
            QVERIFY(scan->toolTip(PlanController::Node).contains("Node Type: "));
        } else {
            QVERIFY2(text.contains("SEARCH"), qPrintable(text));
            QVERIFY(w.form->ui.LblPlan->text().contains("2 rows"));
        }
        w.form->ui.BtnCopyPlanText->click();
        QVERIFY(QApplication::clipboard()->text().contains("changes rolled back"));
        w.form->ui.BtnCopyPlanJson->click();
        QVERIFY(QApplication::clipboard()->text().startsWith("["));
    }

    // An explain that fails shows as a failed run: the error box, and the caret where the engine
    // says the text went wrong. The page keeps the last plan.
    void failedExplainMarksTheError_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void failedExplainMarksTheError()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString text = "select 1;\nselect * from orders where id = = 1";
        w.explainWithKey(text, "orders", Qt::ControlModifier);
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QCOMPARE(w.form->ui.Memo1->textCursor().position(), text.indexOf("= 1"));
        QCOMPARE(w.tree()->topLevelItemCount(), 0);
    }

    // Both commands are in the View menu; the editor's right click stays the menu of tables.
    void viewMenuOffersExplain()
    {
        Window w(DbEngine::Sqlite);
        QStringList offered;
        for (const QAction *action : w.form->ui.View1->actions())
            offered << action->text();
        QVERIFY2(offered.mid(offered.size() - 2) == QStringList({"Explain", "Explain analyze"}),
                 qPrintable(offered.join(',')));
        for (const QAction *action : w.form->ui.PopupMenu1->actions())
            QVERIFY(action->text() != "Explain" && action->text() != "Explain analyze");
    }

    // What a person sees, in both palettes, when a folder for the pictures is given.
    void pictures()
    {
        const QString folder = qEnvironmentVariable("TALVANE_PLAN_PICTURES");
        if (folder.isEmpty())
            QSKIP("no folder for the pictures (TALVANE_PLAN_PICTURES)");
        const DbEngine engine = testenv::pgAvailable() ? DbEngine::Postgres : DbEngine::Sqlite;
        Window w(engine);
        w.form->resize(1100, 760);
        w.server.exec(w.alias,
                      {"insert into orders select g, g % 50, g from "
                       + QString(engine == DbEngine::Postgres ? "generate_series(5, 20000) g"
                                                              : "(with recursive s(g) as (select 5 union all "
                                                                "select g + 1 from s where g < 20000) select g "
                                                                "from s)")});
        w.explainWithKey("select o.customer_id, count(*)\nfrom orders o join orders p on p.id = o.id + 1\n"
                         "where o.total % 7 = 0\ngroup by o.customer_id order by 2 desc",
                         "orders", Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QTest::qWait(200);
        QVERIFY(w.form->grab().save(QDir(folder).filePath("plan-light.png")));
        w.form->setPalette(testenv::darkPalette());
        w.explainWithKey(w.form->ui.Memo1->toPlainText(), "orders", Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(200);
        QVERIFY(w.form->grab().save(QDir(folder).filePath("plan-dark.png")));
    }
};

QTEST_MAIN(TestPlanWindow)
#include "tst_plan_window.moc"
