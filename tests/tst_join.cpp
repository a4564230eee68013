/*
 * Drives the application's main window against a small test database and checks how the field
 * lists of two chosen tables feed the SQL memo. A test builds a Window, opens it, picks an alias
 * and tables, then calls the form's handlers directly and compares the memo text, the lists, the
 * clipboard or the message boxes with what it expects. Table fields arrive from a worker, so the
 * lists can be compared only once the window is idle. Tests that depend on the database run on
 * SQLite and Postgres; those about widget behaviour alone use SQLite.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <memory>
#include "app/UntMain.h"
#include "common/Error.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using testenv::Engine;

namespace {

// Two tables whose field names sort differently by code point and by the locale's collation.
const QStringList Schema{"CREATE TABLE people (id INTEGER, name TEXT, \"Zeta\" TEXT, alpha TEXT, \"Beta\" TEXT)",
                         "CREATE TABLE orders (id INTEGER, person_id INTEGER, total NUMERIC)"};

// Chooses between the two halves of the form in Window's helpers, and also serves as a column type
// in the data tables.
enum class Side { Left, Right };

// The real window on an alias holding Schema, every dialog answered by the script.
struct Window : testenv::ScriptedWindow {
    // Set by the constructor to what createAlias returns. Tests pass it on to choose the alias
    // again or to run SQL behind the window's back.
    QString alias;

    // The alias is made in the body because it needs server, which the base class has set up by
    // then. The window itself stays closed until open() is called.
    explicit Window(Engine engine) : ScriptedWindow(engine) { alias = server.createAlias("join", Schema); }
    // Opens the window on the alias and chooses a table on each side.
    void openWith(const QString &left, const QString &right)
    {
        // The order matters: chooseTable looks the name up in a combo box, which lists the tables
        // only after the alias is chosen. The right table comes last, and it is the one ffTable1
        // is expected to name afterwards.
        open();
        chooseAlias(alias);
        chooseTable(Side::Left, left);
        chooseTable(Side::Right, right);
    }
    QComboBox *combo(Side side) const { return side == Side::Left ? form->ui.CBLeftTables : form->ui.CBRightTables; }
    QListWidget *list(Side side) const
    {
        return side == Side::Left ? form->ui.LVLeftTableFields : form->ui.LVRightTableFields;
    }
    void chooseTable(Side side, const QString &table)
    {
        // findText gives -1 for a table that isn't listed. The check then marks the test as failed
        // and returns, before setCurrentIndex(-1) could clear the choice.
        const int index = combo(side)->findText(table);
        QVERIFY2(index >= 0, qPrintable("table not listed: " + table));
        combo(side)->setCurrentIndex(index);
        // The handler is called by hand once the index is set, so that it finds the new table as
        // the current one.
        if (side == Side::Left)
            form->CBLeftTablesChange();
        else
            form->CBRightTablesChange();
        // Without this wait a test could compare a list whose fields are still on their way.
        // crossingAnswersFillBothSides goes round this helper because it needs two requests open
        // at once.
        QVERIFY(waitIdle());
    }
    // Selects the captions in the order given, nothing else.
    void select(Side side, const QStringList &captions)
    {
        QListWidget *l = list(side);
        // A test may select more than once, so what is left from before must go first; otherwise
        // an empty caption list would not mean "nothing selected".
        l->clearSelection();
        for (const QString &caption : captions) {
            // The whole caption has to match: a search for part of the text would find both "id"
            // and "person_id" in orders, and the check for a single hit would fail.
            const QList<QListWidgetItem *> found = l->findItems(caption, Qt::MatchExactly | Qt::MatchCaseSensitive);
            QVERIFY2(found.size() == 1, qPrintable("field not listed: " + caption));
            found.first()->setSelected(true);
        }
    }
};

// Returns the texts in row order, so comparing the result checks the sorting as well as the
// contents.
QStringList captions(const QListWidget *list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row)
        result << list->item(row)->text();
    return result;
}

// Rows for every case on both engines: "<engine> <case>".
template <typename AddCase>
void engineRows(AddCase addCase)
{
    // The callback gets the engine for the data column and its name for the row title, which keeps
    // row titles distinct although each case is added twice.
    for (Engine engine : {Engine::Sqlite, Engine::Postgres})
        addCase(engine, testenv::engineName(engine));
}

} // namespace

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed
// namespace, and ahead of the first addColumn<Side>.
Q_DECLARE_METATYPE(Side)

class TestJoin : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test. Fixing the locale keeps the expected field
    // order from depending on the settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void fieldListsKeepLocaleOrder_data()
    {
        // Qt Test needs the column before its rows. The test function fetches it under the name
        // "engine".
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void fieldListsKeepLocaleOrder();
    void doubleClickAppendsLine_data();
    void doubleClickAppendsLine();
    void doubleClickOnItem();
    void joinLine_data();
    void joinLine();
    void appendedLineSavedWithItsBreak_data();
    void appendedLineSavedWithItsBreak();
    void buttonFollowsSelection_data();
    void buttonFollowsSelection();
    void dropAtDragPosition_data();
    void dropAtDragPosition();
    void dragOverLongText();
    void failedOpenKeepsList_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void failedOpenKeepsList();
    void aliasChangeEmptiesBothSides_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void aliasChangeEmptiesBothSides();
    void crossingAnswersFillBothSides_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void crossingAnswersFillBothSides();
};

void TestJoin::fieldListsKeepLocaleOrder()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.openWith("people", "orders");

    // By code point the capitals would come first: Beta, Zeta, alpha, id, name. The expected order
    // ignores case at first sight, and it also differs from the order of the columns in CREATE
    // TABLE.
    QCOMPARE(captions(w.form->ui.LVLeftTableFields), QStringList({"alpha", "Beta", "id", "name", "Zeta"}));
    QCOMPARE(captions(w.form->ui.LVRightTableFields), QStringList({"id", "person_id", "total"}));
    QCOMPARE(w.form->ui.ffTable1->tableName(), QString("orders"));
    QVERIFY(w.form->ui.ffTable1->active());

    // Another choice replaces the list.
    w.chooseTable(Side::Left, "orders");
    QCOMPARE(captions(w.form->ui.LVLeftTableFields), QStringList({"id", "person_id", "total"}));
}

void TestJoin::doubleClickAppendsLine_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("selection"); // in the order the user picks them
    QTest::addColumn<QString>("after");

    engineRows([](Engine e, const QString &n) {
        // The expected text depends on how the memo ends. With no final break, one is put before
        // the new line and none after it. With a final break, the line fills the empty last line
        // and gets a break of its own, as the next two rows show.
        QTest::addRow("%s one field", qPrintable(n))
            << e << Side::Left << "Select\nFrom" << QStringList{"name"} << "Select\nFrom\npeople.name";
        QTest::addRow("%s text ending in a line break", qPrintable(n))
            << e << Side::Left << "Select\n"
            << QStringList{"name"} << "Select\npeople.name\n";
        QTest::addRow("%s text ending in an empty line", qPrintable(n))
            << e << Side::Left << "Select\n\n"
            << QStringList{"name"} << "Select\n\npeople.name\n";
        // A memo's line list counts no line in an empty memo: the line goes in with its break.
        QTest::addRow("%s empty editor", qPrintable(n))
            << e << Side::Left << "" << QStringList{"name"} << "people.name\n";
        // "name" is picked first, but "Beta" stands higher in the list and is the one inserted.
        // The order of picking has no influence.
        QTest::addRow("%s first in list order", qPrintable(n))
            << e << Side::Left << "Select" << QStringList{"name", "Beta"} << "Select\npeople.Beta";
        QTest::addRow("%s right side", qPrintable(n))
            << e << Side::Right << "Select" << QStringList{"total"} << "Select\norders.total";
        QTest::addRow("%s nothing selected", qPrintable(n)) << e << Side::Left << "Select" << QStringList{} << "Select";
    });
}

void TestJoin::doubleClickAppendsLine()
{
    QFETCH(Engine, engine);
    QFETCH(Side, side);
    QFETCH(QString, before);
    QFETCH(QStringList, selection);
    QFETCH(QString, after);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.openWith("people", "orders");
    // Setting the text also puts the caret at 0, which is why the check below expects 0 when
    // nothing was selected.
    w.form->ui.Memo1->setPlainText(before);
    w.select(side, selection);
    // A marker: if the insertion went through the clipboard, as a drop does, this text would be
    // gone at the end.
    QGuiApplication::clipboard()->setText("kept");
    // Cleared after the setup, so the final check speaks only of the double click: a line inserted
    // this way must not mark the document as modified.
    w.form->setModified(false);

    if (side == Side::Left)
        w.form->LVLeftTableFieldsDblClick();
    else
        w.form->LVRightTableFieldsDblClick();

    QCOMPARE(w.form->ui.Memo1->toPlainText(), after);
    // After an insertion the caret stands at the end of the text. For "Select\npeople.name\n" that
    // is 7 + 11 + 1 = 19.
    QCOMPARE(w.form->ui.Memo1->textCursor().position(), selection.isEmpty() ? 0 : int(after.size()));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    QVERIFY(!w.form->isModified());
}

// Sends real mouse events instead of calling the handler, so it also covers the connection from
// the list widget to the form.
void TestJoin::doubleClickOnItem()
{
    Window w(Engine::Sqlite);
    w.openWith("people", "orders");
    // The page is brought to the front and pending events are run before the item's rectangle is
    // taken, so that the list has its final layout. The check on the viewport then makes sure the
    // point can be hit.
    w.form->ui.PageControl2->setCurrentWidget(w.form->ui.TabSheet4);
    w.form->ui.Memo1->setPlainText("Select");
    QListWidget *list = w.form->ui.LVLeftTableFields;
    QCoreApplication::processEvents();
    const QRect item = list->visualItemRect(list->findItems("Zeta", Qt::MatchExactly).first());
    QVERIFY(list->viewport()->rect().contains(item.center()));

    // A widget's double click event comes after the press and release of the first click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());

    // The single click has only selected the item. One line, not two, shows that the insertion ran
    // once for the whole gesture.
    QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("Select\npeople.Zeta"));
}

void TestJoin::joinLine_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("leftTable");
    QTest::addColumn<QString>("rightTable");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    // The test branches on isNull(), so the failing rows must use QString() and not "", which is
    // empty but not null.
    QTest::addColumn<QString>("line"); // null: the error box instead

    engineRows([](Engine e, const QString &n) {
        QTest::addRow("%s one field per side", qPrintable(n))
            << e << "people"
            << "orders" << QStringList{"id"} << QStringList{"person_id"} << "(people.id=orders.person_id)";
        QTest::addRow("%s same table both sides", qPrintable(n))
            << e << "people"
            << "people" << QStringList{"id"} << QStringList{"name"} << "(people.id=people.name)";
        // Timer1Timer disables the button when a side has several fields selected, but a click can
        // come before the next tick. The handler then takes the first in list order: alpha,
        // although name was picked first.
        QTest::addRow("%s several on a side before the tick", qPrintable(n))
            << e << "people"
            << "orders" << QStringList{"name", "alpha"} << QStringList{"total"} << "(people.alpha=orders.total)";
        QTest::addRow("%s nothing on the left", qPrintable(n))
            << e << "people"
            << "orders" << QStringList{} << QStringList{"total"} << QString();
        QTest::addRow("%s nothing on the right", qPrintable(n))
            << e << "people"
            << "orders" << QStringList{"id"} << QStringList{} << QString();
        QTest::addRow("%s nothing on either side", qPrintable(n))
            << e << "people"
            << "orders" << QStringList{} << QStringList{} << QString();
    });
}

void TestJoin::joinLine()
{
    QFETCH(Engine, engine);
    QFETCH(QString, leftTable);
    QFETCH(QString, rightTable);
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    QFETCH(QString, line);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.openWith(leftTable, rightTable);
    w.form->ui.Memo1->setPlainText("Select *\nFrom people, orders\nWhere");
    w.select(Side::Left, left);
    w.select(Side::Right, right);
    QGuiApplication::clipboard()->setText("kept");
    w.form->setModified(false);

    // The handler is called directly, so it runs whatever the enabled state of the button is. That
    // is how the rows with a missing side reach the error box.
    w.form->BtnUpdateSourceByJoinClick();

    if (line.isNull()) {
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes.first().caption, QString("Error"));
        QCOMPARE(w.script.boxes.first().text, QString("you must select fields from both tables"));
        // A refused join must leave the memo exactly as it was.
        QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("Select *\nFrom people, orders\nWhere"));
    } else {
        QVERIFY(w.script.boxes.isEmpty());
        QCOMPARE(w.form->ui.Memo1->toPlainText(), "Select *\nFrom people, orders\nWhere\n" + line);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    QVERIFY(!w.form->isModified());
}

// Into an empty editor both insertions put the line and a line break, so the document saved
// right after holds the line with its CR LF.
void TestJoin::appendedLineSavedWithItsBreak_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("double click") << false << QByteArray("people.name\r\n");
    QTest::newRow("join button") << true << QByteArray("(people.name=orders.total)\r\n");
}

void TestJoin::appendedLineSavedWithItsBreak()
{
    QFETCH(bool, join);
    QFETCH(QByteArray, saved);
    Window w(Engine::Sqlite);
    w.openWith("people", "orders");
    // The point of the test is the empty memo: here the inserted line brings its own break, which
    // must then reach the file as CR LF.
    w.form->ui.Memo1->clear();
    w.select(Side::Left, {"name"});
    w.select(Side::Right, {"total"});

    if (join)
        w.form->BtnUpdateSourceByJoinClick();
    else
        w.form->LVLeftTableFieldsDblClick();
    // The name is given without an extension and the file is looked for as "appended.sql", so
    // saving has to add it.
    w.saveFile(*w.form, w.server.appFolder() + "appended");

    QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    QFile file(w.server.appFolder() + "appended.sql");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void TestJoin::buttonFollowsSelection_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<bool>("enabled");
    // The button is enabled for exactly one field on each side; both none and two on either side
    // disable it.
    QTest::newRow("one each") << QStringList{"id"} << QStringList{"total"} << true;
    QTest::newRow("two on the left") << QStringList{"id", "name"} << QStringList{"total"} << false;
    QTest::newRow("two on the right") << QStringList{"id"} << QStringList{"id", "total"} << false;
    QTest::newRow("none on the left") << QStringList{} << QStringList{"total"} << false;
    QTest::newRow("none on the right") << QStringList{"id"} << QStringList{} << false;
    QTest::newRow("none at all") << QStringList{} << QStringList{} << false;
}

void TestJoin::buttonFollowsSelection()
{
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    QFETCH(bool, enabled);
    Window w(Engine::Sqlite);
    w.openWith("people", "orders");
    w.select(Side::Left, left);
    w.select(Side::Right, right);
    // Starting from the opposite state means a pass can only come from the timer handler. It is
    // called directly, so the test need not wait for a tick.
    w.form->ui.BtnUpdateSourceByJoin->setEnabled(!enabled);

    w.form->Timer1Timer();
    QCOMPARE(w.form->ui.BtnUpdateSourceByJoin->isEnabled(), enabled);
}

void TestJoin::dropAtDragPosition_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QStringList>("selection"); // in the order the user picks them
    QTest::addColumn<QString>("dropped");       // what the clipboard holds; null: nothing dropped
    QTest::addColumn<QString>("after");

    // The drag-over puts the caret on the empty line after "Select".
    engineRows([](Engine e, const QString &n) {
        // A single field is inserted bare, so it fills the empty line and adds no breaks.
        QTest::addRow("%s one field", qPrintable(n)) << e << Side::Left << QStringList{"name"} << "people.name"
                                                     << "Select\npeople.name\nFrom\n\nWhere";
        // With several fields each name is followed by ", ", the last one too, and the whole is
        // wrapped in CR LF. Pasted at position 7, between the two breaks after "Select", it leaves
        // an empty line above and below.
        QTest::addRow("%s several in list order", qPrintable(n))
            << e << Side::Left << QStringList{"name", "Zeta", "Beta", "alpha"}
            << "\r\npeople.alpha, people.Beta, people.name, people.Zeta, \r\n"
            << "Select\n\npeople.alpha, people.Beta, people.name, people.Zeta, \n\nFrom\n\nWhere";
        QTest::addRow("%s right side", qPrintable(n))
            << e << Side::Right << QStringList{"total", "id"} << "\r\norders.id, orders.total, \r\n"
            << "Select\n\norders.id, orders.total, \n\nFrom\n\nWhere";
        QTest::addRow("%s nothing selected", qPrintable(n))
            << e << Side::Left << QStringList{} << QString() << "Select\n\nFrom\n\nWhere";
    });
}

void TestJoin::dropAtDragPosition()
{
    QFETCH(Engine, engine);
    QFETCH(Side, side);
    QFETCH(QStringList, selection);
    QFETCH(QString, dropped);
    QFETCH(QString, after);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.openWith("people", "orders");
    SqlEditor *memo = w.form->ui.Memo1;
    memo->setPlainText("Select\n\nFrom\n\nWhere");
    // Selects everything so that the drag-over has something to undo. If the selection survived,
    // the paste would replace the whole text.
    memo->selectAll();
    w.select(side, selection);
    QGuiApplication::clipboard()->setText("kept");
    w.form->setModified(false);

    QTextCursor target(memo->document());
    // "Select" takes positions 0 to 5 and its break 6, so 7 is the start of the empty second line.
    target.setPosition(7);
    const QPoint pointer = memo->cursorRect(target).center();
    bool accept = false;
    // The drag-over does the positioning: it drops the selection and moves the caret under the
    // pointer. The drop that follows inserts there.
    w.form->Memo1DragOver(w.list(side), pointer, accept);
    QVERIFY(accept);
    QVERIFY(!memo->textCursor().hasSelection());
    QCOMPARE(memo->textCursor().position(), 7);

    w.form->Memo1DragDrop(w.list(side), pointer);

    QCOMPARE(memo->toPlainText(), after);
    QCOMPARE(QGuiApplication::clipboard()->text(), dropped.isNull() ? QString("kept") : dropped);
    QVERIFY(!w.form->isModified());
    if (!dropped.isNull()) {
        memo->undo(); // one paste, one undo step
        QCOMPARE(memo->toPlainText(), QString("Select\n\nFrom\n\nWhere"));
    }
}

void TestJoin::dragOverLongText()
{
    Window w(Engine::Sqlite);
    w.open();
    SqlEditor *memo = w.form->ui.Memo1;
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QString("select column_%1 from some_table").arg(i, 4, 10, QChar('0'));
    memo->setPlainText(lines.join('\n'));
    // The view has to be scrolled to the end before cursorRect is asked, since the rectangle is
    // relative to the visible part and the pointer must lie on the last line.
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();

    // A character far past what 16 bits can count.
    QTextCursor target(memo->document());
    target.setPosition(memo->document()->lastBlock().position() + 7);
    QVERIFY(target.position() > 70000);
    const QPoint pointer = memo->cursorRect(target).center();

    // Any source moves the caret; only a list is accepted.
    bool accept = false;
    w.form->Memo1DragOver(w.form->ui.BtnRun, pointer, accept);
    QVERIFY(!accept);
    QCOMPARE(memo->textCursor().position(), target.position());

    // Takes the caret off the target and scrolls back to the end, so the same pointer still lies
    // over the same character and the second check can't pass on the old position.
    memo->moveCursor(QTextCursor::Start);
    memo->moveCursor(QTextCursor::End);
    w.form->Memo1DragOver(w.form->ui.LVLeftTableFields, pointer, accept);
    QVERIFY(accept);
    QCOMPARE(memo->textCursor().position(), target.position());
}

void TestJoin::failedOpenKeepsList()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.openWith("people", "orders");
    // The table goes away while the combo box still lists it, so choosing it passes chooseTable's
    // lookup and fails only when its fields are asked for.
    w.server.exec(w.alias, {"DROP TABLE people"});

    // Counting from here makes the check about the one box this choice adds.
    const qsizetype boxes = w.script.boxes.size();
    w.chooseTable(Side::Right, "people");
    // The failure comes back from the worker and is shown as the application shows an error.
    QCOMPARE(w.script.boxes.size(), boxes + 1);
    QCOMPARE(captions(w.form->ui.LVRightTableFields), QStringList({"id", "person_id", "total"}));
    QCOMPARE(captions(w.form->ui.LVLeftTableFields), QStringList({"alpha", "Beta", "id", "name", "Zeta"}));
    // The table component has already taken the new name but is left closed, while the list still
    // shows the fields of orders.
    QVERIFY(!w.form->ui.ffTable1->active());
    QCOMPARE(w.form->ui.ffTable1->tableName(), QString("people"));
}

void TestJoin::aliasChangeEmptiesBothSides()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    const QString other = w.server.createAlias("other", {"CREATE TABLE items (sku TEXT)"});
    w.openWith("people", "orders");
    // Fields are selected on both sides so that the change of alias has a selection to clear along
    // with the lists.
    w.select(Side::Left, {"id"});
    w.select(Side::Right, {"total"});

    w.chooseAlias(other);

    QCOMPARE(w.form->ui.LVLeftTableFields->count(), 0);
    QCOMPARE(w.form->ui.LVRightTableFields->count(), 0);
    QCOMPARE(w.form->ui.CBLeftTables->currentText(), QString());
    QCOMPARE(w.form->ui.CBRightTables->currentText(), QString());
    // The combo box holds just "items" from the new alias: the old names are gone, and the table
    // is listed but not chosen.
    QCOMPARE(w.form->ui.CBLeftTables->count(), 1);
}

// A table chosen on each side before either answer has come: each side gets its own table's
// fields, the one asked first too.
void TestJoin::crossingAnswersFillBothSides()
{
    QFETCH(Engine, engine);
    TESTENV_REQUIRE(engine);
    Window w(engine);
    w.open();
    w.chooseAlias(w.alias);
    // These are chooseTable's steps without its wait, so the second request goes out while the
    // first may still be unanswered. The single wait below covers both.
    w.combo(Side::Left)->setCurrentIndex(w.combo(Side::Left)->findText("people"));
    w.form->CBLeftTablesChange();
    w.combo(Side::Right)->setCurrentIndex(w.combo(Side::Right)->findText("orders"));
    w.form->CBRightTablesChange();
    QVERIFY(w.waitIdle());
    QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    QCOMPARE(captions(w.list(Side::Left)), QStringList({"alpha", "Beta", "id", "name", "Zeta"}));
    QCOMPARE(captions(w.list(Side::Right)), QStringList({"id", "person_id", "total"}));
}

// This main creates a QApplication, which widgets need. The moc file is included after it because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestJoin)
#include "tst_join.moc"
