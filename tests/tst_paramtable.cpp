/*
 * Drives the parameter table of the main window the way a user does, through its buttons, cell
 * editors and keys, and checks what ends up in the table. Most tests fill the table and the SQL
 * editor, trigger a command, then read the rows back as GridRow values and compare. Window holds
 * the form and a script that answers its dialogs, so an unexpected message shows up as an entry in
 * script.boxes. Where a statement could touch data, the database is read through a separate
 * connection, independent of the program's own client.
 */
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "execution/ui/ParamGridView.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;

namespace {

// One data row of the table: name, type, value and its used mark.
struct GridRow {
    // The default values let the tests write short rows: {"Temp"} has an empty type and value and
    // mark 0.
    QString name = {};
    QString type = {};
    QString value = {};
    int mark = 0;
    bool operator==(const GridRow &) const = default;
};

// QCOMPARE finds this overload through the argument's namespace and prints a differing row as,
// say, {Temp|Integer|5|0}. Qt Test frees the returned buffer.
char *toString(const GridRow &r)
{
    return QTest::toString(QString("{%1|%2|%3|%4}").arg(r.name, r.type, r.value).arg(r.mark));
}

using Rows = QList<GridRow>;

// A window over a program folder of its own; every dialog answered by the script.
struct Window : testenv::ScriptedWindow {
    explicit Window(testenv::Engine engine = testenv::Engine::Sqlite) : ScriptedWindow(engine) { create(); }
    ParamGrid &grid() const { return form->paramGrid(); }
    void setRows(const Rows &rows) const
    {
        // Row 0 of the grid is the header, so data row i goes to i + 1 and the count is one more
        // than the list. The size is set first so that the cells exist when they are written.
        grid().setRows(1 + int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            grid().setCell(0, i + 1, rows[i].name);
            grid().setCell(1, i + 1, rows[i].type);
            grid().setCell(2, i + 1, rows[i].value);
            grid().setMark(i + 1, rows[i].mark);
        }
    }
    Rows rows() const
    {
        Rows out;
        for (int r = 1; r < grid().rows(); ++r)
            out.append({grid().cell(0, r), grid().cell(1, r), grid().cell(2, r), grid().mark(r)});
        return out;
    }
};

// A value read outside the program's own client.
QVariant scalar(const testenv::TestServer &server, const QString &alias, const QString &sql)
{
    // Qt keeps connections in a registry by name, so a fresh UUID stops two calls from replacing
    // each other's connection.
    const QString name = "tst-paramtable-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariant result;
    {
        // The inner block ends the life of the database and query objects before removeDatabase is
        // called; Qt warns about a connection still in use otherwise.
        QSqlDatabase db;
        // An SQLite alias is a file in the server's alias folder, while on PostgreSQL the alias is
        // the database name itself.
        if (server.engine() == testenv::Engine::Sqlite) {
            db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(server.aliasFolder() + '/' + alias + ".db");
        } else {
            db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName(testenv::pgHost());
            db.setPort(testenv::pgPort());
            db.setUserName(testenv::pgSuperUser());
            db.setDatabaseName(alias);
        }
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Stays an invalid QVariant when opening or the query fails. Its toInt() is 0, so a caller
    // expecting 1 fails instead of passing by accident.
    return result;
}

} // namespace

// Needed so that Rows can be stored in a test column and fetched again, since the list type gets
// its metatype from its element. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(GridRow)

class TestParamTable : public QObject {
    Q_OBJECT
private slots:
    void newWindow()
    {
        Window w;
        // Rows{{}} is one blank row, whereas Rows{} means that the header stands alone. A new
        // window starts with the blank row.
        QCOMPARE(w.rows(), (Rows{{}}));
        QCOMPARE(w.grid().comboItems(), ParamGrid::typeNames());
        auto *view = w.form->ui.AdvGridParam;
        // The view's model counts data rows and serves the header through headerData, while
        // grid().rows() includes the header. One blank row is therefore 1 here and 2 there.
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Type"));
        QCOMPARE(view->model()->headerData(2, Qt::Horizontal).toString(), QString("Value"));
        QCOMPARE(view->columnWidth(0), 100);
        QCOMPARE(view->columnWidth(1), 147);
        QCOMPARE(view->columnWidth(2), 116);
        QCOMPARE(view->rowHeight(0), 21);
        QVERIFY(!w.form->isModified());
    }

