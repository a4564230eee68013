// The result grid in a real view, offscreen: scrolling fetches more rows, the label follows,
// NULL is drawn apart, and a failed fetch reaches the error box.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <memory>
#include "client/Worker.h"
#include "common/ui/Dialogs.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "results/ui/CellViewer.h"
#include "results/ui/ResultGrid.h"
#include "results/ui/ResultsController.h"
#include "support/QueryWaits.h"
#include "support/ResultRows.h"
#include "support/TestEnv.h"

using Engine = testenv::Engine;
using talvane::CellViewer;
using talvane::Query;
using talvane::ResultCellDelegate;
using talvane::ResultColumnMaxWidth;
using talvane::ResultModel;
using testenv::TestServer;

namespace {

using testenv::series;

// The member order is part of the contract. The query holds a reference to the worker, so the
// worker is declared first and dies last; the controller is declared last and goes first, while
// the view, the label and the model it was given still exist.
struct Grid {
    talvane::Worker worker;
    QTableView view;
    QLabel label;
    Query query{worker};
    Grid()
    {
        // Passing the model here, before any query is opened, lets a test check the label and
        // header both empty and filled. The view is then shown, because visualRect, scroll ranges
        // and grabs need a laid out viewport.
        results = std::make_unique<talvane::ResultsController>(talvane::ResultsController::Widgets{&view, &label},
                                                               query.model());
        view.resize(400, 300);
        view.show();
    }
    std::unique_ptr<talvane::ResultsController> results;
    // The query, which provides the model, is destroyed before the view, so the view lets go of
    // the model first.
    ~Grid() { view.setModel(nullptr); }
};

// The viewer a double click opened, if any.
CellViewer *openViewer()
{
    // Closed viewers can still be in this list for a while, so visibility decides. That is what
    // lets a test close one viewer and then tell whether the next double click opened another.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *viewer = qobject_cast<CellViewer *>(w); viewer && viewer->isVisible())
            return viewer;
    return nullptr;
}

void doubleClick(QTableView &view, int row, int column)
{
    // The rectangle is in viewport coordinates, hence the events sent to the viewport below. The
    // cell has to be on screen, or the click lands elsewhere.
    const QRect rect = view.visualRect(view.model()->index(row, column));
    // The view takes a double click only after a press on the same cell, as a person makes it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
}

} // namespace

class TestResultGrid : public QObject {
    Q_OBJECT
private slots:
    // The label texts compared below carry group separators, as in "1,000 rows", so the locale is
    // fixed rather than taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Qt Test runs this before the test of the same name and then runs that test once for each row
    // added here. QFETCH reads the engine column back by its name.
    void scrollingFetchesMore_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void scrollingFetchesMore()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        // Nothing read ahead: rows come as the view asks for them.
        server.addServerKeys("ResultMemoryMB=0\r\n");
        Grid grid;
        // No result yet means no text, the same state the label returns to after close() at the
        // end.
        QCOMPARE(grid.label.text(), QString());
        grid.query.setDatabaseName(server.createAlias("scroll"));
        grid.query.setSql(series(engine, 15000));
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QCOMPARE(grid.label.text(), QString("1,000 rows read; the database keeps this result open"));
        // series() gives two columns of its own; columns a test adds through its last argument
        // therefore start at section 2.
        QCOMPARE(grid.view.horizontalHeader()->count(), 2);
        QCOMPARE(grid.query.model()->headerData(0, Qt::Horizontal).toString(), QString("i"));

        // No row header to lay out, rows scrolled by item: the range is the row count.
        QVERIFY(grid.view.verticalHeader()->isHidden());
        QCOMPARE(grid.view.verticalScrollMode(), QAbstractItemView::ScrollPerItem);
        QCOMPARE(grid.view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QApplication::processEvents();
        // Scrolled by item, the range is the row count less the rows that fit on screen. With the
        // 1,000 rows of the open it has to stay below 1,000; a larger value would mean that more
        // rows had already come in.
        QVERIFY(grid.view.verticalScrollBar()->maximum() < 1000);

        // Each batch comes from the worker after the view asked for it.
        for (int i = 0; i < 10 && !grid.query.model()->atEnd(); ++i) {
            // Qt's item views call fetchMore() when the vertical scroll bar reaches its end, so
            // this is the request itself. The wait that follows runs the event loop, through which
            // the worker's rows arrive.
            grid.view.scrollToBottom();
            QTRY_VERIFY(!grid.query.model()->isFetching());
        }
        QCOMPARE(grid.query.model()->rowCount(), 15000);
        QCOMPARE(grid.label.text(), QString("15,000 rows (all fetched)"));

        // Closing has to clear what the controller put on screen: the label text and the columns.
        grid.query.close();
        QCOMPARE(grid.label.text(), QString());
        QCOMPARE(grid.view.horizontalHeader()->count(), 0);
    }

