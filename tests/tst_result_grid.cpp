// The result grid in a real view, offscreen: scrolling fetches more rows, the label follows,
// NULL is drawn apart, and a failed fetch reaches the error box.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include "client/Query.h"
#include "client/ResultModel.h"
#include "client/ui/ResultGrid.h"
#include "common/ui/Dialogs.h"
#include "client/Worker.h"
#include "support/QueryWaits.h"
#include "support/TestEnv.h"

using Engine = testenv::Engine;
using talvane::Query;
using talvane::ResultModel;
using testenv::TestServer;

namespace {

QString series(Engine engine, int n, const QString &extra = {})
{
    if (engine == Engine::Postgres)
        return QString("SELECT i, 'r' || i AS label%2 FROM generate_series(1, %1) AS i").arg(n).arg(extra);
    return QString("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                   "SELECT i, 'r' || i AS label%2 FROM s")
        .arg(n)
        .arg(extra);
}

struct Grid {
    talvane::Worker worker;
    QTableView view;
    QLabel label;
    Query query{worker};
    Grid()
    {
        ConfigureResultGrid(&view, query.model(), &label);
        view.resize(400, 300);
        view.show();
    }
    ~Grid() { view.setModel(nullptr); }
};

} // namespace

class TestResultGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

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
        Grid grid;
        QCOMPARE(grid.label.text(), QString());
        grid.query.setDatabaseName(server.createAlias("scroll"));
        grid.query.setSql(series(engine, 15000));
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QCOMPARE(grid.label.text(), QString("1,000 rows fetched"));
        QCOMPARE(grid.view.horizontalHeader()->count(), 2);
        QCOMPARE(grid.query.model()->headerData(0, Qt::Horizontal).toString(), QString("i"));

        // No row header to lay out, rows scrolled by item: the range is the row count.
        QVERIFY(grid.view.verticalHeader()->isHidden());
        QCOMPARE(grid.view.verticalScrollMode(), QAbstractItemView::ScrollPerItem);
        QCOMPARE(grid.view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QApplication::processEvents();
        QVERIFY(grid.view.verticalScrollBar()->maximum() < 1000);

        // Each batch comes from the worker after the view asked for it.
        for (int i = 0; i < 10 && !grid.query.model()->atEnd(); ++i) {
            grid.view.scrollToBottom();
            QTRY_VERIFY(!grid.query.model()->isFetching());
        }
        QCOMPARE(grid.query.model()->rowCount(), 15000);
        QCOMPARE(grid.label.text(), QString("15,000 rows (all fetched)"));

        grid.query.close();
        QCOMPARE(grid.label.text(), QString());
        QCOMPARE(grid.view.horizontalHeader()->count(), 0);
    }

    void nullDrawnApart()
    {
        TestServer server(Engine::Sqlite);
        Grid grid;
        grid.query.setDatabaseName(server.createAlias("nulls"));
        grid.query.setSql("SELECT '' AS empty, NULL AS missing, 7 AS seven");
        QCOMPARE(testenv::openQuery(grid.query), QString());
        auto *delegate = dynamic_cast<ResultCellDelegate *>(grid.view.itemDelegate());
        QVERIFY(delegate);
        const auto option = [&](int column) {
            QStyleOptionViewItem o;
            o.initFrom(&grid.view);
            delegate->initStyleOption(&o, grid.query.model()->index(0, column));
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
        talvane::DialogScript script;
        {
            const talvane::ScopedDialogScript scripted(&script);
            Grid grid;
            grid.query.setDatabaseName(server.createAlias("failing"));
            grid.query.setSql(series(engine, 3000,
                                     engine == Engine::Postgres ? ", 1 / (2500 - i) AS r"
                                                                : ", CASE WHEN i = 2500 THEN abs(-9223372036854775807 - 1) END AS r"));
            QCOMPARE(testenv::openQuery(grid.query), QString());
            testenv::fetchToEnd(grid.query.model());
            QApplication::processEvents();
            QCOMPARE(script.boxes.size(), 1);
            QCOMPARE(script.boxes[0].caption, QString("Error"));
            QCOMPARE(script.boxes[0].text, grid.query.model()->fetchError());
            QCOMPARE(grid.label.text(), QString("2,499 rows fetched"));
        }
    }
};

QTEST_MAIN(TestResultGrid)
#include "tst_result_grid.moc"