    // Refresh and "Delete unused param" driven by their buttons.
    void commands_data()
    {
        QTest::addColumn<Rows>("before");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("button");
        QTest::addColumn<Rows>("after");

        // clang-format off
        QTest::newRow("first refresh") << Rows{{}} << "select * From Tipulim where DFrom>:Temp" << "BtnRefresh"
                                       << Rows{{"Temp"}};
        QTest::newRow("name at the end of an inner line")
            << Rows{{}} << "select * From Tipulim where DFrom>:Temp\norder by 1" << "BtnRefresh" << Rows{{"Temp"}};
        QTest::newRow("duplicates: one row") << Rows{{}} << "where a=:p or b=:p" << "BtnRefresh" << Rows{{"p"}};
        QTest::newRow("names differing in case: two rows")
            << Rows{{}} << "where a=:Id or b=:ID" << "BtnRefresh" << Rows{{"Id"}, {"ID"}};
        // The existing b keeps its place, type and value. Then a and c are appended in the order
        // they first occur, and the second :a adds nothing.
        QTest::newRow("appended after existing rows in first-occurrence order")
            << Rows{{"b", "Integer", "1"}} << ":a :b :c :a" << "BtnRefresh"
            << Rows{{"b", "Integer", "1"}, {"a"}, {"c"}};
        QTest::newRow("no parameters: blank rows go, header alone")
            << Rows{{}, {" \t"}, {"\r\n"}} << "select 1" << "BtnRefresh" << Rows{};
        QTest::newRow("removed parameter keeps its row")
            << Rows{{"Temp", "Integer", "5"}} << "select 1" << "BtnRefresh" << Rows{{"Temp", "Integer", "5"}};
        // Unlike a plain blank, the no-break space does not end a name, and a row holding it is
        // not treated as blank.
        QTest::newRow("no-break space belongs to the name")
            << Rows{{}} << "where a=:Mr\u00a0Smith" << "BtnRefresh" << Rows{{"Mr\u00a0Smith"}};
        QTest::newRow("U+2028 belongs to the name") << Rows{{}} << "where a=:a\u2028b" << "BtnRefresh"
                                                     << Rows{{"a\u2028b"}};
        // The scanner returns a single blank as the name here. Refresh drops rows with blank
        // names, so no trace of it remains.
        QTest::newRow("blank name appended and removed again") << Rows{{"x"}} << "where a=:  b" << "BtnRefresh"
                                                               << Rows{{"x"}};
        QTest::newRow("a mark survives refresh") << Rows{{"a", "", "", 1}} << ":b" << "BtnRefresh"
                                                 << Rows{{"a", "", "", 1}, {"b"}};
        // Rows whose name is in the text get mark 1 and stay with type and value; Old and the
        // blank row are removed.
        QTest::newRow("delete unused keeps used rows only")
            << Rows{{"Temp", "Date", "1/1/2001"}, {"Old", "Integer", "2"}, {}} << "where d>:Temp" << "BtnDeleteunUsedParam"
            << Rows{{"Temp", "Date", "1/1/2001", 1}};
        QTest::newRow("delete unused adds no row") << Rows{{"a"}} << ":a :b" << "BtnDeleteunUsedParam"
                                                   << Rows{{"a", "", "", 1}};
        // Upper and lower case count as different here, in contrast to ParamList::byName, which
        // would find id for ID.
        QTest::newRow("delete unused compares case") << Rows{{"id"}} << ":ID" << "BtnDeleteunUsedParam" << Rows{};
        // A mark from an earlier run protects a row although the text has no parameters, and even
        // a blank name does not change that. The unmarked x goes.
        QTest::newRow("marked rows stay, even blank")
            << Rows{{"", "", "", 1}, {"x"}, {"y", "", "", 1}} << "select 1" << "BtnDeleteunUsedParam"
            << Rows{{"", "", "", 1}, {"y", "", "", 1}};
        // clang-format on
    }