    void nullDrawnApart()
    {
        TestServer server(Engine::Sqlite);
        Grid grid;
        grid.query.setDatabaseName(server.createAlias("nulls"));
        // One row with the three cases side by side: a text of length zero, a NULL and a number.
        // The first two would look alike if the delegate did not mark the NULL.
        grid.query.setSql("SELECT '' AS empty, NULL AS missing, 7 AS seven");
        QCOMPARE(testenv::openQuery(grid.query), QString());
        // Grid installs no delegate itself, so the cast also checks that setting up the controller
        // gave the view one.
        auto *delegate = dynamic_cast<ResultCellDelegate *>(grid.view.itemDelegate());
        QVERIFY(delegate);
        // Each call builds a fresh option from the view's palette and state, so the italic font or
        // colour set for one cell cannot carry over to the next one compared.
        const auto option = [&](int column) {
            QStyleOptionViewItem o;
            o.initFrom(&grid.view);
            delegate->initStyleOption(&o, grid.view.model()->index(0, column));
            return o;
        };
        QCOMPARE(option(0).text, QString());
        QVERIFY(!option(0).font.italic());
        QCOMPARE(option(1).text, QString("(null)"));
        QVERIFY(option(1).font.italic());
        QVERIFY(option(1).palette.color(QPalette::Text) != option(0).palette.color(QPalette::Text));
        QCOMPARE(option(2).text, QString("7"));
        QVERIFY(option(2).displayAlignment & Qt::AlignRight);
    }

