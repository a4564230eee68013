// Hostile names and values on both engines, through the real window: an alias, tables and fields
// named with quotes, dots, brackets, ampersands and blanks are listed and inserted exactly, and
// queries over them run; a parameter value or name that reads like SQL is bound, never pasted.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include "app/UntMain.h"
#include "assist/AssistTexts.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using testenv::Engine;

namespace {

const QStringList Hostile = {"a\"b", "x'y", "t.d", "[q]", "a&b", "with blank"};
const QString Injection = QStringLiteral("';DROP TABLE t;--");

QString ident(const QString &name)
{
    QString q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Every hostile name is a table whose fields are the hostile names; t is the table an injection
// would drop.
QStringList schema()
{
    QStringList fields;
    for (const QString &f : Hostile)
        fields << ident(f) + " TEXT";
    QStringList sql;
    for (const QString &table : Hostile)
        sql << "CREATE TABLE " + ident(table) + " (" + fields.join(", ") + ")";
    sql << "CREATE TABLE t (id INTEGER)"
        << "INSERT INTO t VALUES (1), (2)";
    const QString into = "INSERT INTO " + ident("a&b") + " (" + ident("a\"b") + ", " + ident("[q]") + ") VALUES ";
    sql << into + "('" + QString(Injection).replace("'", "''") + "', 'hit')" << into + "('plain', 'miss')";
    return sql;
}

QStringList byCodePoint(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QStringList sortedItems(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    out.sort();
    return out;
}

struct Window : testenv::ScriptedWindow {
    using ScriptedWindow::ScriptedWindow;
    void chooseTable(QComboBox *combo, const QString &table)
    {
        const int index = combo->findText(table, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(index >= 0, qPrintable("table not listed: " + table));
        combo->setCurrentIndex(index);
        emit combo->activated(index); // as the user picks it, through the window's guard
        QVERIFY(waitIdle());
    }
    QListWidgetItem *field(QListWidget *list, const QString &name)
    {
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return found.size() == 1 ? found.first() : nullptr;
    }
};

} // namespace

class TestReliabilityNames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void hostileNamesListedAndInsertedExactly_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void hostileNamesListedAndInsertedExactly()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        // The alias's own name is hostile too.
        const QString alias = w.server.createAlias("al'i\"as [&].d b", schema());
        w.form = std::make_unique<TForm1>();
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        QVERIFY(w.waitIdle());
        const int index = w.form->ui.CBAlias->findText(alias, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(index >= 0, qPrintable(items(w.form->ui.CBAlias).join(" / ")));
        w.form->ui.CBAlias->setCurrentIndex(index);
        emit w.form->ui.CBAlias->activated(index);
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));

        const QStringList tables = byCodePoint(Hostile + QStringList{"t"});
        QCOMPARE(items(w.form->ui.CBLeftTables), tables);
        QCOMPARE(items(w.form->ui.CBRightTables), tables);

        // The completion menu: each table and each of its fields goes in exactly as named. The
        // menu and each submenu get their entries as they are about to show.
        emit w.form->ui.PopupMenu1->aboutToShow();
        for (const QString &table : Hostile) {
            QMenu *menu = nullptr;
            for (QAction *action : w.form->ui.PopupMenu1->actions())
                if (action->text() == talvane::menuDisplayText(table))
                    menu = action->menu();
            QVERIFY2(menu, qPrintable("no submenu for " + table));
            emit menu->aboutToShow();
            QStringList inserted, expected{table};
            for (QAction *item : menu->actions()) {
                w.form->ui.Memo1->clear();
                item->trigger();
                inserted << w.form->ui.Memo1->toPlainText();
            }
            for (const QString &f : Hostile)
                expected << table + '.' + f;
            QCOMPARE(inserted, expected);
        }

        // The join builder: the field lists, a double click and a join line, all exact.
        for (const QString &table : Hostile) {
            w.chooseTable(w.form->ui.CBLeftTables, table);
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            QCOMPARE(sortedItems(w.form->ui.LVLeftTableFields), [] {
                QStringList s = Hostile;
                s.sort();
                return s;
            }());
            w.form->ui.Memo1->clear();
            QListWidgetItem *item = w.field(w.form->ui.LVLeftTableFields, "x'y");
            QVERIFY(item);
            w.form->ui.LVLeftTableFields->clearSelection();
            item->setSelected(true);
            w.form->LVLeftTableFieldsDblClick();
            QCOMPARE(w.form->ui.Memo1->toPlainText(), table + ".x'y\n");
        }
        w.chooseTable(w.form->ui.CBLeftTables, "a\"b");
        w.chooseTable(w.form->ui.CBRightTables, "[q]");
        w.form->ui.LVLeftTableFields->clearSelection();
        w.form->ui.LVRightTableFields->clearSelection();
        w.field(w.form->ui.LVLeftTableFields, "t.d")->setSelected(true);
        w.field(w.form->ui.LVRightTableFields, "a&b")->setSelected(true);
        w.form->ui.Memo1->clear();
        w.form->BtnUpdateSourceByJoinClick();
        QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("(a\"b.t.d=[q].a&b)\n"));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    }

    // A value and a parameter name that read like SQL are bound as they are: the query finds the
    // row that holds the text, and the table the text names stays.
    void hostileValueIsBoundNeverPasted_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void hostileValueIsBoundNeverPasted()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        const QString alias = w.server.createAlias("inject", schema());
        w.form = std::make_unique<TForm1>();
        QVERIFY(w.waitIdle());
        w.form->ui.CBAlias->setCurrentIndex(w.form->ui.CBAlias->findText(alias));
        w.form->CBAliasChange();
        QVERIFY(w.waitIdle());

        // An apostrophe inside a quoted name opens a nested quotation for the parameter scanner,
        // so the parameters come before such a name or in tables without one.
        struct Case {
            QString sql, name, value; // name: the one parameter, or none
            QStringList found;
        };
        const QList<Case> cases{
            {"SELECT \"[q]\" FROM \"a&b\" WHERE \"a\"\"b\" = :v\n", "v", Injection, {"hit"}},
            {"SELECT \"[q]\" FROM \"a&b\" WHERE \"a\"\"b\" = :\"x'y\"\n", "x'y", Injection, {"hit"}},
            {"SELECT \"[q]\" FROM \"a&b\" WHERE \"a\"\"b\" = :v\n", "v", "plain' OR '1'='1", {}},
            {"SELECT \"t.d\" FROM \"x'y\" WHERE \"a\"\"b\" IS NULL\n", "", "", {}},
            {"SELECT \"with blank\" FROM \"[q]\"\n", "", "", {}},
        };
        for (const Case &c : cases) {
            w.form->ui.Memo1->setPlainText(c.sql);
            w.form->ClearParamGrid();
            w.form->BtnRefreshClick();
            talvane::ParamGrid &grid = w.form->paramGrid();
            if (!c.name.isEmpty()) {
                QCOMPARE(grid.rows(), 2);
                QCOMPARE(grid.cell(0, 1), c.name);
                grid.setCell(1, 1, "String");
                grid.setCell(2, 1, c.value);
            }
            w.form->ui.BtnRun->click();
            QVERIFY(w.waitIdle());
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            talvane::ResultModel *rows = w.form->ui.ffQuery1->model();
            QStringList found;
            for (int r = 0; r < rows->rowCount(); ++r)
                found << rows->index(r, 0).data().toString();
            QCOMPARE(found, c.found);
        }

        // t is whole.
        w.form->ui.Memo1->setPlainText("SELECT count(*) FROM t\n");
        w.form->BtnRefreshClick();
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle());
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toString(), QString("2"));
    }
};

QTEST_MAIN(TestReliabilityNames)
#include "tst_reliability_names.moc"
