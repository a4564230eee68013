/*
 * Drives the program's main window against throwaway databases and compares what the schema menu,
 * the table boxes, the stored alias index and the SQL editor hold afterwards. A test builds its
 * own Window, creates its aliases before open(), chooses one, and then reads the widgets through
 * the form. Menus are read through shownMenu and tableMenu, which first send aboutToShow, because
 * submenus and items are filled in on that signal. Tests whose data function adds the "engine"
 * column run once per engine and skip PostgreSQL when no cluster is running; the others name their
 * engine themselves.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include "app/UntMain.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using testenv::Engine;

namespace {

// Inherits the constructors of ScriptedWindow, so a test passes just the engine, and reaches the
// server, the form and the recorded message boxes through the base.
struct Window : testenv::ScriptedWindow {
    using ScriptedWindow::ScriptedWindow;
    // Gives -1 for an alias that is not in the box, the same number the box uses for "nothing
    // selected". Case counts, so "Kept" is not found as "kept".
    int indexOf(const QString &alias) const
    {
        return form->ui.CBAlias->findText(alias, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    void choose(const QString &alias) { chooseAlias(alias); }
};

// The menu as shown: per table its title and the texts of its items.
struct ShownTable {
    // Text as the action carries it, with '&' still doubled: table a&b has the title "a&&b".
    QString title;
    QStringList items;
    // Compares title and items in order, which lets QCOMPARE check whole lists of tables at once;
    // a table or field in the wrong place fails the test.
    bool operator==(const ShownTable &) const = default;
};
// A menu gets its submenus and items as it is about to show.
QList<QAction *> itemsOf(QMenu *menu)
{
    // Sending the signal by hand runs the handlers that fill the menu without putting a popup on
    // the screen, so no event loop has to run and nothing has to be closed.
    Q_EMIT menu->aboutToShow();
    return menu->actions();
}

// Reads two levels: each action of the menu gives one entry, and its submenu, if it has one, is
// filled and read too. An action without a submenu gives an entry with no items.
QList<ShownTable> shownMenu(QMenu *menu)
{
    QList<ShownTable> tables;
    for (const QAction *action : itemsOf(menu)) {
        ShownTable table{action->text(), {}};
        if (action->menu()) {
            for (const QAction *item : itemsOf(action->menu()))
                table.items << item->text();
        }
        tables << table;
    }
    return tables;
}

// Looks a submenu up by its title as shown, so '&' must be given doubled. The submenu is filled
// before it is returned, so callers can trigger its actions at once. Null when no title matches;
// callers check that before use.
QMenu *tableMenu(QMenu *menu, const QString &shownTitle)
{
    for (const QAction *action : itemsOf(menu)) {
        if (action->text() == shownTitle) {
            itemsOf(action->menu());
            return action->menu();
        }
    }
    return nullptr;
}

// Keeps the order of the box, so comparing with a list checks the sorting as well as the contents.
QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QString storedDataBaseIndex()
{
    return talvane::readSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("<none>"));
}

// Counts the times the menu opens and closes it again at once, noting where it was shown.
struct MenuWatch {
    // Counts aboutToShow signals, so reading the menu with itemsOf while a watch is connected
    // would count as well.
    int opened = 0;
    // Filled in by the zero timer after the menu opens, so it means something only once events
    // have run and opened is above 0.
    QPoint shownAt;
    // The close waits for a zero timer because aboutToShow comes before the menu is placed; by the
    // time the timer fires, pos() is the final position. The handlers hold this watch but stay
    // connected as long as the menu lives, so the menu must not be shown again after the watch is
    // gone.
    explicit MenuWatch(QMenu *menu)
    {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            ++opened;
            QTimer::singleShot(0, menu, [this, menu] {
                shownAt = menu->pos();
                menu->close();
            });
        });
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test function builds a fresh Window, so no test relies on the
// catalogue another one built.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    // The column added here is the one the test fetches as "engine"; without it QFETCH would abort
    // the test.
    void menuAndCombosFollowTheSchema_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void menuAndCombosFollowTheSchema();
    void databaseWithoutTables_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void databaseWithoutTables();
    void tableWithoutFields();
    void manyTablesComeWhole();
    void oddNamesListedAndInsertedExactly_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void oddNamesListedAndInsertedExactly();
    void fieldNamedTableName_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void fieldNamedTableName();
    void noSelectedAliasBuildsNothing_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void noSelectedAliasBuildsNothing();
    void typingIsAChange();
    void failedListingKeepsWhatWasDone_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void failedListingKeepsWhatWasDone();
    void menuInsertionGoesThroughClipboard_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void menuInsertionGoesThroughClipboard();
    void keysOpenMenuAndMarkModified_data();
    void keysOpenMenuAndMarkModified();
    void keyboardChoiceInserts();
    void rightClickOpensMenuAtPointer();
    void emptyMenuOpensNothing();
    void statusShowsSelectionEnd_data();
    void statusShowsSelectionEnd();
};

void TestCatalogue::menuAndCombosFollowTheSchema()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    // Tables and fields are both created out of alphabetical order. The expected menu sorts the
    // tables, a_tab before b_tab, but keeps the fields as declared: z, a, m.
    const QString alias = w.server.createAlias(
        "shape", {"CREATE TABLE b_tab (z INTEGER, a INTEGER, m INTEGER)", "CREATE TABLE a_tab (id INTEGER)"});
    w.open();
    w.choose(alias);

    // Each submenu starts with the fixed entry TABLE_NAME, which stands for the table itself; the
    // fields follow it.
    const QList<ShownTable> expected{{"a_tab", {"TABLE_NAME", "id"}}, {"b_tab", {"TABLE_NAME", "z", "a", "m"}}};
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), expected);
    QCOMPARE(comboItems(w.form->ui.CBLeftTables), QStringList({"a_tab", "b_tab"}));
    QCOMPARE(comboItems(w.form->ui.CBRightTables), QStringList({"a_tab", "b_tab"}));
    // A QComboBox without a placeholder selects the first item added to it when it was empty, so
    // -1 shows that filling the table boxes leaves neither of them with a choice.
    QCOMPARE(w.form->ui.CBLeftTables->currentIndex(), -1);
    QCOMPARE(w.form->ui.CBRightTables->currentIndex(), -1);
    QCOMPARE(storedDataBaseIndex(), QString::number(w.indexOf(alias)));
    QCOMPARE(w.form->ui.ffTable1->databaseName(), alias);
    // ffTable1 ends up on the last table of the sorted list, b_tab here, not on the first.
    QCOMPARE(w.form->ui.ffTable1->tableName(), QString("b_tab"));

    // Choosing it again rebuilds from scratch: the old items are gone, nothing doubles.
    const QPointer<QMenu> oldTable = tableMenu(w.form->ui.PopupMenu1, "a_tab");
    QVERIFY(oldTable);
    // A QPointer turns null when its object is destroyed, so the checks after the second choice
    // prove that the old submenu and its action were deleted and not merely taken out of the menu.
    const QPointer<QAction> oldItem = oldTable->actions().first();
    w.choose(alias);
    QVERIFY(oldTable.isNull());
    QVERIFY(oldItem.isNull());
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), expected);
    QCOMPARE(comboItems(w.form->ui.CBLeftTables), QStringList({"a_tab", "b_tab"}));
    QCOMPARE(comboItems(w.form->ui.CBRightTables), QStringList({"a_tab", "b_tab"}));
}

void TestCatalogue::databaseWithoutTables()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    const QString filled = w.server.createAlias("filled", {"CREATE TABLE t (f INTEGER)"});
    // No statements are given, so the database exists but holds no table.
    const QString empty = w.server.createAlias("empty");
    w.open();
    w.choose(filled);
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1).size(), 1); // shown once, so its submenu exists

    w.choose(empty);
    QVERIFY(w.form->ui.PopupMenu1->actions().isEmpty());
    // Clearing a QMenu removes the action of a submenu but does not delete the submenu, so
    // leftover child menus have to be looked for separately from the actions.
    QVERIFY(w.form->ui.PopupMenu1->findChildren<QMenu *>().isEmpty());
    QCOMPARE(w.form->ui.CBLeftTables->count(), 0);
    QCOMPARE(w.form->ui.CBRightTables->count(), 0);
    // The table component moves to the new database even though there is no table to point it at.
    QCOMPARE(w.form->ui.ffTable1->databaseName(), empty);
    QCOMPARE(storedDataBaseIndex(), QString::number(w.indexOf(empty)));
}

void TestCatalogue::tableWithoutFields()
{
    // SQLite has no table without columns.
    TESTENV_REQUIRE(Engine::Postgres);
    Window w(Engine::Postgres);
    // Table e has no column at all and must still get a submenu, holding just the TABLE_NAME
    // entry; f beside it shows that listing goes on after e.
    const QString alias = w.server.createAlias("nofields", {"CREATE TABLE e ()", "CREATE TABLE f (x integer)"});
    w.open();
    w.choose(alias);
    const QList<ShownTable> expected{{"e", {"TABLE_NAME"}}, {"f", {"TABLE_NAME", "x"}}};
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), expected);
}

// Thousands of tables reach the menu in slices after the catalogue is shown; the menu never opens
// partly filled, and a newer alias's menu gets nothing of an older one.
void TestCatalogue::manyTablesComeWhole()
{
    Window w(Engine::Sqlite);
    constexpr int Tables = 2600;
    // One transaction around the CREATE statements spares SQLite a commit for each of the 2600
    // tables.
    QStringList statements{"BEGIN"}, titles;
    for (int i = 0; i < Tables; ++i) {
        // Padding to four digits, t0000 to t2599, makes the order by name the same as the order of
        // creation, so shown[i] can be compared with titles[i]. Without it t10 would sort before
        // t2.
        titles << QString("t%1").arg(i, 4, 10, QChar('0'));
        statements << QString("CREATE TABLE %1 (f INTEGER)").arg(titles.last());
    }
    statements << "COMMIT";
    const QString many = w.server.createAlias("many", statements);
    const QString few = w.server.createAlias("few", {"CREATE TABLE only_one (g INTEGER)"});
    w.open();

    w.choose(many);
    // Read straight after choosing, with no wait in between: a menu that is about to show has to
    // hold the tables still waiting in later slices too.
    QList<ShownTable> shown = shownMenu(w.form->ui.PopupMenu1);
    // A failed QCOMPARE leaves the function, so the loop below does not index past the end of a
    // short list.
    QCOMPARE(shown.size(), Tables);
    for (int i = 0; i < Tables; ++i)
        QCOMPARE(shown[i], ShownTable({titles[i], {"TABLE_NAME", "f"}}));
    QTest::qWait(200); // slices still waiting add nothing twice
    QCOMPARE(w.form->ui.PopupMenu1->actions().size(), Tables);

    // The second choice follows at once, while slices of the large catalogue may still be waiting.
    // After the pause the menu may hold only_one and none of the 2600 older tables.
    w.choose(many);
    w.choose(few);
    QTest::qWait(200);
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), QList<ShownTable>({{"only_one", {"TABLE_NAME", "g"}}}));
}

void TestCatalogue::oddNamesListedAndInsertedExactly()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    // Inside the raw strings a doubled quote is SQL's way of writing one quote in a quoted name,
    // so "it's ""q""" creates the table it's "q".
    const QString alias = w.server.createAlias("odd", {R"(CREATE TABLE "a&b" ("x&y" INTEGER, "&&" INTEGER))",
                                                       R"(CREATE TABLE "it's ""q""" ("say ""hi""" INTEGER))",
                                                       R"(CREATE TABLE "with blank" ("a b" INTEGER))",
                                                       R"(CREATE TABLE "dot.ted" ("e.f" INTEGER))"});
    w.open();
    w.choose(alias);

    struct Case {
        QString table, shownTable;
        QStringList shownItems, inserted;
    };
    // Qt reads a single '&' in a menu text as the mark of a shortcut letter, so names are shown
    // with it doubled: the field && appears as &&&&. The inserted text has the plain name, a&b.&&,
    // and adds no SQL quotes even around blanks or dots.
    const QList<Case> cases{
        {"a&b", "a&&b", {"TABLE_NAME", "x&&y", "&&&&"}, {"a&b", "a&b.x&y", "a&b.&&"}},
        {R"(it's "q")", R"(it's "q")", {"TABLE_NAME", R"(say "hi")"}, {R"(it's "q")", R"(it's "q".say "hi")"}},
        {"with blank", "with blank", {"TABLE_NAME", "a b"}, {"with blank", "with blank.a b"}},
        {"dot.ted", "dot.ted", {"TABLE_NAME", "e.f"}, {"dot.ted", "dot.ted.e.f"}},
    };
    QCOMPARE(w.form->ui.PopupMenu1->actions().size(), cases.size());
    for (const Case &c : cases) {
        // The boxes hold the name as the database has it, with a single '&', unlike the menu
        // titles.
        QVERIFY2(w.form->ui.CBLeftTables->findText(c.table, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0,
                 qPrintable(c.table));
        QVERIFY2(w.form->ui.CBRightTables->findText(c.table, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0,
                 qPrintable(c.table));
        QMenu *menu = tableMenu(w.form->ui.PopupMenu1, c.shownTable);
        QVERIFY2(menu, qPrintable("no submenu shown as " + c.shownTable));
        QStringList shown, inserted;
        for (QAction *item : menu->actions()) {
            shown << item->text();
            // Emptied before each trigger, so the text read back is what that one item inserted.
            w.form->ui.Memo1->clear();
            item->trigger();
            inserted << w.form->ui.Memo1->toPlainText();
        }
        QCOMPARE(shown, c.shownItems);
        QCOMPARE(inserted, c.inserted);
    }
}

void TestCatalogue::fieldNamedTableName()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    // The names are quoted so that PostgreSQL keeps their case. Table t has a field spelled
    // exactly like the fixed entry, table u one that differs from it only in case.
    const QString alias = w.server.createAlias(
        "tn", {R"(CREATE TABLE t ("TABLE_NAME" INTEGER, x INTEGER))", R"(CREATE TABLE u ("table_name" INTEGER))"});
    w.open();
    w.choose(alias);

    QMenu *t = tableMenu(w.form->ui.PopupMenu1, "t");
    QMenu *u = tableMenu(w.form->ui.PopupMenu1, "u");
    QVERIFY(t && u);
    // The fixed entry plus two fields makes 3, plus one field makes 2. Checking this first also
    // keeps the at() calls below in range.
    QCOMPARE(t->actions().size(), 3);
    QCOMPARE(u->actions().size(), 2);
    auto insertedBy = [&](QMenu *table, int item) {
        w.form->ui.Memo1->clear();
        table->actions().at(item)->trigger();
        return w.form->ui.Memo1->toPlainText();
    };
    QCOMPARE(insertedBy(t, 0), QString("t"));
    QCOMPARE(insertedBy(t, 1), QString("t")); // the field of that name is taken for the entry
    QCOMPARE(insertedBy(t, 2), QString("t.x"));
    // The comparison with the fixed entry respects case, so table_name is treated as an ordinary
    // field and gets its table in front.
    QCOMPARE(insertedBy(u, 1), QString("u.table_name"));
}

void TestCatalogue::noSelectedAliasBuildsNothing()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    const QString alias = w.server.createAlias("kept", {"CREATE TABLE t (f INTEGER)"});
    // Has to be written before open(), which restores the selection from this setting.
    talvane::writeSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("999"));
    w.open();

    // An index past the end selects nothing: "-1" goes back, nothing is built.
    QCOMPARE(w.form->ui.CBAlias->currentIndex(), -1);
    QCOMPARE(storedDataBaseIndex(), QString("-1"));
    QVERIFY(w.form->ui.PopupMenu1->actions().isEmpty());
    QCOMPARE(w.form->ui.CBLeftTables->count(), 0);

    // Losing the selection later keeps the catalogue that was built.
    w.choose(alias);
    // The index is set and the handler then run by hand, so the test does not depend on which
    // signal of the box the form listens to.
    w.form->ui.CBAlias->setCurrentIndex(-1);
    w.form->CBAliasChange();
    QCOMPARE(storedDataBaseIndex(), QString("-1"));
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), QList<ShownTable>({{"t", {"TABLE_NAME", "f"}}}));
    QCOMPARE(comboItems(w.form->ui.CBLeftTables), QStringList({"t"}));
    QCOMPARE(w.form->ui.ffTable1->databaseName(), alias);
}

// Each key typed into the alias box runs the change handler: the typed text selects no entry, so
// "-1" is stored and the catalogue built before stays; a run then goes to the typed name.
void TestCatalogue::typingIsAChange()
{
    Window w(Engine::Sqlite);
    const QString alias = w.server.createAlias("typed", {"CREATE TABLE t (f INTEGER)"});
    w.open();
    w.choose(alias);
    QCOMPARE(storedDataBaseIndex(), QString::number(w.indexOf(alias)));
    QLineEdit *edit = w.form->ui.CBAlias->lineEdit();
    edit->setFocus();
    // Puts the caret at the end without selecting, so the key adds to the name and does not
    // replace it.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_X);
    QCOMPARE(storedDataBaseIndex(), QString("-1"));
    QCOMPARE(w.form->ui.CBAlias->currentIndex(), -1);
    QCOMPARE(w.form->ui.CBAlias->currentText(), alias + "x");
    QCOMPARE(shownMenu(w.form->ui.PopupMenu1), QList<ShownTable>({{"t", {"TABLE_NAME", "f"}}}));
    // The text equals the alias again, but the box still has no selected entry: typing a full name
    // does not count as choosing it, so "-1" stays stored.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(w.form->ui.CBAlias->currentText(), alias);
    QCOMPARE(storedDataBaseIndex(), QString("-1"));
    w.run("select count(*) from t");
    // A recorded message box would mean the run failed; its text goes into the test's output.
    QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    QCOMPARE(w.form->ui.ffQuery1->databaseName(), alias);
    // Chosen from the list again, it is selected and stored.
    w.choose(alias);
    QCOMPARE(storedDataBaseIndex(), QString::number(w.indexOf(alias)));
}

void TestCatalogue::failedListingKeepsWhatWasDone()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    const QString good = w.server.createAlias("good", {"CREATE TABLE t (f INTEGER)"});
    const QString bad = w.server.createAlias("bad", {"CREATE TABLE u (g INTEGER)"});
    w.open();
    w.choose(good);
    // Without this, a missing alias would give -1 here and the later comparison with the stored
    // index would match "-1" with "-1".
    QVERIFY(w.indexOf(bad) >= 0);

    // Behind the window's back the file stops being a database, or the server stops answering.
    if (engine == Engine::Sqlite) {
        // The file keeps its name but now holds 4096 bytes of 'x' in place of an SQLite header, so
        // reading its tables fails.
        QFile file(w.server.aliasFolder() + '/' + bad + ".db");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
        file.close();
    } else {
        w.server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=%1\r\nPort=1\r\nUser=%2\r\n")
                                    .arg(testenv::pgHost(), testenv::pgSuperUser()));
    }
    w.form->ui.CBAlias->setCurrentIndex(w.indexOf(bad));
    // Counted after the index was moved and before the handler runs, so the one extra box expected
    // below belongs to the failed listing.
    const qsizetype boxesBefore = w.script.boxes.size();
    w.form->CBAliasChange();
    QVERIFY(w.waitIdle());
    // The failure comes back from the worker and is shown as the application shows an error.
    QCOMPARE(w.script.boxes.size(), boxesBefore + 1);
    QVERIFY(!w.script.boxes.last().text.isEmpty());

    QCOMPARE(storedDataBaseIndex(), QString::number(w.indexOf(bad)));
    // The state shows how far a change gets before the listing fails: the index is stored, the
    // menu emptied and ffTable1 moved to the new alias, while both table boxes still hold t from
    // the previous one.
    QVERIFY(w.form->ui.PopupMenu1->actions().isEmpty());
    QCOMPARE(comboItems(w.form->ui.CBLeftTables), QStringList({"t"}));
    QCOMPARE(comboItems(w.form->ui.CBRightTables), QStringList({"t"}));
    QCOMPARE(w.form->ui.ffTable1->databaseName(), bad);
    QVERIFY(!w.form->ui.ffTable1->active());
}

void TestCatalogue::menuInsertionGoesThroughClipboard()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    const QString alias = w.server.createAlias("ins", {"CREATE TABLE t (f INTEGER)"});
    w.open();
    w.choose(alias);
    SqlEditor *memo = w.form->ui.Memo1;
    QMenu *menu = tableMenu(w.form->ui.PopupMenu1, "t");
    QVERIFY(menu);

    memo->setPlainText("Select\n\nFrom\n\nWhere");
    QTextCursor selection(memo->document());
    // "Select" and two line breaks take 8 characters, so "From" spans 8 to 12. Anchoring at 12 and
    // moving back to 8 leaves the caret at the start of the selection.
    selection.setPosition(12);
    selection.setPosition(8, QTextCursor::KeepAnchor); // "From", made right to left
    memo->setTextCursor(selection);
    QGuiApplication::clipboard()->setText("before");
    // Setting the text may itself mark the form as changed, so the flag is cleared to see the
    // effect of the insertion alone.
    w.form->setModified(false);

    menu->actions().at(1)->trigger();
    QCOMPARE(memo->toPlainText(), QString("Select\n\nt.f\n\nWhere"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("t.f"));
    // The three characters of "t.f" replace the selection at 8, which leaves the caret at 8 + 3 =
    // 11.
    QCOMPARE(memo->textCursor().position(), 11);
    QVERIFY(!w.form->isModified());

    memo->undo(); // the editor's own paste: one undo step gives the selection's text back
    QCOMPARE(memo->toPlainText(), QString("Select\n\nFrom\n\nWhere"));

    memo->moveCursor(QTextCursor::End);
    menu->actions().at(0)->trigger();
    // With nothing selected the name goes in at the caret as it is, with no blank before it:
    // "Where" becomes "Wheret".
    QCOMPARE(memo->toPlainText(), QString("Select\n\nFrom\n\nWheret"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("t"));

    // Anything but an item of a table's submenu inserts nothing.
    const QString text = memo->toPlainText();
    // Three senders that have to be ignored: null, an object that is no menu action, and the
    // action that opens the submenu, which is an action but not one of the submenu's items.
    w.form->SchemaMenuItemClick(nullptr);
    w.form->SchemaMenuItemClick(w.form->ui.BtnRun);
    w.form->SchemaMenuItemClick(menu->menuAction());
    QCOMPARE(memo->toPlainText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("t"));
}

void TestCatalogue::keysOpenMenuAndMarkModified_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opensMenu");
    QTest::addColumn<QString>("textAfter"); // null: whatever the editor makes of it

    const QString initial = "Select";
    QTest::newRow("ctrl+space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << initial;
    // Ctrl has to be the sole modifier: adding Shift, Alt or Meta to Ctrl+Space leaves the menu
    // closed. The null text skips the comparison, since the editor may handle these combinations
    // in its own way.
    QTest::newRow("ctrl+shift+space") << int(Qt::Key_Space)
                                      << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << false
                                      << QString();
    QTest::newRow("ctrl+alt+space") << int(Qt::Key_Space)
                                    << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << false
                                    << QString();
    QTest::newRow("ctrl+meta+space") << int(Qt::Key_Space)
                                     << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::MetaModifier) << false
                                     << QString();
    QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << QString("Select ");
    QTest::newRow("arrow") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << false << initial;
    QTest::newRow("ctrl alone") << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                << initial;
    QTest::newRow("shortcut ctrl+a") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                     << initial;
}

void TestCatalogue::keysOpenMenuAndMarkModified()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opensMenu);
    QFETCH(QString, textAfter);

    Window w(Engine::Sqlite);
    const QString alias = w.server.createAlias("keys", {"CREATE TABLE t (f INTEGER)"});
    w.open();
    w.choose(alias);
    SqlEditor *memo = w.form->ui.Memo1;
    memo->setPlainText("Select");
    memo->moveCursor(QTextCursor::End);
    memo->setFocus();
    // Taken before the key is sent, as the place where the menu is expected to open.
    const QPoint caret = w.form->caretScreenPos();
    MenuWatch watch(w.form->ui.PopupMenu1);
    w.form->setModified(false);

    QTest::keyClick(memo, Qt::Key(key), modifiers);
    // Lets the zero timer of the watch and other pending events run before the results are read.
    QCoreApplication::processEvents();

    QCOMPARE(watch.opened, opensMenu ? 1 : 0);
    if (opensMenu)
        QCOMPARE(watch.shownAt, caret);
    // Holds for every row, even an arrow or Ctrl alone, whose text stays "Select": a key press
    // marks the form as modified whether or not it changes the text.
    QVERIFY(w.form->isModified());
    if (!textAfter.isNull())
        QCOMPARE(memo->toPlainText(), textAfter);
}

void TestCatalogue::keyboardChoiceInserts()
{
    Window w(Engine::Sqlite);
    const QString alias =
        w.server.createAlias("nav", {"CREATE TABLE a (x INTEGER)", "CREATE TABLE b (y INTEGER, z INTEGER)"});
    w.open();
    w.choose(alias);
    SqlEditor *memo = w.form->ui.Memo1;
    memo->setPlainText("Select ");
    memo->moveCursor(QTextCursor::End);

    // Second table, its third item: Down, Down, Right opens the submenu on its first item.
    auto choose = [&] {
        // Queued before Ctrl+Space is sent, because the keys can go out only once the menu is up.
        // The active popup is looked up anew for each key: after Right it is the submenu of b,
        // where two more Downs lead from TABLE_NAME over y to z.
        QTimer::singleShot(0, w.form.get(), [] {
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
                QTest::keyClick(QApplication::activePopupWidget(), key);
        });
        // The caller compares the text right after this returns, so the whole choice has to be
        // finished within this key press.
        QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    };
    choose();
    QCOMPARE(memo->toPlainText(), QString("Select b.z"));
    QVERIFY(!w.form->ui.PopupMenu1->isVisible());

    memo->insertPlainText(", ");
    choose(); // opened again, the submenu holds its items once
    QCOMPARE(memo->toPlainText(), QString("Select b.z, b.z"));
    // Index 1 is table b; its submenu holds TABLE_NAME, y and z.
    QCOMPARE(w.form->ui.PopupMenu1->actions().at(1)->menu()->actions().size(), 3);
}

void TestCatalogue::rightClickOpensMenuAtPointer()
{
    Window w(Engine::Sqlite);
    const QString alias = w.server.createAlias("click", {"CREATE TABLE t (f INTEGER)"});
    w.open();
    w.choose(alias);
    MenuWatch watch(w.form->ui.PopupMenu1);
    w.form->setModified(false);

    QWidget *viewport = w.form->ui.Memo1->viewport();
    const QPoint local(20, 10);
    // Sent to the viewport, the widget that gets the mouse in a scrolling editor. The screen
    // position is passed along and is where the menu has to open.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, viewport->mapToGlobal(local));
    QApplication::sendEvent(viewport, &event);

    QCOMPARE(watch.opened, 1);
    QCOMPARE(watch.shownAt, viewport->mapToGlobal(local));
    // Unlike Ctrl+Space, opening the menu with the mouse does not mark the form as modified.
    QVERIFY(!w.form->isModified());
}

void TestCatalogue::emptyMenuOpensNothing()
{
    Window w(Engine::Sqlite);
    w.server.createAlias("unused", {"CREATE TABLE t (f INTEGER)"});
    w.open();
    // An alias exists but none was chosen, so no catalogue was built and the menu has nothing to
    // show.
    QVERIFY(w.form->ui.PopupMenu1->isEmpty());
    MenuWatch watch(w.form->ui.PopupMenu1);
    w.form->setModified(false);

    QTest::keyClick(w.form->ui.Memo1, Qt::Key_Space, Qt::ControlModifier);
    QWidget *viewport = w.form->ui.Memo1->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), viewport->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(viewport, &event);
    QCoreApplication::processEvents();

    QCOMPARE(watch.opened, 0);
    // The key press still counts as a change although no menu opened.
    QVERIFY(w.form->isModified());
}

void TestCatalogue::statusShowsSelectionEnd_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("status");
    // Text: "Select\n\nFrom\n\nWhere"; "From" spans 8..12.
    QTest::newRow("start") << 0 << 0 << "0 0";
    QTest::newRow("after third character") << 3 << 3 << "3 0";
    QTest::newRow("empty line") << 7 << 7 << "0 1";
    QTest::newRow("left to right") << 1 << 12 << "4 2";
    QTest::newRow("right to left") << 12 << 1 << "4 2";
    QTest::newRow("end of text") << 19 << 19 << "5 4";
}

void TestCatalogue::statusShowsSelectionEnd()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, status);

    Window w(Engine::Sqlite);
    w.open();
    SqlEditor *memo = w.form->ui.Memo1;
    memo->setPlainText("Select\n\nFrom\n\nWhere");
    QTextCursor cursor(memo->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);

    // Calls the timer's handler directly, so the test need not wait for the timer.
    w.form->Timer1Timer();
    QCOMPARE(w.form->ui.StatusPanel0->text(), status);
}

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