    void failedFetchShowsError_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void failedFetchShowsError()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        // Declared outside the inner block so that it outlives both the scripted dialogs and the
        // grid. While the scope below lasts, an error box is recorded in boxes and the test reads
        // it there.
        talvane::DialogScript script;
        {
            const talvane::ScopedDialogScript scripted(&script);
            Grid grid;
            grid.query.setDatabaseName(server.createAlias("failing"));
            // Row 2,500 fails on either engine: PostgreSQL divides by 2500 - 2500, and SQLite
            // takes abs() of the smallest 64-bit integer, whose positive value does not fit. That
            // lies beyond the first 1,000 rows, so the open succeeds and the error comes from a
            // later fetch.
            grid.query.setSql(series(engine, 3000,
                                     engine == Engine::Postgres
                                         ? ", 1 / (2500 - i) AS r"
                                         : ", CASE WHEN i = 2500 THEN abs(-9223372036854775807 - 1) END AS r"));
            QCOMPARE(testenv::openQuery(grid.query), QString());
            testenv::fetchToEnd(grid.query.model());
            QApplication::processEvents();
            // One failure gives exactly one box, with the same text the model keeps. The 2,499
            // rows before the failing one stay in the grid and are counted in the label.
            QCOMPARE(script.boxes.size(), 1);
            QCOMPARE(script.boxes[0].caption, QString("Error"));
            QCOMPARE(script.boxes[0].text, grid.query.model()->fetchError());
            QCOMPARE(grid.label.text(), QString("2,499 rows fetched, then stopped by an error"));
        }
    }

    // The grid draws a cell as the style draws it: numbers, texts, NULLs, an empty text, texts cut
    // short or of two lines, right to left, a selected row and the current cell.
    void cellsDrawnAsTheStyleDraws()
    {
        TestServer server(Engine::Sqlite);
        Grid grid;
        grid.query.setDatabaseName(server.createAlias("drawn"));
        // The column names stay short while the values differ in kind from row to row, so one
        // column mixes texts, numbers and NULLs. The printf call gives 90 letters, to be cut short
        // in its cell.
        grid.query.setSql("SELECT 12345 AS n, 'text' AS t, NULL AS z, '' AS e, 3.25 AS r, printf('%.90c', 'w') AS cut, "
                          "'two' || char(10) || 'lines' AS two, 'שלום abc' AS rtl "
                          "UNION ALL SELECT -7, 'Ünïcödé ✓', 1, 'x', NULL, 'short', 'one', 'abc שלום' "
                          "UNION ALL SELECT 0, NULL, 'z', NULL, 1e300, NULL, NULL, NULL");
        QCOMPARE(testenv::openQuery(grid.query), QString());
        grid.view.resize(900, 200);
        grid.view.selectRow(1);
        grid.view.setFocus();
        grid.view.setCurrentIndex(grid.view.model()->index(2, 1));
        QApplication::processEvents();
        // grab() paints the viewport through the delegate now installed. Selection, focus and
        // current cell are set before it and left alone until the second grab, so the delegate is
        // the one thing that differs.
        const QImage ours = grid.view.viewport()->grab().toImage();

        // The same cells, each drawn by the style alone.
        struct StyleDrawn : ResultCellDelegate {
            using ResultCellDelegate::ResultCellDelegate;
            // This skips the paint of ResultCellDelegate but keeps its initStyleOption, which
            // QStyledItemDelegate::paint calls virtually. Both images thus show the same text,
            // font, colours and alignment, and a difference can come only from the painting.
            void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
            {
                QStyledItemDelegate::paint(painter, option, index);
            }
        };
        // A view does not own its delegate, and styleDrawn dies before the grid does. The first
        // delegate is therefore kept and put back before the comparisons, which may leave the
        // function early.
        QAbstractItemDelegate *kept = grid.view.itemDelegate();
        StyleDrawn styleDrawn;
        grid.view.setItemDelegate(&styleDrawn);
        const QImage theirs = grid.view.viewport()->grab().toImage();
        grid.view.setItemDelegate(kept);
        QCOMPARE(ours.size(), theirs.size());
        QVERIFY(ours == theirs);
    }

    // A later batch whose first screenful is wider widens the column, up to the limit; a column
    // the user sized stays as the user left it.
    void laterBatchWidens()
    {
        TestServer server(Engine::Sqlite);
        server.addServerKeys("ResultMemoryMB=0\r\n");
        Grid grid;
        grid.query.setDatabaseName(server.createAlias("widen"));
        // The added columns are sections 2, 3 and 4. The long text of "grows" fills exactly rows
        // 1,001 to 11,000, the second batch, so the third batch is narrow again; "capped" holds
        // 200 letters, more than the limit lets through.
        grid.query.setSql(
            series(Engine::Sqlite, 25000,
                   ", CASE WHEN i BETWEEN 1001 AND 11000 THEN 'a much longer label than before' ELSE 'r' END AS grows, "
                   "CASE WHEN i > 1000 THEN 'another longer label' ELSE 'r' END AS kept, "
                   "CASE WHEN i > 1000 THEN printf('%.200c', 'w') ELSE 'r' END AS capped"));
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QHeaderView *header = grid.view.horizontalHeader();
        const int grows = header->sectionSize(2);
        header->resizeSection(3, 30); // the user's choice
        // Read back rather than taken as 30, since a header may hold a section to its minimum
        // size.
        const int chosen = header->sectionSize(3);
        const int capped = header->sectionSize(4);
        grid.query.model()->fetchMore();
        // 1,000 rows from the open and 10,000 from this fetch. The wait is on the count because
        // the batch arrives through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(grid.query.model()->rowCount(), 11000, 60000);
        QVERIFY2(header->sectionSize(2) > grows + 40, qPrintable(QString::number(header->sectionSize(2))));
        // Model row 1000 is i = 1001, the first row of the new batch and one with the long text.
        // The extra pixel is the room QTableView's own column fit leaves for the grid line.
        QCOMPARE(header->sectionSize(2),
                 qMin(ResultColumnMaxWidth, grid.view.sizeHintForIndex(grid.view.model()->index(1000, 2)).width() + 1));
        QCOMPARE(header->sectionSize(3), chosen);
        QVERIFY(header->sectionSize(4) > capped);
        QCOMPARE(header->sectionSize(4), ResultColumnMaxWidth);
        // Narrower batches never narrow a column.
        const int wide = header->sectionSize(2);
        grid.query.model()->fetchMore();
        QTRY_COMPARE_WITH_TIMEOUT(grid.query.model()->rowCount(), 21000, 60000);
        QCOMPARE(header->sectionSize(2), wide);
    }

    // A double click on a header divider fits the column to the rows on screen, not to rows
    // below them.
    void dividerFitsRowsOnScreen()
    {
        TestServer server(Engine::Sqlite);
        Grid grid;
        grid.query.setDatabaseName(server.createAlias("divider"));
        // The medium text is in model row 2, on screen, and the longest in model row 16, just
        // below it. A fit that looks too far down therefore gives a visibly larger width.
        grid.query.setSql(series(
            Engine::Sqlite, 100,
            ", CASE WHEN i = 3 THEN 'medium text here' WHEN i = 17 THEN 'a very long text that is only just below' "
            "ELSE 'x' END AS t"));
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QApplication::processEvents();
        QHeaderView *header = grid.view.horizontalHeader();
        // Made narrow first, so the width checked at the end must come from the double click.
        header->resizeSection(2, 20);
        // Just below the screen: the view's own fit, which measures rows past the screen, would
        // take it.
        QVERIFY(grid.view.rowAt(grid.view.viewport()->height() - 1) < 16);
        // One pixel inside the right edge of section 2, where the header takes the mouse as being
        // on the divider of that section.
        const int x = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QApplication::processEvents();
        const int medium = grid.view.sizeHintForIndex(grid.view.model()->index(2, 2)).width() + 1;
        // The title has to fit as well, so the expected width is the larger of the widest visible
        // cell and the header's own hint.
        QCOMPARE(header->sectionSize(2), qMax(medium, header->sectionSizeHint(2)));
        QVERIFY(header->sectionSize(2) < grid.view.sizeHintForIndex(grid.view.model()->index(16, 2)).width());
    }

    // A double click on a long, multi-line or binary cell shows the whole value; Copy puts the raw
    // value on the clipboard. A short cell opens nothing.
    void doubleClickOpensViewer()
    {
        TestServer server(Engine::Sqlite);
        Grid grid;
        // 3,000 times five characters and three more make 15,003, far more than a cell shows. The
        // text has no quotes, so it can stand inside the INSERT as it is.
        const QString longText = QString("word ").repeated(3000) + "end";
        grid.query.setDatabaseName(server.createAlias(
            "viewer", {"CREATE TABLE v (id INTEGER, t TEXT, b BLOB)", "INSERT INTO v VALUES (1, 'short', NULL)",
                       "INSERT INTO v VALUES (2, '" + longText + "', X'00414243ff')",
                       "INSERT INTO v VALUES (3, 'two' || char(10) || 'lines', NULL)"}));
        grid.query.setSql("SELECT id, t, b FROM v ORDER BY id");
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QApplication::processEvents();

        // The short cell comes first, while no viewer has been opened, so a viewer found here
        // could come only from this click.
        doubleClick(grid.view, 0, 1);
        QVERIFY(!openViewer());

        doubleClick(grid.view, 1, 1);
        CellViewer *viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QString("t"));
        QCOMPARE(viewer->shownText(), longText);
        viewer->findChild<QPushButton *>("CellViewerCopy")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), longText);
        viewer->close();
        QApplication::processEvents();
        QVERIFY(!openViewer());

        doubleClick(grid.view, 2, 1);
        viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->shownText(), QString("two\nlines"));
        viewer->close();

        doubleClick(grid.view, 1, 2);
        viewer = openViewer();
        QVERIFY(viewer);
        // A full line has 50 characters between the offset and the bar: two groups of 23 with two
        // spaces after each. Five bytes take 14, which leaves 36 blanks. Bytes 00 and ff have no
        // printable form and appear as dots.
        QCOMPARE(viewer->shownText(), "00000000  00 41 42 43 ff" + QString(36, ' ') + "|.ABC.|\n5 bytes");
        viewer->findChild<QPushButton *>("CellViewerCopy")->click();
        // The copied form is the bytes in hex after \x, without the offsets, dots and byte count
        // of the dump on screen.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("\\x00414243ff"));
        viewer->close();
        QApplication::processEvents();
    }

    void hexDump()
    {
        // Bytes 60 to 99, hex 3c to 63. With a limit of 32 the dump shows two lines of 16, ending
        // at 5b, and the last line reports the other 8 along with the full size of 40.
        QByteArray bytes;
        for (int i = 0; i < 40; ++i)
            bytes.append(char(i + 60));
        QCOMPARE(CellViewer::hexDump(bytes, 32),
                 QString("00000000  3c 3d 3e 3f 40 41 42 43  44 45 46 47 48 49 4a 4b  |<=>?@ABCDEFGHIJK|\n"
                         "00000010  4c 4d 4e 4f 50 51 52 53  54 55 56 57 58 59 5a 5b  |LMNOPQRSTUVWXYZ[|\n"
                         "… 8 more bytes; Copy takes the whole value\n40 bytes"));
    }
};

// Widgets need a QApplication, which this macro creates before it runs the slots.
QTEST_MAIN(TestResultGrid)
#include "tst_result_grid.moc"
