// The SQL editor in the real window, driven with real keys on both engines: the run shortcuts,
// the statement at the caret, completion while typing, find and replace, the theme.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include "app/UntMain.h"
#include "assist/ui/CompletionPopup.h"
#include "assist/ui/EditorMarks.h"
#include "common/ui/EditorTheme.h"
#include "common/ui/FindBar.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "execution/ui/ParamGridView.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/SlowStatements.h"
#include "support/TestEnv.h"

using namespace talvane;
using DbEngine = testenv::Engine;

namespace {

const QStringList shopTables{
    "create table customers (id integer, name text, email text)",
    "create table orders (id integer, customer_id integer, total integer, idgroup integer)",
    "insert into customers values (1, 'Ann', 'ann@example.com')",
    "insert into customers values (2, 'Bob', 'bob@example.com')",
    "insert into customers values (3, 'Cy', 'cy@example.com')",
};

// The window shown and active on an alias with customers and orders, the catalogue read.
struct Window : testenv::ScriptedWindow {
    explicit Window(DbEngine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias("editor", shopTables);
        open();
        chooseAlias(alias);
        form->activateWindow();
    }
    bool ready() { return QTest::qWaitForWindowActive(form.get()); }
    SqlEditor *memo() const { return form->ui.Memo1; }

    // The text with the caret at '|', or the selection between '[' and ']'.
    void setText(QString text) const
    {
        const qsizetype caret = text.indexOf(u'|');
        const qsizetype from = text.indexOf(u'[');
        text.remove(u'|');
        text.remove(u'[');
        const qsizetype to = from >= 0 ? text.indexOf(u']') : -1;
        text.remove(u']');
        memo()->setPlainText(text);
        QTextCursor c = memo()->textCursor();
        if (from >= 0) {
            c.setPosition(int(from));
            c.setPosition(int(to), QTextCursor::KeepAnchor);
        } else {
            c.setPosition(int(caret >= 0 ? caret : text.size()));
        }
        memo()->setTextCursor(c);
    }
    void focus(QWidget *widget) const
    {
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
    }
    // Waits for the run a key started to end.
    void settle() { QVERIFY(waitIdle()); }

    QString firstCell() const
    {
        const QAbstractItemModel *m = form->ui.ffQuery1->model();
        return m->rowCount() > 0 ? m->data(m->index(0, 0)).toString() : QString();
    }

