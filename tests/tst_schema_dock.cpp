// The "Schema" dock of the real window: the tree follows the alias and the schema's changes, its
// filter, names into the editor, the context menu, a catalogue that cannot be read, and the dock's
// place remembered.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include "assist/SchemaTreeModel.h"
#include "common/ui/SqlEditor.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SchemaTreeModel;
using testenv::Engine;

namespace {

// Drives the real main window through its schema dock and checks what tree, editor, menu and
// status line show. Each test builds its own window on a fresh alias, opens it, and only then
// chooses the alias, which fills the tree. Nodes are looked up again by schema and table name
// after each change instead of being kept, because filtering and schema changes alter the rows.
// Tests with an engine column run once per engine, the others on SQLite alone.
const QStringList Fixture{"CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                          "credit NUMERIC DEFAULT 0 CHECK (credit >= 0))",
                          "INSERT INTO customers VALUES (1, 'a@x', 5), (2, 'b@x', 7)",
                          "CREATE TABLE \"Mixed \"\"Q\"\"\" (\"Odd col\" INTEGER)"};

// Unqualified tables land in "main" on SQLite and in "public" on PostgreSQL, so the same fixture
// is found under either name.
QString schemaOf(Engine engine) { return engine == Engine::Sqlite ? "main" : "public"; }

// Adds an alias loaded with the fixture tables. The alias is created in the constructor, but
// nothing is open or chosen yet: a test still calls open() and then chooseAlias().
struct Window : testenv::ScriptedWindow {
    QString alias;
    explicit Window(Engine engine) : ScriptedWindow(engine) { alias = server.createAlias("dock", Fixture); }
    // The cast is unchecked, so the tree must hold the SchemaTreeModel itself. A proxy model put
    // between them would make this undefined behaviour.
    SchemaTreeModel &model() const { return *static_cast<SchemaTreeModel *>(form->ui.TVSchema->model()); }
    QTreeView *tree() const { return form->ui.TVSchema; }
    // The index is invalid when the table does not exist or the filter hides it; tests use that to
    // prove absence.
    QModelIndex table(const QString &name) const { return model().relationIndex(schemaOf(server.engine()), name); }
    // Chooses the item of the tree's context menu for the node.
    void contextMenu(const QModelIndex &index, const QString &item)
    {
        // The position is taken from the row's rectangle in the viewport, so the row has to be
        // scrolled into view first.
        tree()->scrollTo(index);
        const QPoint pos = tree()->visualRect(index).center();
        // Queued before the signal is emitted, so that it can fire from the event loop that runs
        // while the menu is up. Queued afterwards, it would come too late if the handler blocks
        // until the menu closes.
        QTimer::singleShot(0, [item] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions())
                if (action->text() == item)
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit tree()->customContextMenuRequested(pos);
        // A failed check here leaves only this helper; the calling test goes on with the failure
        // recorded.
        QVERIFY(waitIdle());
    }
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot's "_data" partner first to get its
// rows. No state is shared between tests, as the class has no fields.
class TestSchemaDock : public QObject {
    Q_OBJECT
private slots:
    void treeShowsTheAliasAndInsertsQuotedNames_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void treeShowsTheAliasAndInsertsQuotedNames()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.open();
        QVERIFY(w.form->ui.DockSchema->isVisible());
        QCOMPARE(w.form->ui.DockSchema->windowTitle(), QString("Schema"));
        QCOMPARE(w.form->ui.EdtSchemaFilter->placeholderText(), QString("Filter"));
        w.chooseAlias(w.alias);
        const QModelIndex customers = w.table("customers");
        QVERIFY(customers.isValid());
        QVERIFY(w.tree()->isExpanded(customers.parent()));
        w.tree()->expand(customers);
        const QModelIndex id = w.model().index(0, 0, customers);
        QCOMPARE(id.data().toString(), QString("id"));
        QVERIFY(id.data(SchemaTreeModel::PrimaryKeyRole).toBool());

