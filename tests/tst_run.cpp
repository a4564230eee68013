/*
 * Drives the Run button of the main window against real databases and checks what a run leaves
 * behind: result rows, button caption, error boxes and generated Delphi source. A test builds a
 * Window, which creates an alias with the items table, fills the parameter grid with setRows, runs
 * SQL and reads the outcome back through ids, caption and source. Slots ending in _data supply the
 * rows that the slot of the same name fetches. The default locale is state shared by the whole
 * run, so a test that changes it, or the time zone, has to put it back. bindState alone skips the
 * window and binds grid rows to a Query directly.
 */
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <ctime>
#include <memory>
#include <utility>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"
#include "execution/Binding.h"
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;
using DbEngine = testenv::Engine;

namespace {

using Rows = QList<QStringList>; // name, type, value

// Price, date and timestamp rise with id, and the expected id lists depend on these exact values.
// Row 3 holds an apostrophe so that quoting is exercised in SQL, in parameters and in the
// generated source.
const QStringList itemsTable{
    "create table items (id integer, price real, name text, d date, t time, ts timestamp)",
    "insert into items values (1, 1.5, 'one', '2001-12-31', '10:30:00', '2001-12-31 10:30:00')",
    "insert into items values (2, 2.25, 'two', '2002-01-15', '08:00:00', '2002-01-15 08:00:00')",
    "insert into items values (3, 3.0, 'It''s', '2003-06-01', '23:59:59', '2003-06-01 23:59:59')",
};

// The window on an alias holding the items table, every dialog answered by the script.
struct Window : testenv::ScriptedWindow {
    // The alias is created before the form because its returned name is what goes into the combo
    // box. It stays there for later runs until a test overwrites the text.
    explicit Window(DbEngine engine) : ScriptedWindow(engine)
    {
        alias = server.createAlias("run", itemsTable);
        create().ui.CBAlias->setEditText(alias);
    }
    // Replaces the grid's whole content. Grid row 0 is not data, so n entries need n + 1 grid
    // rows: two entries give setRows(3) and fill rows 1 and 2. An empty list leaves row 0 alone.
    void setRows(const Rows &rows) const
    {
        ParamGrid &g = form->paramGrid();
        g.setRows(1 + int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 3; ++c)
                g.setCell(c, r + 1, rows[r].value(c));
    }
    // Reads column 0 of the result, so a query checked this way must select id first. The list
    // keeps the order of the result rows and is empty when there are none; a cell that is not a
    // number counts as 0.
    QList<int> ids() const
    {
        QList<int> out;
        ResultModel *m = form->ui.ffQuery1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->data(m->index(r, 0)).toInt());
        return out;
    }
    QString caption() const { return form->ui.BtnRun->text(); }
    // toPlainText turns no-break spaces into ordinary ones and U+2028 into a line break, so this
    // suits only text without such characters; exactText reads the memo another way.
    QString source() const { return form->ui.MemoDelphiSource->toPlainText(); }

    // The name as the server returned it. Tests need it to build the expected source and to run
    // setup statements on the same database.
    QString alias;
};

// The caption after a successful run, two spaces before the time. A failed run leaves the same
// prefix with nothing after it, which this pattern rejects.
const QRegularExpression timedCaption(QStringLiteral("^RUN  \\d\\d:\\d\\d:\\d\\d$"));

} // namespace