    QString alias;
};

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

Q_DECLARE_METATYPE(Key)

class TestEditor : public QObject {
    Q_OBJECT
private slots:
    // F5, F9 and Ctrl+Return run the whole text, from the editor or from the parameter table,
    // insert nothing, and in the editor still count as its key-down.
    void runShortcuts_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<Key>("key");
        QTest::addColumn<bool>("inEditor");
        const QList<std::pair<const char *, Key>> keys{{"F5", {Qt::Key_F5, Qt::NoModifier}},
                                                       {"F9", {Qt::Key_F9, Qt::NoModifier}},
                                                       {"Ctrl+Return", {Qt::Key_Return, Qt::ControlModifier}}};
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            for (const auto &[name, key] : keys) {
                for (const bool inEditor : {true, false}) {
                    QTest::addRow("%s %s in %s", qPrintable(testenv::engineName(engine)), name,
                                  inEditor ? "editor" : "parameter table")
                        << engine << key << inEditor;
                }
            }
        }
    }

    void runShortcuts()
    {
        QFETCH(DbEngine, engine);
        QFETCH(Key, key);
        QFETCH(bool, inEditor);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        // A selection does not narrow what these keys run.
        const QString text = QStringLiteral("select count(*)\nfrom customers");
        w.setText(QStringLiteral("select [count(*)]\nfrom customers"));
        QWidget *target = w.memo();
        if (!inEditor) {
            w.form->ui.PageControl2->setCurrentWidget(w.form->ui.TsParameters);
            target = w.form->ui.AdvGridParam;
        }
        w.focus(target);
        w.form->setModified(false);
        QTest::keyClick(target, key.key, key.modifiers);
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QVERIFY(w.form->ui.ffQuery1->active());
        QCOMPARE(w.firstCell(), QString("3"));
        QVERIFY(w.form->ui.BtnRun->text().startsWith("RUN  "));
        QCOMPARE(w.memo()->toPlainText(), text);
        QCOMPARE(w.form->isModified(), inEditor);
    }

    // Ctrl+Shift+Return and Shift+F5 run the selection, or the statement around the caret, with
    // ';' inside strings, comments and dollar quotes left alone; the source describes what ran.
    void runStatement_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("text"); // '|' the caret, '[' ']' a selection
        QTest::addColumn<Key>("key");
        QTest::addColumn<QString>("value");
        const Key ctrlShiftReturn{Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier};
        const Key shiftF5{Qt::Key_F5, Qt::ShiftModifier};
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(e), name) << engine;
            };
            row("second of three") << "select 'other' as n;\nselect 'tw|o' as n;\nselect 'other' as n"
                                   << ctrlShiftReturn << "two";
            row("Shift+F5") << "select 'other' as n;\nselect 'tw|o' as n;\nselect 'other' as n" << shiftF5 << "two";
            row("';' in a string") << "select 'other;' as n;\nselect 'x;|y' as n;\nselect ';other' as n"
                                   << ctrlShiftReturn << "x;y";
            row("';' in a line comment") << "select 'other' as n;\nselect 'two' as n -- not; here\n|;\nselect 'other'"
                                         << ctrlShiftReturn << "two";
            row("';' in a block comment")
                << "select 'other' as n; select /* ; */ 'two'| as n; select 'other' as n" << shiftF5 << "two";
            row("caret behind the line's ';'")
                << "select 'other' as n;\nselect 'two' as n;|\nselect 'other' as n" << ctrlShiftReturn << "two";
            row("selection") << "select 'other' as n; [select 'two' as n]" << ctrlShiftReturn << "two";
            row("selection inside a statement")
                << "select 'other' as n; [select 'two' as n] union all select 'other' as n" << shiftF5 << "two";
        }
        QTest::addRow("pg: ';' in a dollar quote")
            << DbEngine::Postgres << "select 'other' as n; select $$a;|b$$ as n; select $t$other;$t$ as n"
            << ctrlShiftReturn << "a;b";
        QTest::addRow("pg: ';' in a tagged dollar quote")
            << DbEngine::Postgres << "select 'other' as n; select $q$a;$$;|b$q$ as n; select 'other' as n"
            << ctrlShiftReturn << "a;$$;b";
    }

    void runStatement()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, text);
        QFETCH(Key, key);
        QFETCH(QString, value);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        w.setText(text);
        const QString before = w.memo()->toPlainText();
        w.focus(w.memo());
        QTest::keyClick(w.memo(), key.key, key.modifiers);
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.firstCell(), value);
        QCOMPARE(w.memo()->toPlainText(), before);
        const QString source = w.form->ui.MemoDelphiSource->toPlainText();
        QVERIFY2(!source.isEmpty() && !source.contains("other"), qPrintable(source));
    }

    // While a run is in flight every run key does nothing: the INSERT typed meanwhile never runs,
    // and the keys leave the text as it is.
    void keysWaitForTheRun_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void keysWaitForTheRun()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        w.setText(testenv::endlessSelect(engine));
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_F5);
        QVERIFY(w.form->isWorking());
        const QString insert = QStringLiteral("insert into customers values (9, 'Zed', 'z@example.com')");
        w.setText(insert);
        const QList<Key> keys{
            {Qt::Key_F5, Qt::NoModifier},          {Qt::Key_F9, Qt::NoModifier},
            {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_F5, Qt::ShiftModifier},       {Qt::Key_X, Qt::AltModifier}};
        for (const Key &key : keys)
            QTest::keyClick(w.memo(), key.key, key.modifiers);
        w.form->ui.BtnRun->click();
        QVERIFY(w.form->isWorking());
        QCOMPARE(w.memo()->toPlainText(), insert);
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle(10000));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        w.run(QStringLiteral("select count(*) from customers"));
        QCOMPARE(w.firstCell(), QString("3"));
    }

    // Alt+X runs every statement in turn: the grid shows the result of the last statement that
    // returned rows (read ahead as far as a plain run reads it), the log has a line for each
    // statement, and the text is left as it is.
    void script_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");       // the grid's first cell
        QTest::addColumn<int>("rows");           // and its rows
        QTest::addColumn<int>("steps");          // lines in the log, one for each statement
        QTest::addColumn<QStringList>("logEnd"); // its last lines
        const QString pets = QStringLiteral("create table pets (id integer, name text);\n"
                                            "-- three of them\n"
                                            "insert into pets values (1, 'Rex'), (2, 'Tom'), (3, 'Kit');\n");
        const QString counting = QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) select i from n");
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            QTest::addRow("%s: rows last", qPrintable(e))
                << engine << pets + QStringLiteral("select count(*) from pets;\n") << "3" << 1 << 3
                << QStringList{"CREATE TABLE: done", "INSERT: 3 rows", "SELECT: 1 row"};
            QTest::addRow("%s: rows, then an update", qPrintable(e))
                << engine << pets + QStringLiteral("select name from pets order by id;\nupdate pets set name = 'Max'")
                << "Rex" << 3 << 4
                << QStringList{"CREATE TABLE: done", "INSERT: 3 rows", "SELECT: 3 rows", "UPDATE: 3 rows"};
            QTest::addRow("%s: more rows than a batch, then a table", qPrintable(e))
                << engine << counting + QStringLiteral(";\ncreate table later (id integer);\n") << "1" << 2500 << 2
                << QStringList{"CREATE TABLE: done"};
        }
    }

    void script()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QFETCH(int, rows);
        QFETCH(int, steps);
        QFETCH(QStringList, logEnd);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        w.form->ui.LogStatements->appendLine(QStringLiteral("an earlier line"));
        w.setText(text);
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_X, Qt::AltModifier);
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.firstCell(), cell);
        QCOMPARE(w.form->ui.ffQuery1->model()->rowCount(), rows);
        const QStringList log = w.form->ui.LogStatements->lines();
        QCOMPARE(log.size(), steps);
        QCOMPARE(log.mid(log.size() - logEnd.size()), logEnd);
        QCOMPARE(w.memo()->toPlainText(), text);
    }

    // Run on a text of several statements runs them as Alt+X does; one statement, even with its
    // ';', runs as the text it is, with no line in the log.
    void runButtonOnSeveralStatements_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QStringList>("log");
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            QTest::addRow("%s: three statements", qPrintable(e))
                << engine
                << "create table pets (id integer);\ninsert into pets values (1), (2);\nselect count(*) from pets"
                << "2" << QStringList{"CREATE TABLE: done", "INSERT: 2 rows", "SELECT: 1 row"};
            QTest::addRow("%s: one statement and its ;", qPrintable(e)) << engine << "select 'x' || ';' ;\n-- done"
                                                                        << "x;" << QStringList{};
        }
    }

    void runButtonOnSeveralStatements()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QFETCH(QStringList, log);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(text);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.firstCell(), cell);
        QCOMPARE(w.form->ui.LogStatements->lines(), log);
        QCOMPARE(w.memo()->toPlainText(), text);
    }

    // The log under the grid is each run's own: a script's lines go with the next run or another
    // alias; a run's error is written there as well as in its box.
    void logIsEachRunsOwn()
    {
        Window w(DbEngine::Sqlite);
        w.run("create table pets (id integer);\ninsert into pets values (1)");
        QCOMPARE(w.form->ui.LogStatements->lines(), (QStringList{"CREATE TABLE: done", "INSERT: 1 row"}));
        w.run("select id from pets");
        QCOMPARE(w.form->ui.LogStatements->lines(), QStringList());
        w.run("select nosuch from pets");
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.form->ui.LogStatements->lines(), QStringList{w.script.boxes.first().text});
        w.run("select id from pets;\nselect nosuch from pets");
        QCOMPARE(w.script.boxes.size(), 2);
        QCOMPARE(w.form->ui.LogStatements->lines(),
                 QStringList{"SELECT: 1 row"} + w.script.boxes.last().text.split(u'\n'));
        w.chooseAlias(w.alias);
        QCOMPARE(w.form->ui.LogStatements->lines(), QStringList());
    }

    // The first statement that fails ends the script: its error shown as raised, the caret on the
    // engine's position or else at the statement's start, and nothing after it run.
    void scriptStopsAtError_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("failing"); // the third statement
        QTest::addColumn<QString>("message"); // part of the error box's text
        QTest::addColumn<QString>("caretAt"); // where the caret lands
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            QTest::addRow("%s: bad column", qPrintable(e)) << engine << "insert into pets values (nosuch)"
                                                           << "nosuch"
                                                           << "nosuch";
            QTest::addRow("%s: duplicate key", qPrintable(e))
                << engine << "INSERT into pets values (1)"
                << (engine == DbEngine::Sqlite ? "UNIQUE constraint failed" : "duplicate key") << "INSERT";
        }
    }

    void scriptStopsAtError()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QString, caretAt);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        const QString text = QStringLiteral("create table pets (id integer primary key);\n"
                                            "insert into pets values (1);\n")
                             + failing
                             + QStringLiteral(";\ninsert into pets values (2);\ncreate table later (id integer)");
        w.setText(text);
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_X, Qt::AltModifier);
        w.settle();
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.script.boxes.first().text.contains(message), qPrintable(w.boxTexts()));
        // Which statement failed, and none of the script after it.
        QVERIFY2(w.script.boxes.first().text.endsWith("\n\nStatement: " + failing), qPrintable(w.boxTexts()));
        QCOMPARE(w.memo()->textCursor().position(), int(text.indexOf(caretAt)));
        // The error goes into the log too, after the lines of the statements that ran.
        QCOMPARE(w.form->ui.LogStatements->lines().join('\n'),
                 "CREATE TABLE: done\nINSERT: 1 row\n" + w.script.boxes.first().text);

        w.run(QStringLiteral("select count(*) from pets"));
        QCOMPARE(w.firstCell(), QString("1"));
        w.run(engine == DbEngine::Sqlite ? QStringLiteral("select count(*) from sqlite_master where name = 'later'")
                                         : QStringLiteral("select count(*) from pg_tables where tablename = 'later'"));
        QCOMPARE(w.firstCell(), QString("0"));
        QCOMPARE(w.script.boxes.size(), 1);
    }

    // A caret where no statement holds code runs nothing.
    void runStatementOnNothing()
    {
        Window w(DbEngine::Sqlite);
        QVERIFY(w.ready());
        w.setText(QStringLiteral("select 1;\n\n|\n-- only a comment\n;"));
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        w.settle();
        QVERIFY(w.script.boxes.isEmpty());
        QVERIFY(!w.form->ui.ffQuery1->active());
        QCOMPARE(w.form->ui.BtnRun->text(), QString("Run"));
    }

    // After the error box of a failed run the caret stands on the bad name, which is underlined
    // until the next edit: through the placeholders and from the statement back to the text.
    void errorCaret_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Key>("key");
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString e = testenv::engineName(engine);
            QTest::addRow("%s: whole text", qPrintable(e))
                << engine << "|select id, nosuch from customers" << Key{Qt::Key_F5, Qt::NoModifier};
            QTest::addRow("%s: second statement, after parameters", qPrintable(e))
                << engine << "select 1 as a;\nselect :customer_limit as a, nosuch from cust|omers;\nselect 3"
                << Key{Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier};
        }
    }

    void errorCaret()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, text);
        QFETCH(Key, key);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        ParamGrid &grid = w.form->paramGrid();
        grid.setRows(2);
        grid.setCell(0, 1, QStringLiteral("customer_limit"));
        grid.setCell(1, 1, QStringLiteral("Integer"));
        grid.setCell(2, 1, QStringLiteral("7"));
        w.setText(text);
        w.focus(w.memo());
        QTest::keyClick(w.memo(), key.key, key.modifiers);
        w.settle();
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.script.boxes.first().text.contains("nosuch"), qPrintable(w.boxTexts()));
        const QString plain = w.memo()->toPlainText();
        QCOMPARE(w.memo()->textCursor().position(), int(plain.indexOf("nosuch")));
        EditorMarks *marks = EditorMarks::of(w.memo());
        QVERIFY(marks->hasErrorMark());
        QTest::keyClick(w.memo(), Qt::Key_X);
        QVERIFY(!marks->hasErrorMark());
    }

    // An error without a position (here: no such alias) moves nothing.
    void errorWithoutPosition()
    {
        Window w(DbEngine::Sqlite);
        QVERIFY(w.ready());
        w.form->ui.CBAlias->setEditText(QStringLiteral("no such alias"));
        w.setText(QStringLiteral("select id, nosuch from cu|stomers"));
        const int caret = w.memo()->textCursor().position();
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_F5);
        w.settle();
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.memo()->textCursor().position(), caret);
        QVERIFY(!EditorMarks::of(w.memo())->hasErrorMark());
    }

    // Completion while typing, from the catalogue of the alias: the fields of an aliased table
    // after "c.", tables after two letters; the choice goes in without the clipboard.
    void completion_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void completion()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QVERIFY(w.ready());
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        w.setText(QStringLiteral("select |\nfrom customers c"));
        w.focus(w.memo());
        auto *popup = w.form->findChild<CompletionPopup *>();
        QVERIFY(popup);
        QTest::keyClicks(w.memo(), QStringLiteral("c."));
        QVERIFY(popup->isOpen());
        QStringList shown;
        for (const CompletionItem &item : popup->items())
            shown << item.text;
        QCOMPARE(shown, (QStringList{"id", "name", "email"}));
        QTest::keyClick(w.memo(), Qt::Key_N);
        QTest::keyClick(w.memo(), Qt::Key_Return);
        QVERIFY(!popup->isOpen());
        QCOMPARE(w.memo()->toPlainText(), QString("select c.name\nfrom customers c"));

        QTest::keyClicks(w.memo(), QStringLiteral(", (select 1 from or"));
        QVERIFY(popup->isOpen());
        QCOMPARE(popup->items().value(0).text, QString("orders"));
        QTest::keyClick(w.memo(), Qt::Key_Tab);
        QCOMPARE(w.memo()->toPlainText(), QString("select c.name, (select 1 from orders\nfrom customers c"));
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
        QTest::keyClick(w.memo(), Qt::Key_Escape);
        QVERIFY(w.form->isModified());

        // Enter on a choice the typed name already is breaks the line; lines never merge.
        w.setText(QStringLiteral("select o.|\nfrom orders o"));
        QTest::keyClicks(w.memo(), QStringLiteral("id"));
        QVERIFY(popup->isOpen());
        QCOMPARE(popup->items().value(0).text, QString("id"));
        QVERIFY(popup->items().size() > 1);
        QTest::keyClick(w.memo(), Qt::Key_Return);
        QVERIFY(!popup->isOpen());
        QTest::keyClicks(w.memo(), QStringLiteral("x"));
        QCOMPARE(w.memo()->toPlainText(), QString("select o.id\nx\nfrom orders o"));
    }

    // Ctrl+F and Ctrl+H in the window's editor; replace all is one undo step.
    void findAndReplace()
    {
        Window w(DbEngine::Sqlite);
        QVERIFY(w.ready());
        w.setText(QStringLiteral("select name from customers;\n|select count(*) from customers"));
        FindBar *bar = w.form->ui.FindBar1;
        QVERIFY(!bar->isVisible());
        w.focus(w.memo());
        QTest::keyClick(w.memo(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        auto *find = bar->findChild<QLineEdit *>("EdFind");
        auto *replace = bar->findChild<QLineEdit *>("EdReplace");
        QVERIFY(find->hasFocus());
        QVERIFY(!replace->isVisible());
        QTest::keyClicks(find, QStringLiteral("customers"));
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(w.memo()->textCursor().selectedText(), QString("customers"));
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(w.memo()->hasFocus());

        QTest::keyClick(w.memo(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(replace->isVisible());
        replace->setText(QStringLiteral("clients"));
        QTest::mouseClick(bar->findChild<QPushButton *>("BtnReplaceAll"), Qt::LeftButton);
        QCOMPARE(w.memo()->toPlainText(), QString("select name from clients;\nselect count(*) from clients"));
        w.memo()->setFocus();
        QTest::keyClick(w.memo(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.memo()->toPlainText(), QString("select name from customers;\nselect count(*) from customers"));
    }

    // The described blue on white with a light palette; on a dark window palette a dark editor
    // whose colours keep their contrast, the Run caption included, and back again.
    void theme()
    {
        Window w(DbEngine::Sqlite);
        QVERIFY(w.ready());
        const auto base = [&] { return w.memo()->palette().color(QPalette::Base); };
        const auto text = [&] { return w.memo()->palette().color(QPalette::Text); };
        const auto caption = [&] { return w.form->ui.BtnRun->palette().color(QPalette::ButtonText); };
        QCOMPARE(text(), QColor(Qt::blue));
        QCOMPARE(base(), QColor(Qt::white));
        QCOMPARE(caption(), QColor(0x80, 0x00, 0x80));

        w.form->setPalette(testenv::darkPalette());
        QCOMPARE(base(), EditorTheme::darkTheme().background);
        QVERIFY(contrastRatio(text(), base()) >= 4.5);
        QVERIFY(contrastRatio(caption(), w.form->ui.BtnRun->palette().color(QPalette::Button)) >= 4.5);

        w.form->setPalette(QPalette());
        QCOMPARE(text(), QColor(Qt::blue));
        QCOMPARE(base(), QColor(Qt::white));
        QCOMPARE(caption(), QColor(0x80, 0x00, 0x80));
    }

    // Every text the window shows reads at 4.5:1 or more against what it is drawn on, on a light
    // and on a dark palette: labels, buttons, boxes and their placeholders, lists, the pages.
    void everyTextReadsOnBothPalettes()
    {
        Window w(DbEngine::Sqlite);
        QVERIFY(w.ready());
        w.run("select 1");
        const QPalette original = QApplication::palette();
        for (const bool dark : {false, true}) {
            w.form->setPalette(dark ? testenv::darkPalette() : QPalette());
            QApplication::processEvents();
            QStringList faint;
            const auto check = [&](QWidget *widget, QPalette::ColorRole fg, QPalette::ColorRole bg) {
                const QPalette p = widget->palette();
                const double ratio = contrastRatio(p.color(QPalette::Active, fg), p.color(QPalette::Active, bg));
                if (ratio < 4.5)
                    faint << QString("%1 (%2): %3")
                                 .arg(widget->objectName(), widget->metaObject()->className())
                                 .arg(ratio);
            };
            for (QWidget *widget : w.form->findChildren<QWidget *>()) {
                if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
                    check(edit, QPalette::Text, QPalette::Base);
                    if (!edit->placeholderText().isEmpty())
                        check(edit, QPalette::PlaceholderText, QPalette::Base);
                } else if (qobject_cast<QAbstractScrollArea *>(widget)) {
                    check(widget, QPalette::Text, QPalette::Base);
                } else if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)) {
                    check(widget, QPalette::ButtonText, QPalette::Button);
                } else if (qobject_cast<QLabel *>(widget) || qobject_cast<QGroupBox *>(widget)
                           || qobject_cast<QTabBar *>(widget)) {
                    check(widget, QPalette::WindowText, QPalette::Window);
                }
            }
            // Tooltips are drawn with the application's palette, not the window's.
            QApplication::setPalette(dark ? testenv::darkPalette() : original);
            QToolTip::showText(w.memo()->mapToGlobal(QPoint(5, 5)), w.memo()->toolTip(), w.memo());
            QWidget *tip = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->inherits("QTipLabel") && top->isVisible())
                    tip = top;
            }
            QVERIFY(tip);
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                const QPalette p = tip->palette();
                const double ratio =
                    contrastRatio(p.color(group, QPalette::ToolTipText), p.color(group, QPalette::ToolTipBase));
                if (ratio < 4.5)
                    faint << QString("tooltip: %1").arg(ratio);
            }
            QToolTip::hideText();
            QVERIFY2(faint.isEmpty(), qPrintable((dark ? "dark: " : "light: ") + faint.join(", ")));
        }
        QApplication::setPalette(original);
    }
};

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