        talvane::SqlEditor *editor = w.form->ui.Memo1;
        editor->setPlainText("select  from ");
        QTextCursor cursor = editor->textCursor();
        // Position 13 is the end of the text: "select", two spaces, "from" and a space. The table
        // name goes in first, at the end, so that offset 7 still means the gap after "select" for
        // the column.
        cursor.setPosition(13);
        editor->setTextCursor(cursor);
        const QModelIndex odd = w.table("Mixed \"Q\"");
        QVERIFY(odd.isValid());
        w.tree()->scrollTo(odd);
        const QPoint oddAt = w.tree()->visualRect(odd).center();
        // The click makes this row the pressed one. Qt's item views treat a double click on a row
        // that was not pressed before as a mere press, and nothing would be inserted.
        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, {}, oddAt);
        QTest::mouseDClick(w.tree()->viewport(), Qt::LeftButton, {}, oddAt);
        cursor = editor->textCursor();
        // Offset 7 lies between the two spaces, so the column name gets one space on each side.
        cursor.setPosition(7);
        editor->setTextCursor(cursor);
        w.tree()->expand(odd);
        w.tree()->setCurrentIndex(w.model().index(0, 0, odd));
        // The second way to insert: Return on the current node, where the table name came by
        // double click.
        QTest::keyClick(w.tree(), Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), QString("select \"Odd col\" from \"Mixed \"\"Q\"\"\""));
        QVERIFY(!w.form->isModified());
    }

    void schemaChangeShowsWithoutRefresh_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void schemaChangeShowsWithoutRefresh()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.open();
        w.chooseAlias(w.alias);
        QVERIFY(!w.table("x").isValid());
        w.run("create table x (a integer, b text)");
        QVERIFY(w.table("x").isValid());
        // Just the columns a and b. The table has no index, so there is no further node as there
        // is under customers.
        QCOMPARE(w.model().rowCount(w.table("x")), 2);
        // Completion and the join builder have it too.
        QVERIFY(w.form->ui.CBLeftTables->findText("x") >= 0);
        w.run("drop table x");
        QVERIFY(!w.table("x").isValid());
    }

    void filterAndContextMenu_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void filterAndContextMenu()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.open();
        w.chooseAlias(w.alias);
        // Upper case on purpose: "MAI" has to match inside "email", whatever the case.
        QTest::keyClicks(w.form->ui.EdtSchemaFilter, "MAI");
        // System schemas match too on PostgreSQL; of this schema only customers, by its column.
        QVERIFY(!w.table("Mixed \"Q\"").isValid());
        const QModelIndex customers = w.table("customers");
        // A table kept because of a column shows only the matching column: email, without id and
        // credit.
        QCOMPARE(w.model().rowCount(customers), 1);
        QVERIFY(w.tree()->isExpanded(customers));
        w.form->ui.EdtSchemaFilter->clear();
        QVERIFY(w.table("Mixed \"Q\"").isValid());

        // Emptied so that the comparison below sees nothing but the statement the menu writes.
        w.form->ui.Memo1->clear();
        w.contextMenu(w.table("customers"), "Select top 1000 rows");
        QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("select * from customers limit 1000"));
        QCOMPARE(w.form->ui.DBGrid1->model()->rowCount(), 2);

        w.contextMenu(w.table("Mixed \"Q\""), "Copy name");
        // The copied name is ready for SQL: quoted, with the inner quotes doubled. The plain name
        // customers stayed unquoted in the select above.
        QCOMPARE(QApplication::clipboard()->text(), QString("\"Mixed \"\"Q\"\"\""));

        w.contextMenu(w.table("customers"), "Show DDL");
        QPlainTextEdit *ddl = nullptr;
        QTRY_VERIFY((ddl = w.form->findChild<QPlainTextEdit *>("SchemaDdlText")) != nullptr);
        QVERIFY2(ddl->toPlainText().contains("CREATE TABLE"), qPrintable(ddl->toPlainText()));
        // The word comes from the email column's constraint, so a DDL with bare columns and types
        // would not pass.
        QVERIFY2(ddl->toPlainText().contains("UNIQUE"), qPrintable(ddl->toPlainText()));
    }

    // A table opened by hand stays open through the filter, and the node chosen stays chosen; what
    // the filter opened of itself (a few tables, the system schemas) closes when it is cleared.
    void filterKeepsWhatTheUserOpened_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void filterKeepsWhatTheUserOpened()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.open();
        w.chooseAlias(w.alias);
        const QString mixed = "Mixed \"Q\"";
        w.tree()->expand(w.table(mixed));
        w.tree()->setCurrentIndex(w.model().index(0, 0, w.table(mixed)));
        QVERIFY(!w.tree()->isExpanded(w.table("customers")));

        // "c": customers by its name, the odd table by its column.
        QTest::keyClicks(w.form->ui.EdtSchemaFilter, "c");
        QVERIFY(w.tree()->isExpanded(w.table(mixed)));
        // The index is fetched anew, since the filter may have moved the rows; the next line
        // checks by text that it is still the same column.
        QCOMPARE(w.tree()->currentIndex(), w.model().index(0, 0, w.table(mixed)));
        QCOMPARE(w.tree()->currentIndex().data().toString(), QString("Odd col"));
        if (engine == Engine::Sqlite) // on PostgreSQL the system tables match too: too many to open
            QVERIFY(w.tree()->isExpanded(w.table("customers")));
        // The filter is one character long, so one Backspace empties it, by the keyboard as a user
        // would.
        QTest::keyClick(w.form->ui.EdtSchemaFilter, Qt::Key_Backspace);
        QVERIFY(w.form->ui.EdtSchemaFilter->text().isEmpty());
        QVERIFY(w.tree()->isExpanded(w.table(mixed)));
        QCOMPARE(w.tree()->currentIndex().data().toString(), QString("Odd col"));
        QVERIFY(!w.tree()->isExpanded(w.table("customers")));
        QCOMPARE(w.model().rowCount(w.table("customers")), 4); // three columns and the indexes
        // Back to the state before filtering: ordinary schemas open, system schemas closed.
        for (int s = 0; s < w.model().rowCount(); ++s) {
            const QModelIndex schema = w.model().index(s, 0);
            QCOMPARE(w.tree()->isExpanded(schema), !schema.data(SchemaTreeModel::SystemRole).toBool());
        }
    }

    // A catalogue that cannot be read says so in one line; the editor keeps working.
    void failedCatalogueIsOneLine()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        // SQLite lets a table be dropped while a view still selects from it, and complains only
        // when the view is used. Reading the columns of v then fails with "no such table".
        // PostgreSQL would refuse the drop, hence SQLite alone.
        const QString alias = w.server.createAlias(
            "broken", {"CREATE TABLE t (a INTEGER)", "CREATE VIEW v AS SELECT a FROM t", "DROP TABLE t"});
        w.open();
        w.chooseAlias(alias);
        QVERIFY(w.form->ui.LblSchemaStatus->isVisible());
        QVERIFY2(w.form->ui.LblSchemaStatus->text().contains("no such table"),
                 qPrintable(w.form->ui.LblSchemaStatus->text()));
        QVERIFY(!w.form->ui.LblSchemaStatus->text().contains('\n'));
        QVERIFY(!w.form->ui.Memo1->isReadOnly());
        // A statement must still run on the same alias after the catalogue failed.
        w.run("select 1");
        QCOMPARE(w.form->ui.DBGrid1->model()->rowCount(), 1);
    }

    // Pictures of the dock in a light and a dark palette, for a person to look at; only when
    // TALVANE_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("TALVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("TALVANE_SCREENSHOT_DIR not set");
        Window w(Engine::Sqlite);
        // Created before the window opens, so the first reading of the catalogue already has them.
        w.server.exec(w.alias, {"CREATE TABLE orders (id INTEGER NOT NULL, line INTEGER NOT NULL, "
                                "customer_id INTEGER REFERENCES customers (id), placed DATE DEFAULT CURRENT_DATE, "
                                "PRIMARY KEY (id, line))",
                                "CREATE INDEX orders_placed ON orders (placed, customer_id)",
                                "CREATE VIEW big_customers AS SELECT id, email FROM customers WHERE credit > 100"});
        w.open();
        w.form->resize(1000, 640);
        w.chooseAlias(w.alias);
        w.tree()->expand(w.table("orders"));
        // The four columns of orders take rows 0 to 3, so 4 and 5 are the nodes that follow them.
        // Another column in orders would shift both numbers.
        w.tree()->expand(w.model().index(5, 0, w.table("orders")));
        w.tree()->expand(w.model().index(4, 0, w.table("orders")));
        w.tree()->expand(w.table("customers"));
        w.form->ui.Memo1->setPlainText("select * from orders");
        QVERIFY(w.form->grab().save(dir + "/schema-light.png"));
        w.form->setPalette(testenv::darkPalette());
        // Lets the events caused by the new palette be handled before the picture is taken.
        QApplication::processEvents();
        QVERIFY(w.form->grab().save(dir + "/schema-dark.png"));
    }

    // F8 and View, Schema hide and show the dock; the choice outlives the window.
    void dockToggledAndRemembered()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.open();
        QCOMPARE(w.form->ui.View1->title(), QString("View"));
        QCOMPARE(w.form->ui.MiSchema->text(), QString("Schema"));
        QCOMPARE(w.form->ui.MiSchema->shortcut(), QKeySequence(Qt::Key_F8));
        // Measured while the dock is still shown. After reopening, the editor area must be at
        // least this wide, which shows that a hidden dock leaves no gap.
        const int centralWidth = w.form->centralWidget()->width();
        QTest::keyClick(w.form.get(), Qt::Key_F8);
        QVERIFY(w.form->ui.DockSchema->isHidden());
        // The second open() below has to find the dock hidden from what the first window stored.
        w.form->close();
        w.open();
        QVERIFY(w.form->ui.DockSchema->isHidden());
        QVERIFY(w.form->centralWidget()->width() >= centralWidth);
        w.form->ui.MiSchema->trigger();
        // isHidden() tells whether the dock itself was hidden, whereas isVisible() also depends on
        // its parents being shown.
        QVERIFY(!w.form->ui.DockSchema->isHidden());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the generated .moc must be included after it;
// without that the meta-object code is missing at link time.
QTEST_MAIN(TestSchemaDock)
#include "tst_schema_dock.moc"