class TestRun : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. Cell texts such as "1,25" and "31.12.01" in the data
    // tables are readable only under this locale.
    void initTestCase()
    {
        // Decimal comma, day.month.year, 24-hour "HH:mm:ss".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void success_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void success()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        // The caption before any run is in mixed case; the first run changes it to the upper-case
        // form with a time.
        QCOMPARE(w.caption(), QString("Run"));
        QVERIFY(w.source().isEmpty());
        // With :from bound to 2, row 1 drops out and ids 2 and 3 remain.
        w.setRows({{"from", "Integer", "2"}});
        w.run("select id, name\nfrom items\nwhere id >= :from\norder by id");
        // value(0) yields a default entry when the list is empty, where an index of 0 would be out
        // of range. The message may be evaluated even when the check passes.
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QCOMPARE(w.ids(), (QList<int>{2, 3}));
        QVERIFY(w.form->ui.ffQuery1->active());
        QVERIFY2(timedCaption.match(w.caption()).hasMatch(), qPrintable(w.caption()));
        // The expected text comes from the generator itself, so this comparison proves which
        // alias, lines and grid the window handed over. The literal checks further down pin the
        // wording.
        const QStringList expected = delphiSourceLines(
            w.alias, {"select id, name", "from items", "where id >= :from", "order by id"}, w.form->paramGrid());
        QCOMPARE(w.source(), expected.join('\n'));
        QVERIFY(w.source().contains("      ffQuery.ParamByName('from').asInteger:=2;"));

        // A second run replaces the text; nothing accumulates.
        w.setRows({});
        w.run("select id from items where name = 'It''s'");
        QCOMPARE(w.ids(), (QList<int>{3}));
        QCOMPARE(
            w.source(),
            delphiSourceLines(w.alias, {"select id from items where name = 'It''s'"}, w.form->paramGrid()).join('\n'));
        // Each quote of the SQL is doubled once more inside the Delphi string: the four quotes in
        // 'It''s' become eight.
        QVERIFY(w.source().contains("      ffQuery.add('select id from items where name = ''It''''s''');"));
        QCOMPARE(w.source().count("procedure TForm1.Talvane;"), 1);
    }

    void failure_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QString>("alias"); // empty: the test alias
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("inMessage");
        // One failure comes from the server rejecting the statement, the other from the alias.
        // Only a fragment of the message is compared, because the wording around it may differ
        // between engines.
        for (const DbEngine e : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString n = testenv::engineName(e);
            // clang-format off
            QTest::newRow(qPrintable(n + " bad table")) << e << "" << "select * from nowhere" << "nowhere";
            // The statement itself is valid, so the alias name is the sole cause of the failure.
            QTest::newRow(qPrintable(n + " no such alias")) << e << "Pick Alias" << "select 1" << "Pick Alias";
        }
        // clang-format on
    }

    // A failed run shows the message as raised and leaves the query closed, the grid empty, the
    // caption without a time and the previous source.
    void failure()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QString, alias);
        QFETCH(QString, sql);
        QFETCH(QString, inMessage);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        // A successful run comes first, so that there are rows, a time in the caption and a source
        // text for the failing run to clear or to keep.
        w.run("select id from items");
        QCOMPARE(w.ids(), (QList<int>{1, 2, 3}));
        const QString before = w.source();
        QVERIFY(!before.isEmpty());

        // An empty alias column keeps the alias the constructor entered.
        if (!alias.isEmpty())
            w.form->ui.CBAlias->setEditText(alias);
        w.run(sql);
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QVERIFY2(w.script.boxes[0].text.contains(inMessage), qPrintable(w.script.boxes[0].text));
        QCOMPARE(w.caption(), QString("RUN  "));
        QVERIFY(!w.form->ui.ffQuery1->active());
        QCOMPARE(w.form->ui.DBGrid1->model()->rowCount(), 0);
        // The source must still be that of the first run, which shows that a failing statement
        // does not reach the memo.
        QCOMPARE(w.source(), before);
    }

    // A click on Run leaves the keyboard with the editor: what is typed next goes into the text,
    // and Space or Enter does not run the query again.
    void runButtonTakesNoFocus()
    {
        Window w(DbEngine::Sqlite);
        w.form->show();
        w.form->activateWindow();
        // Without an active window QApplication::focusWidget returns null and the focus checks
        // below would mean nothing.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QPlainTextEdit *memo = w.form->ui.Memo1;
        memo->setPlainText("select id from items");
        memo->setFocus();
        // The typed text has to extend the statement, so the cursor goes behind its last
        // character.
        memo->moveCursor(QTextCursor::End);
        // Focus may arrive only with later events, hence the retrying comparison.
        QTRY_COMPARE(QApplication::focusWidget(), memo);
        int runs = 0;
        // Counts model resets, not runs. One run may reset the model more than once, so the count
        // after the click serves as the baseline.
        QObject::connect(w.form->ui.ffQuery1->model(), &QAbstractItemModel::modelReset, w.form.get(), [&] { ++runs; });

        // A simulated mouse click goes through press and release and would move the focus to a
        // button that accepts it; calling click() would not test that.
        QTest::mouseClick(w.form->ui.BtnRun, Qt::LeftButton);
        // The click returns before the run is finished, so the results can be read only after this
        // wait.
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.ids(), (QList<int>{1, 2, 3}));
        const int runsOfOneClick = runs;
        QCOMPARE(QApplication::focusWidget(), memo);
        // Keys go to whichever widget has the focus, not to the memo by name. Had the button taken
        // it, the leading space would press it and start another run.
        QTest::keyClicks(QApplication::focusWidget(), " where id = 2");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        // Return arrives as a line break in the text, so it did not act as a button press either.
        QCOMPARE(memo->toPlainText(), QString("select id from items where id = 2\n"));
        QCOMPARE(runs, runsOfOneClick);
        QVERIFY(w.form->isModified());
    }

    // Run asked for again while a run is in flight does nothing: the statement runs once.
    void runInFlightRunsOnce()
    {
        Window w(DbEngine::Sqlite);
        QAbstractItemModel *rows = w.form->ui.DBGrid1->model();
        int resets = 0;
        QObject::connect(rows, &QAbstractItemModel::modelReset, rows, [&] { ++resets; });
        w.run("select id from items");
        // The number of resets one undisturbed run causes, measured rather than assumed.
        const int resetsOfOneRun = resets;

        resets = 0;
        bool clickAgain = true;
        // Clicks Run from inside the first reset of the second run, while that run is still in
        // progress. The exchange clears the flag before the click, so later or nested resets do
        // not click again.
        QObject::connect(rows, &QAbstractItemModel::modelReset, rows, [&] {
            if (std::exchange(clickAgain, false))
                w.form->ui.BtnRun->click();
        });
        w.run("select id from items where id > 1");
        // Proves that the click took place; otherwise the equal reset counts would say nothing.
        QVERIFY(!clickAgain);
        QCOMPARE(resets, resetsOfOneRun);
        QCOMPARE(w.ids(), (QList<int>{2, 3}));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
    }

    // What each row does to the query's parameters; a row that cannot bind never stops the run.
    void binding_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<int>>("ids");
        // Each case is listed once for both engines, with the engine name in front to keep the row
        // names distinct.
        for (const DbEngine e : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString n = testenv::engineName(e) + " ";
            // clang-format off
            QTest::newRow(qPrintable(n + "unknown name skipped"))
                << e << Rows{{"nope", "Integer", "1"}, {"i", "Integer", "2"}} << "select id from items where id = :i"
                << QList<int>{2};
            // Parameter names match without regard to case.
            QTest::newRow(qPrintable(n + ":ID bound by a row named id"))
                << e << Rows{{"id", "Integer", "3"}} << "select id from items where id = :ID" << QList<int>{3};
            // If ":ID" matched, its value 3 would replace the 1 from the row above and the result
            // would be id 3.
            QTest::newRow(qPrintable(n + "name cell with the colon skipped"))
                << e << Rows{{"id", "Integer", "1"}, {":ID", "Integer", "3"}} << "select id from items where id = :ID"
                << QList<int>{1};
            // The empty name comes last, so a wrong match would show as id 1 instead of 2.
            QTest::newRow(qPrintable(n + "empty name skipped"))
                << e << Rows{{"i", "Integer", "2"}, {"", "Integer", "1"}} << "select id from items where id = :i"
                << QList<int>{2};
            // The unreadable 12a leaves the parameter without a value, and the row named "I" then
            // supplies 1. A bad row therefore does not block a later one for the same name.
            QTest::newRow(qPrintable(n + "12a skipped, a later row binds"))
                << e << Rows{{"i", "Integer", "12a"}, {"I", "Integer", "1"}} << "select id from items where id = :i"
                << QList<int>{1};
            QTest::newRow(qPrintable(n + "String with a quote"))
                << e << Rows{{"n", "String", "It's"}} << "select id from items where name = :n" << QList<int>{3};
            // The ':x' inside the literal must not become a parameter: it would have no value and
            // would stop the run.
            QTest::newRow(qPrintable(n + "cast and colon in a string untouched"))
                << e << Rows{{"n", "String", "two"}}
                << "select id from items where name = :n and ':x' <> '' and cast(id as integer) = 2" << QList<int>{2};
            // Row 1 meets all conditions at once. Price is compared with > because 1.5 lies above
            // 1.25, the two-digit year 01 must mean 2001, and times without seconds must mean zero
            // seconds.
            QTest::newRow(qPrintable(n + "all seven types, one row"))
                << e
                << Rows{{"i", "Integer", "1"}, {"s", "SmallInteger", "1"}, {"f", "Double", "1,25"},
                        {"n", "String", "one"}, {"d", "Date", "31.12.01"}, {"t", "Time", "10:30"},
                        {"ts", "DateTime", "31.12.2001 10:30"}}
                << "select id from items\nwhere id = :i and id = :s and price > :f and name = :n\n"
                   "and d = :d and t = :t and ts = :ts"
                << QList<int>{1};
            // Price, name, date and timestamp each rule out row 1, and the time below 23:59:59
            // rules out row 3, so only id 2 remains. The ISO date is accepted beside the locale's
            // own format.
            QTest::newRow(qPrintable(n + "all seven types, ranges"))
                << e
                << Rows{{"i", "Integer", "1"}, {"s", "SmallInteger", "1"}, {"f", "Double", "2,0"},
                        {"n", "String", "one"}, {"d", "Date", "2001-12-31"}, {"t", "Time", "23:59:59"},
                        {"ts", "DateTime", "1.1.2002 00:00"}}
                << "select id from items\nwhere id >= :i and id >= :s and price > :f and name <> :n\n"
                   "and d > :d and t < :t and ts > :ts order by id"
                << QList<int>{2};
        }
        // clang-format on
    }

    void binding()
    {
        QFETCH(DbEngine, engine);
        QFETCH(Rows, rows);
        QFETCH(QString, sql);
        QFETCH(QList<int>, ids);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.setRows(rows);
        w.run(sql);
        // Skipped rows are silent: neither an unknown name nor an unreadable value raises a box as
        // long as each parameter ends up with a value.
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QVERIFY(w.form->ui.ffQuery1->active());
        QCOMPARE(w.ids(), ids);
    }

    // A parameter left without a value stops the run before anything is sent: the error box, the
    // failure state, and no row changed by the statement, nor by Refresh afterwards.
    void unvaluedParameter_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        for (const DbEngine e : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString n = testenv::engineName(e) + " ";
            // There is no where clause, so the statement would change all rows if it were ever
            // sent.
            const QString update = "update items set name = :p";
            const QString noValue = "Parameter 'p' has no value";
            // clang-format off
            QTest::newRow(qPrintable(n + "Integer 12a")) << e << Rows{{"p", "Integer", "12a"}} << update << noValue;
            // One more than 2147483647, the largest signed 32-bit integer.
            QTest::newRow(qPrintable(n + "Integer 2147483648"))
                << e << Rows{{"p", "Integer", "2147483648"}} << update << noValue;
            // Beyond the range of a double, which ends near 1.8e308.
            QTest::newRow(qPrintable(n + "Double 1e400")) << e << Rows{{"p", "Double", "1e400"}} << update << noValue;
            // The format fits the locale set in the test; the day does not exist.
            QTest::newRow(qPrintable(n + "Date 31/02/2001")) << e << Rows{{"p", "Date", "31/02/2001"}} << update << noValue;
            QTest::newRow(qPrintable(n + "no row names it")) << e << Rows{{"q", "String", "x"}} << update << noValue;
            QTest::newRow(qPrintable(n + "no rows at all")) << e << Rows{} << update << noValue;
            // An empty cell is no value for DateTime, whereas for String it binds an empty text,
            // as bindState shows.
            QTest::newRow(qPrintable(n + "type without a value"))
                << e << Rows{{"p", "DateTime", ""}} << update << noValue;
            // Only the first :p receives "x". The second occurrence is a parameter of its own and
            // stays without a value, which is enough to stop the run.
            QTest::newRow(qPrintable(n + "second of a name used twice"))
                << e << Rows{{"p", "String", "x"}} << "update items set name = :p where name <> :p"
                << noValue;
        }
        // clang-format on
    }

    void unvaluedParameter()
    {
        QFETCH(DbEngine, engine);
        QFETCH(Rows, rows);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        TESTENV_REQUIRE(engine);
        // Day/month/year with slashes and a decimal point, so that each value fails for itself.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // A failing check returns from the function at once, so the German locale is restored by a
        // guard and not by a last statement.
        const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); });
        Window w(engine);
        w.run("select id from items");
        const QString before = w.source();

        w.setRows(rows);
        w.run(sql);
        QCOMPARE(w.boxTexts(), message);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
        QCOMPARE(w.caption(), QString("RUN  "));
        QVERIFY(!w.form->ui.ffQuery1->active());
        QCOMPARE(w.form->ui.DBGrid1->model()->rowCount(), 0);
        QCOMPARE(w.source(), before);
        // Refresh after the failed run must not send the pending update either.
        w.form->ui.BtnRefresh->click();

        w.setRows({});
        // Finds all three rows only while their names are the original ones, so any update that
        // got through would shorten the list.
        w.run("select id from items where name in ('one', 'two', 'It''s') order by id");
        // The text is still that single message, so neither Refresh nor the last run added a box.
        QCOMPARE(w.boxTexts(), message);
        QCOMPARE(w.ids(), (QList<int>{1, 2, 3}));
    }

    // The text that runs is the editor's own: a no-break space and U+2028 reach the server and the
    // generated source as they stand.
    void exactText_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void exactText()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString name = QStringLiteral("Mr\u00a0Smith");
        w.run("insert into items (id, name) values (9, '" + name + "')");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        // Read with memoText because source() would turn the no-break space into an ordinary one
        // and the comparison would fail.
        QVERIFY(memoText(w.form->ui.MemoDelphiSource)
                    .contains("ffQuery.add('insert into items (id, name) values (9, ''" + name + "'')');"));
        // The ordinary space must find nothing; a match would mean the character was changed on
        // the way in or in the query.
        w.run("select id from items where name = 'Mr Smith'");
        QCOMPARE(w.ids(), QList<int>{});
        w.run("select id from items where name = '" + name + "'");
        QCOMPARE(w.ids(), QList<int>{9});
        // The same text now travels as a bound parameter, through the grid instead of the editor.
        w.setRows({{"n", "String", name}});
        w.run("select id from items where name = :n");
        QCOMPARE(w.ids(), QList<int>{9});

        const QString apart = QStringLiteral("a\u2028b");
        w.run("select id, '" + apart + "' from items where id = 9");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        ResultModel *m = w.form->ui.ffQuery1->model();
        // The text is the second column, and the edit role asks for the value itself rather than
        // its display form.
        QCOMPARE(m->data(m->index(0, 1), Qt::EditRole).toString(), apart);
    }

    // A type text that matches none of the names leaves the value carried over from the last run.
    void carriedOver_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void carriedOver()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.setRows({{"i", "Integer", "1"}});
        w.run("select id from items where id = :i");
        QCOMPARE(w.ids(), (QList<int>{1}));
        // Type names are matched exactly: lower case, a leading space and an empty cell all fail.
        // The cell's 2 is then ignored and the 1 from the first run carries through all three
        // runs, also from :i to :I.
        for (const QString &type : QStringList{"integer", " Integer", ""}) {
            w.setRows({{"i", type, "2"}});
            w.run("select id from items where id = :I");
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
            QCOMPARE(w.ids(), (QList<int>{1}));
        }
    }

    // ":v::numeric" is one parameter named "v::numeric", and the statement keeps the cast.
    // SQLite has no "::" cast: it rejects the text as it rejects "select 10::numeric".
    void castAfterParameter_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void castAfterParameter()
    {
        QFETCH(DbEngine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.setRows({{"v::numeric", "Integer", "10"}});
        // With the cast, 10 / 3 gives 3.3333 and so on; integer division would give 3, so the
        // result shows that the cast survived.
        w.run("select :v::numeric / 3");
        if (engine == DbEngine::Postgres) {
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            ResultModel *m = w.form->ui.ffQuery1->model();
            const QString value = m->data(m->index(0, 0), Qt::EditRole).toString();
            QVERIFY2(value.startsWith("3.3333"), qPrintable(value));
        } else {
            // Runs the same expression with a literal, so that the second box holds SQLite's own
            // complaint about "::" to compare with the first.
            w.run("select 10::numeric / 3");
            QCOMPARE(w.script.boxes.size(), 2);
            QCOMPARE(w.script.boxes[0].text, w.script.boxes[1].text);
            QVERIFY2(w.script.boxes[0].text.contains("unrecognized token"), qPrintable(w.boxTexts()));
        }
    }

    // Date, Time and DateTime are wall-clock values: one that the local zone skips binds exactly
    // as typed, on both engines.
    void daylightSavingGap_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sql");
        // Berlin clocks jump from 02:00 to 03:00 on 31 March 2024, and Sao Paulo clocks from 00:00
        // to 01:00 on 4 November 2018. The values below fall into those missing hours.
        for (const DbEngine e : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QString n = testenv::engineName(e) + " ";
            // clang-format off
            QTest::newRow(qPrintable(n + "DateTime in the Berlin spring gap"))
                << e << QByteArray("Europe/Berlin") << "DateTime" << "31.03.2024 02:30:00"
                << "select id from gaps where ts = :v";
            QTest::newRow(qPrintable(n + "ISO DateTime in the Berlin spring gap"))
                << e << QByteArray("Europe/Berlin") << "DateTime" << "2024-03-31 02:30:00"
                << "select id from gaps where ts = :v";
            // A DateTime typed without a time means midnight, the very moment this zone skips on
            // that day.
            QTest::newRow(qPrintable(n + "DateTime at a Sao Paulo midnight that does not exist"))
                << e << QByteArray("America/Sao_Paulo") << "DateTime" << "04.11.2018"
                << "select id from gaps where ts2 = :v";
            QTest::newRow(qPrintable(n + "Date at a Sao Paulo midnight that does not exist"))
                << e << QByteArray("America/Sao_Paulo") << "Date" << "04.11.2018" << "select id from gaps where d = :v";
            // The long German date format, weekday included, has to avoid the missing midnight as
            // well.
            QTest::newRow(qPrintable(n + "Date with a month name at that midnight"))
                << e << QByteArray("America/Sao_Paulo") << "Date" << "Sonntag, 4. November 2018"
                << "select id from gaps where d = :v";
            QTest::newRow(qPrintable(n + "Time of the gap"))
                << e << QByteArray("Europe/Berlin") << "Time" << "02:30:00" << "select id from gaps where t = :v";
        }
        // clang-format on
    }

    void daylightSavingGap()
    {
        QFETCH(DbEngine, engine);
        QFETCH(QByteArray, zone);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, sql);
        TESTENV_REQUIRE(engine);
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library read TZ again. It has to happen before the window exists and binds
        // anything.
        tzset();
        // Declared before the window and so run after its destruction: the zone changes back only
        // when nothing of the window is left. A null saved value means TZ was not set, and it is
        // removed again.
        const auto restoreZone = qScopeGuard([&] {
            if (savedZone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", savedZone);
            tzset();
        });
        Window w(engine);
        // The row is written as SQL literals directly on the server, bypassing the parameter
        // binding under test. A value shifted by an hour would then match nothing.
        w.server.exec(w.alias, {"create table gaps (id integer, d date, t time, ts timestamp, ts2 timestamp)",
                                "insert into gaps values (7, '2018-11-04', '02:30:00', '2024-03-31 02:30:00', "
                                "'2018-11-04 00:00:00')"});
        w.setRows({{"v", type, value}});
        w.run(sql);
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.ids(), QList<int>{7});
    }

    // The parameter each row leaves behind, without a database.
    void bindState_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QVariant>("bound"); // invalid: no value
        // clang-format off
        QTest::newRow("Integer") << "Integer" << "12" << int(DataType::Integer) << QVariant(12);
        QTest::newRow("Integer 12a") << "Integer" << "12a" << int(DataType::Integer) << QVariant();
        // The value exceeds 32767 yet is bound unchanged; binding does not cut it to 16 bits.
        QTest::newRow("SmallInteger past 16 bits") << "SmallInteger" << "70000" << int(DataType::Smallint) << QVariant(70000);
        QTest::newRow("Double") << "Double" << "2,5" << int(DataType::Float) << QVariant(2.5);
        // In the German locale the point groups thousands, and "2.5" is no valid grouping. The
        // type is still set although the value is missing.
        QTest::newRow("Double with point") << "Double" << "2.5" << int(DataType::Float) << QVariant();
        QTest::newRow("String unchanged") << "String" << " a b " << int(DataType::String) << QVariant(" a b ");
        QTest::newRow("String empty") << "String" << "" << int(DataType::String) << QVariant("");
        QTest::newRow("Date") << "Date" << "31.12.2001" << int(DataType::Date) << QVariant(QDate(2001, 12, 31));
        QTest::newRow("Date bad") << "Date" << "31.13.2001" << int(DataType::Date) << QVariant();
        QTest::newRow("Time") << "Time" << "10:30:15" << int(DataType::Time) << QVariant(QTime(10, 30, 15));
        // The expected value is in UTC, so the comparison does not depend on the zone of the
        // machine.
        QTest::newRow("DateTime") << "DateTime" << "31.12.2001 10:30" << int(DataType::DateTime)
                                  << QVariant(QDateTime(QDate(2001, 12, 31), QTime(10, 30), Qt::UTC));
        // The type matches no name, so both the String type and the "old" value from before
        // remain.
        QTest::newRow("other case: carried over") << "double" << "9" << int(DataType::String) << QVariant("old");
        // clang-format on
    }

    void bindState()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(int, dataType);
        QFETCH(QVariant, bound);
        talvane::Worker worker;
        Query query(worker);
        // Gives the parameter a value under the first statement; the second one, which spells the
        // name :P, inherits it.
        query.setSql("select :p\n");
        query.params().at(0).setAsString("old");
        query.setSql("select :P, :p\n");
        ParamGrid grid;
        grid.setCell(0, 1, "p");
        grid.setCell(1, 1, type);
        grid.setCell(2, 1, value);
        // QLocale() is the default locale, German since initTestCase.
        bindParamRows(query, grid, QLocale());
        const Param &p = query.params().at(0);
        QCOMPARE(int(p.dataType), dataType);
        QCOMPARE(p.value, bound);
        // The second occurrence of the name gets neither the carried-over value nor the one from
        // the row.
        QVERIFY(!query.params().at(1).hasValue());
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
