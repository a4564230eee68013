// What a person does with a result in the real window, on both engines: the label says what the
// statement did, a header click sorts, the filter box filters, Ctrl+End fetches every row, copy
// follows the rows shown, and File, Export result writes the whole result.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include "app/UntMain.h"
#include "common/ui/SqlEditor.h"
#include "results/ResultModel.h"
#include "support/ResultRows.h"
#include "support/ScriptedWindow.h"
#include "support/SlowStatements.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using Engine = testenv::Engine;

namespace {

using testenv::series;

struct Window : testenv::ScriptedWindow {
    // By default nothing is read ahead, so that a result waits for its rest to be fetched, sorted or
    // exported; serverKeys: the lines of Client.ini's [Server] to add instead.
    explicit Window(Engine engine, const QStringList &setup = {}, const QString &serverKeys = "ResultMemoryMB=0\r\n")
        : ScriptedWindow(engine)
    {
        if (!serverKeys.isEmpty())
            server.addServerKeys(serverKeys);
        alias = server.createAlias("results", setup);
        open();
        form->ui.CBAlias->setEditText(alias);
        form->ui.PageControl2->setCurrentWidget(form->ui.TabSheet3);
    }
    // Runs the text and waits for the answer.
    void run(const QString &sql)
    {
        form->ui.Memo1->setPlainText(sql);
        form->ui.BtnRun->click();
        settle();
    }
    // Waits until the worker has answered everything asked, and the answers are shown.
    void settle()
    {
        QVERIFY(waitIdle());
        QApplication::processEvents();
    }
    QTableView *grid() const { return form->ui.DBGrid1; }
    QAbstractItemModel *rows() const { return grid()->model(); }
    QString label() const { return form->ui.LblRowCount->text(); }
    QString cell(int row, int column) const { return rows()->index(row, column).data().toString(); }
    void clickHeader(int column)
    {
        QHeaderView *header = grid()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    QAction *gridAction(const char *name) const { return grid()->findChild<QAction *>(QLatin1String(name)); }

    QString alias;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// An earlier file at path, which a stopped export must leave as it is.
void putOldFile(const QString &path)
{
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write("old\r\n"), qint64(5));
}

QString hexOf(const QString &text) { return QString::fromLatin1(text.toUtf8().toHex()); }

} // namespace

class TestResultsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void outcomeLabel_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("label"); // a pattern
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const char *name = engine == Engine::Sqlite ? "sqlite" : "pg";
            QTest::addRow("%s select", name)
                << engine << series(engine, 2500) << "^2,500 rows \\(all fetched\\) in \\d+\\.\\d{3} s$";
            QTest::addRow("%s small select", name)
                << engine << series(engine, 3) << "^3 rows \\(all fetched\\) in \\d+\\.\\d{3} s$";
            QTest::addRow("%s insert", name) << engine << "insert into t values (4, 'd'), (5, 'e'), (6, 'f')"
                                             << "^3 rows affected in \\d+\\.\\d{3} s$";
            QTest::addRow("%s update", name) << engine << "update t set name = 'z' where id >= 2"
                                             << "^2 rows affected in \\d+\\.\\d{3} s$";
            QTest::addRow("%s update none", name) << engine << "update t set name = 'z' where id > 100"
                                                  << "^0 rows affected in \\d+\\.\\d{3} s$";
            QTest::addRow("%s create table", name) << engine << "create table u (x integer)"
                                                   << "^Done in \\d+\\.\\d{3} s$";
            QTest::addRow("%s failed", name) << engine << "select * from missing_table"
                                             << "^$";
        }
    }
    void outcomeLabel()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, sql);
        QFETCH(QString, label);
        TESTENV_REQUIRE(engine);
        // Read ahead as by default: the label follows the rows to the end.
        Window w(engine,
                 {"create table t (id integer, name text)", "insert into t values (1, 'a'), (2, 'b'), (3, 'c')"},
                 QString());
        QCOMPARE(w.label(), QString());
        w.run(sql);
        QVERIFY2(QRegularExpression(label).match(w.label()).hasMatch(), qPrintable(w.label()));
        // The button caption stays as it was.
        if (!label.startsWith("^$"))
            QVERIFY2(w.form->ui.BtnRun->text().startsWith("RUN  "), qPrintable(w.form->ui.BtnRun->text()));
    }

    // An error after the first rows: the rows stay, the label says so, the message is shown.
    void errorMidStream_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void errorMidStream()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(series(engine, 3000,
                     engine == Engine::Postgres ? ", 1 / (2500 - i) AS r"
                                                : ", CASE WHEN i = 2500 THEN abs(-9223372036854775807 - 1) END AS r"));
        QCOMPARE(w.rows()->rowCount(), 1000);
        w.grid()->setFocus();
        QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
        w.settle();
        QCOMPARE(w.label(), QString("2,499 rows fetched, then stopped by an error"));
        QCOMPARE(w.rows()->rowCount(), 2499);
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QString("Error"));
    }

    // One Ctrl+End fetches a million rows and puts the caret on the last one.
    void fetchAllByCtrlEnd_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void fetchAllByCtrlEnd()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(series(engine, 1000000));
        QCOMPARE(w.rows()->rowCount(), 1000);
        w.grid()->setFocus();
        QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
        w.settle();
        QCOMPARE(w.rows()->rowCount(), 1000000);
        QCOMPARE(w.grid()->currentIndex().row(), 999999);
        QCOMPARE(w.cell(999999, 0), QString("1000000"));
        QVERIFY2(
            QRegularExpression("^1,000,000 rows \\(all fetched\\) in \\d+\\.\\d{3} s$").match(w.label()).hasMatch(),
            qPrintable(w.label()));
        // The last row is on screen.
        QVERIFY(w.grid()->rowAt(w.grid()->viewport()->height() - 1) >= 999990
                || w.grid()->rowAt(w.grid()->viewport()->height() - 1) == -1);
        QCOMPARE(w.script.boxes.size(), 0);
    }

    // A header click sorts (fetching every row first), again descending, a third time the
    // server's order; NULLs first both ways. Copy takes the rows in the order shown.
    void headerClickSorts_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void headerClickSorts()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(series(engine, 15000, ", CASE WHEN i % 7 = 0 THEN NULL ELSE (i * 7919) % 15000 END AS v"));
        QCOMPARE(w.rows()->rowCount(), 1000);
        w.clickHeader(2);
        QCOMPARE(w.rows()->rowCount(), 15000);
        QVERIFY2(w.label().startsWith("15,000 rows (all fetched)"), qPrintable(w.label()));
        const auto column = [&](int c) {
            QList<QVariant> values;
            for (int r = 0; r < w.rows()->rowCount(); ++r)
                values.append(w.rows()->index(r, c).data(Qt::EditRole));
            return values;
        };
        const int nulls = 15000 / 7;
        QList<QVariant> v = column(2);
        for (int r = 0; r < nulls; ++r)
            QVERIFY2(v[r].isNull(), qPrintable(QString::number(r)));
        for (int r = nulls + 1; r < v.size(); ++r)
            QVERIFY2(v[r - 1].isNull() || v[r - 1].toLongLong() <= v[r].toLongLong(), qPrintable(QString::number(r)));
        QVERIFY(w.grid()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(w.grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

        w.clickHeader(2);
        v = column(2);
        for (int r = 0; r < nulls; ++r)
            QVERIFY(v[r].isNull());
        for (int r = nulls + 1; r < v.size(); ++r)
            QVERIFY2(v[r - 1].isNull() || v[r - 1].toLongLong() >= v[r].toLongLong(), qPrintable(QString::number(r)));
        QCOMPARE(w.grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

        // Copy follows the rows shown: the first rows after the NULLs.
        w.grid()->setFocus();
        w.grid()->selectionModel()->select(QItemSelection(w.rows()->index(nulls, 0), w.rows()->index(nulls + 1, 2)),
                                           QItemSelectionModel::Select);
        QTest::keyClick(w.grid(), Qt::Key_C, Qt::ControlModifier);
        const QString expected =
            QStringList({w.cell(nulls, 0), w.cell(nulls, 1), w.cell(nulls, 2)}).join('\t') + '\n'
            + QStringList({w.cell(nulls + 1, 0), w.cell(nulls + 1, 1), w.cell(nulls + 1, 2)}).join('\t');
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(w.cell(nulls, 2), QString("14999"));

        w.clickHeader(2);
        QVERIFY(!w.grid()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(w.cell(0, 0), QString("1"));
        QCOMPARE(w.cell(14999, 0), QString("15000"));

        // Text by collation; the header click on another column starts ascending.
        w.clickHeader(1);
        QCOMPARE(w.cell(0, 1), QString("r1"));
        QCOMPARE(w.cell(1, 1), QString("r10"));
        // A new run starts in the server's order.
        w.run(series(engine, 5));
        QCOMPARE(w.cell(0, 0), QString("1"));
        QVERIFY(!w.grid()->horizontalHeader()->isSortIndicatorShown());
    }

    // The filter box shows the rows in which some cell's display text holds the text, ignoring
    // case; the label counts them.
    void filterBox_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void filterBox()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(series(engine, 2000, ", NULL AS n"));
        w.grid()->setFocus();
        QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
        w.settle();
        QLineEdit *filter = w.form->ui.EdtResultFilter;
        // Ctrl+Shift+F in the grid goes to the box.
        QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(filter->hasFocus());
        QTest::keyClicks(filter, "R12");
        QTRY_COMPARE(w.label(), QString("111 of 2,000 rows")); // r12, r120..r129, r1200..r1299
        QCOMPARE(w.rows()->rowCount(), 111);
        for (int r = 0; r < w.rows()->rowCount(); ++r)
            QVERIFY(w.cell(r, 1).startsWith("r12"));
        // Numbers match their display text; NULL matches nothing.
        filter->setText("1999");
        QTRY_COMPARE(w.label(), QString("1 of 2,000 rows"));
        filter->setText("null");
        QTRY_COMPARE(w.label(), QString("0 of 2,000 rows"));
        // Sorted and filtered at once.
        filter->setText("r19");
        QTRY_COMPARE(w.label(), QString("111 of 2,000 rows"));
        w.clickHeader(0);
        w.clickHeader(0);
        QCOMPARE(w.rows()->rowCount(), 111);
        QCOMPARE(w.cell(0, 0), QString("1999"));
        QCOMPARE(w.cell(110, 0), QString("19"));
        filter->clear();
        QTRY_VERIFY2(w.label().startsWith("2,000 rows (all fetched)"), qPrintable(w.label()));
        QCOMPARE(w.rows()->rowCount(), 2000);
        QCOMPARE(w.cell(0, 0), QString("2000"));
        // A new run empties the box.
        filter->setText("r5");
        w.run(series(engine, 10));
        QCOMPARE(filter->text(), QString());
        QCOMPARE(w.rows()->rowCount(), 10);
    }

    // File, Export result writes every row (also those not fetched yet) in the format of the
    // file's extension; a read-only folder keeps the old file and the grid.
    void exportFromWindow_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void exportFromWindow()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QTemporaryDir dir;
        const QString csv = dir.filePath("all.csv");

        // Nothing ran yet.
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].text, QString("There is no result to export"));
        w.script.boxes.clear();

        w.run(series(engine, 2500));
        QCOMPARE(w.rows()->rowCount(), 1000);
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QCOMPARE(w.script.boxes.size(), 0);
        const QJsonArray lines = testenv::readBack("csv", csv).array();
        QCOMPARE(lines.size(), 2501);
        QCOMPARE(lines[0].toArray()[1].toString(), hexOf("label"));
        QCOMPARE(lines[2500].toArray()[0].toString(), hexOf("2500"));
        QCOMPARE(lines[2500].toArray()[1].toString(), hexOf("r2500"));
        // The rest went to the file, not to the grid; the label says what was written.
        QCOMPARE(w.rows()->rowCount(), 1000);
        QCOMPARE(w.label(), "Exported 2,500 rows to " + csv);
        // Those rows are gone: a second export asks for the statement to run again.
        w.script.saveAnswers = {dir.filePath("again.csv")};
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].text,
                 QString("Run the statement again to export it again: the last export wrote the "
                         "rows the grid did not hold"));
        w.script.boxes.clear();
        QVERIFY(!QFile::exists(dir.filePath("again.csv")));

        // The grid's context menu exports as well; JSON Lines by the extension.
        w.run(series(engine, 2500));
        const QString jsonl = dir.filePath("all.jsonl");
        w.script.saveAnswers = {jsonl};
        w.gridAction("ActResultExport")->trigger();
        w.settle();
        QCOMPARE(testenv::readBack("jsonl", jsonl).array().size(), 2500);

        // A read-only folder: the message, the old file whole, the grid as it was. Needs an
        // unprivileged user: root writes anywhere.
        if (geteuid() == 0)
            return;
        const QByteArray before = fileBytes(csv);
        w.run(series(engine, 10));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.script.boxes[0].text.startsWith("Cannot create file " + csv), qPrintable(w.script.boxes[0].text));
        QCOMPARE(fileBytes(csv), before);
        QCOMPARE(w.rows()->rowCount(), 10);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Esc during the export of a result without end: the count rose under the grid while the
    // rest was written; then no message, the earlier file whole, no temporary file left, the grid
    // with the rows it had.
    void exportStoppedKeepsTheOldFile_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void exportStoppedKeepsTheOldFile()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QTemporaryDir dir;
        const QString csv = dir.filePath("kept.csv");
        putOldFile(csv);
        w.run("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s) SELECT i, 'r' || i AS label FROM s");
        QCOMPARE(w.rows()->rowCount(), 1000);
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        const QRegularExpression progress("^Exporting: ([\\d,]+) rows written$");
        const auto written = [&] {
            const QRegularExpressionMatch m = progress.match(w.label());
            return m.hasMatch() ? m.captured(1).remove(',').toLongLong() : qint64(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(written() > 50000, 60000);
        QVERIFY(w.form->isWorking());
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QVERIFY(w.waitIdle(20000));
        QApplication::processEvents();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(fileBytes(csv), QByteArray("old\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.csv"});
        QCOMPARE(w.rows()->rowCount(), 1000);
        QVERIFY2(!w.label().startsWith("Exporting"), qPrintable(w.label()));
    }

    // A result read ahead to its end is written from the rows the grid holds, off the window's
    // thread: every row once, in order.
    void exportOfAResultHeldWhole_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void exportOfAResultHeldWhole()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, {}, QString());
        w.run(series(engine, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(w.rows()->rowCount(), 30000, 60000);
        QVERIFY(w.waitIdle());
        const QString label = w.label();
        QVERIFY2(label.startsWith("30,000 rows (all fetched) in "), qPrintable(label));
        QTemporaryDir dir;
        const QString csv = dir.filePath("held.csv");
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        const QJsonArray lines = testenv::readBack("csv", csv).array();
        QCOMPARE(lines.size(), 30001);
        for (int i = 1; i <= 30000; ++i) {
            if (lines[i].toArray()[0].toString() != hexOf(QString::number(i)))
                QFAIL(qPrintable(QString("line %1 is not row %1").arg(i)));
        }
        QCOMPARE(w.label(), "Exported 30,000 rows to " + csv);
        // The statement's time stays as it was: the export's is not added to it.
        w.form->ui.EdtResultFilter->setText("1");
        QTRY_VERIFY(w.label().endsWith(" of 30,000 rows"));
        w.form->ui.EdtResultFilter->clear();
        QTRY_COMPARE(w.label(), label);
    }

    // A Run while an export writes ends the export as stopped: no message, the earlier file
    // whole, nothing left behind; the new result exports as usual.
    void runDuringExportStopsIt_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void runDuringExportStopsIt()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        QTemporaryDir dir;
        const QString csv = dir.filePath("kept.csv");
        putOldFile(csv);
        w.run(series(engine, 3000000));
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w.label().startsWith("Exporting"), 60000);
        w.run(series(engine, 3));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(fileBytes(csv), QByteArray("old\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.csv"});
        QVERIFY2(w.label().startsWith("3 rows (all fetched) in "), qPrintable(w.label()));

        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QCOMPARE(testenv::readBack("csv", csv).array().size(), 4);
    }

    // Select all in the context menu takes every row of the result, fetched or not.
    void selectAllFetchesAll()
    {
        Window w(Engine::Sqlite);
        w.run(series(Engine::Sqlite, 2500));
        w.gridAction("ActResultSelectAll")->trigger();
        w.settle();
        QCOMPARE(w.rows()->rowCount(), 2500);
        w.gridAction("ActResultCopyWithHeaders")->trigger();
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.size(), 2501);
        QCOMPARE(lines.first(), QString("i\tlabel"));
        QCOMPARE(lines.last(), QString("2500\tr2500"));
    }

    // A run that returns rows brings the result page forward; one that returns none, or fails,
    // leaves the page the user chose.
    void resultPageComesForward()
    {
        Window w(Engine::Sqlite, {"create table t (x integer)"});
        QTabWidget *pages = w.form->ui.PageControl2;
        pages->setCurrentWidget(w.form->ui.TsParameters);
        w.run("insert into t values (1)");
        QCOMPARE(pages->currentWidget(), w.form->ui.TsParameters);
        w.run("select nosuch from t");
        QCOMPARE(pages->currentWidget(), w.form->ui.TsParameters);
        w.run("select x from t where x > 5");
        QCOMPARE(pages->currentWidget(), w.form->ui.TabSheet3);
        pages->setCurrentWidget(w.form->ui.TabSheet5);
        w.run("select x from t");
        QCOMPARE(pages->currentWidget(), w.form->ui.TabSheet3);
    }

    // A run paints what it changes: the grid, the label under it, the button. The editor's frame
    // and the status bar keep their pixels, and are not painted again; a tab's own layout still
    // follows its tab bar and its size.
    void runRepaintsWhatChanged()
    {
        Window w(Engine::Sqlite, {"create table t (x integer)", "insert into t values (1), (2)"});
        w.run("select x from t");
        w.form->ui.Memo1->setPlainText("select x, x * 2 as y from t");
        w.settle();
        struct PaintCount : QObject {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::Paint;
                return false;
            }
        } far, grid;
        w.form->ui.GroupBox2->installEventFilter(&far);
        w.form->ui.StatusBar1->installEventFilter(&far);
        w.grid()->viewport()->installEventFilter(&grid);
        w.form->ui.BtnRun->click();
        w.settle();
        QVERIFY2(w.label().startsWith("2 rows (all fetched)"), qPrintable(w.label()));
        QVERIFY(grid.count > 0);
        QCOMPARE(far.count, 0);
        // What is on screen is what a full paint of the results gives, but for the few pixels
        // that antialiasing draws a shade apart.
        QWidget *lower = w.form->ui.PageControl2;
        const QRect area(lower->mapTo(w.form.get(), QPoint(0, 0)), lower->size());
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(w.form->winId())
                                 .toImage()
                                 .copy(area)
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage painted = w.form->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), painted.size());
        int apart = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = painted.pixel(x, y);
                apart += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b))})
                         > 16;
            }
        QCOMPARE(apart, 0);

        QTabWidget *pages = w.form->ui.PageControl2;
        const QString caption = pages->tabText(0);
        const int barWidth = pages->tabBar()->width();
        pages->setTabText(0, caption + " with a much longer caption");
        QTRY_VERIFY(pages->tabBar()->width() > barWidth);
        pages->setTabText(0, caption);
        QTRY_COMPARE(pages->tabBar()->width(), barWidth);
        const QSize page = w.form->ui.TabSheet3->size();
        w.form->resize(w.form->size() + QSize(40, 30));
        QTRY_VERIFY(w.form->ui.TabSheet3->width() > page.width() && w.form->ui.TabSheet3->height() > page.height());
    }

    // Past its first second a run's time counts under the grid beside the Stop link.
    void runningLabelCounts_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }

    void runningLabelCounts()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        Window w(engine, {"create table t (x integer)"});
        w.form->ui.Memo1->setPlainText(testenv::endlessSelect(engine));
        w.form->ui.BtnRun->click();
        const QRegularExpression running(QStringLiteral("^Running 0:00:0[1-9] \u2013$"));
        QTRY_VERIFY_WITH_TIMEOUT(running.match(w.label()).hasMatch(), 20000);
        QVERIFY(w.form->ui.LblStop->isVisible());
        const QString first = w.label();
        QTRY_VERIFY_WITH_TIMEOUT(w.label() != first && running.match(w.label()).hasMatch(), 20000);
        QTest::keyClick(w.form->ui.Memo1, Qt::Key_Escape);
        w.settle();
        QVERIFY(!w.label().startsWith("Running"));
        QVERIFY(!w.form->ui.LblStop->isVisible());
    }

    // Export writes the rows as the grid shows them, filtered and sorted, from the whole result
    // (fetched to its end first); NULL is an empty field, an empty text "".
    void exportAsShown_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("sorted");
        for (const Engine e : {Engine::Sqlite, Engine::Postgres}) {
            QTest::addRow("%s: filtered", qPrintable(testenv::engineName(e))) << e << false;
            QTest::addRow("%s: filtered and sorted", qPrintable(testenv::engineName(e))) << e << true;
        }
    }
    void exportAsShown()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, sorted);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.run(series(engine, 2500, ", case when i % 7 = 0 then null when i % 7 = 1 then '' else 'x' end AS n"));
        QCOMPARE(w.rows()->rowCount(), 1000);
        if (sorted) {
            w.clickHeader(0);
            w.clickHeader(0); // descending
        }
        w.form->ui.EdtResultFilter->setText("r25");
        // Unsorted, the grid may already have taken the rows read ahead when the filter applies.
        QTRY_VERIFY2(w.label().startsWith("12 of 2,500") || (!sorted && w.label().startsWith("11 of 1,000")),
                     qPrintable(w.label()));

        QTemporaryDir dir;
        const QString csv = dir.filePath("shown.csv");
        w.script.saveAnswers = {csv};
        w.form->ui.MiExportResult->trigger();
        QTRY_VERIFY(!w.label().startsWith("Exporting"));
        w.settle();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        QList<int> ids{25, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 2500};
        if (sorted)
            std::reverse(ids.begin(), ids.end());
        QByteArray expected = "i,label,n\r\n";
        for (const int i : ids)
            expected += QByteArray::number(i) + ",r" + QByteArray::number(i) + ","
                        + (i % 7 == 0   ? ""
                           : i % 7 == 1 ? "\"\""
                                        : "x")
                        + "\r\n";
        QCOMPARE(fileBytes(csv), expected);
        QCOMPARE(w.rows()->rowCount(), 12);
        QCOMPARE(w.label(), "Exported 12 rows to " + csv);
    }
};

QTEST_MAIN(TestResultsWindow)
#include "tst_results_window.moc"