    void commands()
    {
        QFETCH(Rows, before);
        QFETCH(QString, sql);
        QFETCH(QString, button);
        QFETCH(Rows, after);
        Window w;
        w.setRows(before);
        w.form->ui.Memo1->setPlainText(sql);
        // Filling the table and the editor may mark the document as modified. Resetting the flag
        // just before the click makes the later check speak for the command alone.
        w.form->setModified(false);
        w.form->findChild<QPushButton *>(button)->click();
        QCOMPARE(w.rows(), after);
        QVERIFY(!w.form->isModified());
        QVERIFY(w.script.boxes.isEmpty());
        QVERIFY(!w.form->ui.ffQuery1->active());
        // The view has to follow the grid after rows were added or removed; its row count equals
        // the data rows without the header.
        QCOMPARE(w.form->ui.AdvGridParam->model()->rowCount(), int(after.size()));
        QCOMPARE(w.form->ui.AdvGridParam->model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
    }

    // Only "Delete unused param" removes a row whose parameter left the text, and its mark keeps
    // it afterwards.
    void markSurvives()
    {
        Window w;
        w.form->ui.Memo1->setPlainText("select * From Tipulim where DFrom>:Temp");
        w.form->ui.BtnRefresh->click();
        w.grid().setCell(1, 1, "Integer");
        w.form->ui.BtnDeleteunUsedParam->click();
        // The 1 was set by the delete command because Temp was in the text at that moment. Refresh
        // alone leaves the mark at 0.
        QCOMPARE(w.rows(), (Rows{{"Temp", "Integer", "", 1}}));

        w.form->ui.Memo1->setPlainText("select * From Tipulim where a=:Other");
        w.form->ui.BtnRefresh->click();
        QCOMPARE(w.rows(), (Rows{{"Temp", "Integer", "", 1}, {"Other"}}));
        // Temp is no longer in the text but survives through its old mark, and Other now gets one
        // as well. That is why both rows also outlive the next text, which has no parameters.
        w.form->ui.BtnDeleteunUsedParam->click();
        QCOMPARE(w.rows(), (Rows{{"Temp", "Integer", "", 1}, {"Other", "", "", 1}}));
        w.form->ui.Memo1->setPlainText("select 1");
        w.form->ui.BtnDeleteunUsedParam->click();
        QCOMPARE(w.rows(), (Rows{{"Temp", "Integer", "", 1}, {"Other", "", "", 1}}));
    }

    void clearParamGridKeepsTheLastRow_data()
    {
        QTest::addColumn<Rows>("before");
        QTest::addColumn<Rows>("after");
        // The surviving row is e, the last one. It loses its name but keeps type, value and mark,
        // while the mark on c does not save that row.
        QTest::newRow("five rows: the last one stays, nameless")
            << Rows{{"a", "Integer", "1"}, {"b"}, {"c", "", "", 1}, {"d"}, {"e", "Date", "2/2/2002", 1}}
            << Rows{{"", "Date", "2/2/2002", 1}};
        QTest::newRow("one typed row") << Rows{{"Temp", "Integer", "5"}} << Rows{{"", "Integer", "5"}};
        QTest::newRow("header alone") << Rows{} << Rows{};
    }

    void clearParamGridKeepsTheLastRow()
    {
        QFETCH(Rows, before);
        QFETCH(Rows, after);
        Window w;
        w.setRows(before);
        w.form->ClearParamGrid();
        QCOMPARE(w.rows(), after);
    }

    // The editor for a cell comes from the window's handler, which marks the document modified.
    void cellEditors()
    {
        Window w;
        // The second row holds a type that is not in the list, for the case further down where the
        // drop-down has no matching entry.
        w.setRows({{"Temp", "Date", "1/1/2001"}, {"Other", "bogus", ""}});
        auto *view = w.form->ui.AdvGridParam;
        view->show();

        // Qt prints this warning when it refuses to edit a cell. The expectation has to be
        // registered before the call, and the test fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        view->edit(view->viewIndex(0, 1)); // the name column is fixed
        QVERIFY(!view->findChild<QLineEdit *>("ParamValueEditor"));
        QVERIFY(!view->findChild<QComboBox *>("ParamTypeEditor"));
        QVERIFY(!w.form->isModified());

        view->edit(view->viewIndex(1, 1));
        QVERIFY(w.form->isModified());
        auto *combo = view->findChild<QComboBox *>("ParamTypeEditor");
        QVERIFY(combo);
        QVERIFY(!combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, ParamGrid::typeNames());
        QCOMPARE(combo->currentText(), QString("Date"));
        combo->setCurrentIndex(2);
        // Setting the index from code does not emit activated, which a real choice by the user
        // would, so the signal is sent by hand. Index 2 is Double in the type list.
        emit combo->activated(2);
        // The editor goes away through the event loop and may still exist right after the signal,
        // hence the retrying check.
        QTRY_VERIFY(!view->findChild<QComboBox *>("ParamTypeEditor"));
        QCOMPARE(w.grid().cell(1, 1), QString("Double"));

        // Opened and closed without a choice: the cell keeps its text.
        w.form->setModified(false);
        view->edit(view->viewIndex(1, 2));
        QVERIFY(w.form->isModified());
        combo = view->findChild<QComboBox *>("ParamTypeEditor");
        QVERIFY(combo);
        // The text "bogus" matches no entry, so nothing is selected. Escape must then leave the
        // cell as it was and not write an empty or first type over it.
        QCOMPARE(combo->currentIndex(), -1);
        QTest::keyClick(combo, Qt::Key_Escape);
        QTRY_VERIFY(!view->findChild<QComboBox *>("ParamTypeEditor"));
        QCOMPARE(w.grid().cell(1, 2), QString("bogus"));

        w.form->setModified(false);
        view->edit(view->viewIndex(2, 1));
        QVERIFY(w.form->isModified());
        auto *edit = view->findChild<QLineEdit *>("ParamValueEditor");
        QVERIFY(edit);
        QCOMPARE(edit->text(), QString("1/1/2001"));
        // The text goes into the cell as typed, decimal comma included, though the row's type is
        // Date: leaving the editor neither converts nor checks it.
        edit->setText("3,5");
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(!view->findChild<QLineEdit *>("ParamValueEditor"));
        QCOMPARE(w.grid().cell(2, 1), QString("3,5"));
    }

    void handlerChoosesEditor()
    {
        Window w;
        // For columns 1 and 2 the proposal is the opposite of the expected editor, so a handler
        // that did nothing would fail. Column 3 lies beyond the table's columns and keeps its
        // proposal, yet the document is still marked as modified.
        for (const auto &[col, proposed, chosen] :
             {std::tuple{1, CellEditor::Text, CellEditor::DropDownList},
              std::tuple{2, CellEditor::DropDownList, CellEditor::Text},
              std::tuple{3, CellEditor::DropDownList, CellEditor::DropDownList}}) {
            w.form->setModified(false);
            CellEditor editor = proposed;
            w.form->AdvGridParamGetEditorType(col, 1, editor);
            QCOMPARE(editor, chosen);
            QVERIFY(w.form->isModified());
        }
    }

    // Listing the parameters never runs the statement: the query stays closed with the alias and
    // the text assigned, and the data is untouched.
    void refreshDoesNotRunTheStatement_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void refreshDoesNotRunTheStatement()
    {
        QFETCH(testenv::Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString alias =
            w.server.createAlias("refresh", {"create table t (id integer)", "insert into t values (1)"});
        w.form->ui.CBAlias->setEditText(alias);
        // With keep unset the condition is true for the one row in the table, so running the
        // statement by mistake would empty it and the count below would be 0.
        w.form->ui.Memo1->setPlainText("delete from t where coalesce(:keep, 0) = 0");
        w.form->ui.BtnRefresh->click();
        w.form->ui.BtnDeleteunUsedParam->click();
        QCOMPARE(w.rows(), (Rows{{"keep", "", "", 1}}));
        QCOMPARE(scalar(w.server, alias, "select count(*) from t").toInt(), 1);
        QVERIFY(!w.form->ui.ffQuery1->active());
        QCOMPARE(w.form->ui.ffQuery1->databaseName(), alias);
        // The query receives the text with a line break at its end, which the editor's text did
        // not have.
        QCOMPARE(w.form->ui.ffQuery1->sql(), QString("delete from t where coalesce(:keep, 0) = 0\n"));
        QVERIFY(w.script.boxes.isEmpty());
    }

    // A value typed into a cell and not confirmed with Enter is what the next reader of the table
    // gets: the run binds it and writes it into the source, Save writes it, Refresh keeps it.
    void typedValueIsCommitted_data()
    {
        QTest::addColumn<testenv::Engine>("engine");
        QTest::addColumn<QString>("action");
        // Three ways to run on two engines make six rows, since a run binds the value through the
        // engine's own driver. The four actions below do not run the statement and use SQLite
        // alone.
        for (const testenv::Engine e : {testenv::Engine::Sqlite, testenv::Engine::Postgres})
            for (const char *action : {"Run button", "F5", "Alt+X"})
                QTest::newRow(qPrintable(testenv::engineName(e) + " " + action)) << e << QString(action);
        for (const char *action : {"Save", "Refresh", "Delete unused param", "Save on close"})
            QTest::newRow(action) << testenv::Engine::Sqlite << QString(action);
    }

    void typedValueIsCommitted()
    {
        QFETCH(testenv::Engine, engine);
        QFETCH(QString, action);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString alias = w.server.createAlias(
            "typed", {"create table t (id integer)", "insert into t values (1)", "insert into t values (27)"});
        w.form->ui.CBAlias->setEditText(alias);
        // Both 1 and 27 exist as ids, so the query returns one row with the old value as well as
        // the new one. Only the id in the result tells which was bound.
        w.form->ui.Memo1->setPlainText("select id from t where id = :i");
        w.setRows({{"i", "Integer", "1"}});
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        w.form->ui.PageControl2->setCurrentWidget(w.form->ui.TsParameters);
        auto *view = w.form->ui.AdvGridParam;
        view->setFocus();
        view->setCurrentIndex(view->viewIndex(2, 1));
        view->edit(view->viewIndex(2, 1));
        auto *edit = view->findChild<QLineEdit *>("ParamValueEditor");
        QVERIFY(edit);
        // Selecting the old text makes the typed 27 replace the 1 instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, "27");
        QCOMPARE(w.grid().cell(2, 1), QString("1")); // not confirmed yet

        QTemporaryDir dir;
        const QString document = dir.filePath("typed");
        if (action == "Run button") {
            QTest::mouseClick(w.form->ui.BtnRun, Qt::LeftButton);
        } else if (action == "F5") {
            // The key goes to the open editor, so focus does not leave the cell and the shortcut
            // has to work from there with the value still unconfirmed.
            QTest::keyClick(edit, Qt::Key_F5);
        } else if (action == "Alt+X") {
            QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);
        } else if (action == "Save") {
            w.saveFile(*w.form, document);
        } else if (action == "Refresh") {
            // click() does not move the focus to the button, so the editor is not closed by losing
            // focus; the command itself must take over the typed value.
            w.form->ui.BtnRefresh->click();
        } else if (action == "Delete unused param") {
            w.form->ui.BtnDeleteunUsedParam->click();
        } else if (action == "Save on close") {
            // The answer is queued first because the save question comes up while close() is still
            // running.
            w.script.saveAnswers << std::optional<QString>(document);
            QVERIFY(w.form->close());
        }
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QTRY_VERIFY(!view->findChild<QLineEdit *>("ParamValueEditor"));
        // "De" matches the delete action alone, the one that marks the row as used.
        QCOMPARE(w.rows(), (Rows{{"i", "Integer", "27", action.startsWith("De") ? 1 : 0}}));

        // Covers both "Save" and "Save on close". The table goes to a .csv next to the document,
        // with a header line and CRLF line ends, and without the mark.
        if (action.startsWith("Save")) {
            QFile csv(document + ".csv");
            QVERIFY(csv.open(QIODevice::ReadOnly));
            QCOMPARE(csv.readAll(), QByteArray("Name,Type,Value\r\ni,Integer,27\r\n"));
        } else if (!action.startsWith("Re") && !action.startsWith("De")) {
            // What remains are the three run actions. The result must be the row with id 27, and
            // the generated source must assign the same number, unquoted because the type is
            // Integer.
            ResultModel *rows = w.form->ui.ffQuery1->model();
            QCOMPARE(rows->rowCount(), 1);
            QCOMPARE(rows->data(rows->index(0, 0)).toInt(), 27);
            QVERIFY2(w.form->ui.MemoDelphiSource->toPlainText().contains("ParamByName('i').asInteger:=27;"),
                     qPrintable(w.form->ui.MemoDelphiSource->toPlainText()));
        }
    }
};

// The tests create real widgets and send them keys and clicks, so a full QApplication is needed
// here.
QTEST_MAIN(TestParamTable)
#include "tst_paramtable.moc"
