#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include "app/UntMain.h"
#include "common/Settings.h"
#include "history/ui/HistoryWindow.h"
#include "support/ScriptedWindow.h"

using testenv::Engine;

namespace {

// A 1600 x 1000 screen shown at twice the size: 800 x 500 logical pixels, less than the window's
// 633 x 638. The offscreen platform gives windows a frame, like a window manager's title bar.
constexpr char ScreenConfig[] = R"({"windowFrameMargins": true,
 "screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1000,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

} // namespace

class TestWindowPosition : public QObject {
    Q_OBJECT
private slots:
    void firstPositionOnScreenUnderScaleFactorTwo()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->geometry().size(), QSize(800, 500));
        const QRect available = screen->availableGeometry();

        testenv::ScriptedWindow w(Engine::Sqlite);
        w.open();
        const QRect frame = w.form->frameGeometry();
        QVERIFY2(frame.top() >= available.top() && frame.left() >= available.left(),
                 qPrintable(QStringLiteral("frame at %1,%2 on a screen of %3 x %4")
                                .arg(frame.left())
                                .arg(frame.top())
                                .arg(available.width())
                                .arg(available.height())));
        QVERIFY(frame.top() < w.form->geometry().top()); // the title bar is there, and on screen
        // It fits across, so across it stays centred.
        QVERIFY(qAbs(frame.center().x() - available.center().x()) <= 1);
        // The schema browser's dock widens the window as far as the screen leaves room.
        QCOMPARE(w.form->size(), QSize(std::min(633 + 230, available.width() - 32), 638));
    }

    // Size, position and splitters come back at the next start; a position that the screen no
    // longer holds is clamped into it.
    void placementIsKept()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.open();
        w.form->resize(560, 460);
        w.form->move(available.left() + 30, available.top() + 5);
        w.form->ui.Splitter1->setSizes({100, 200});
        const QList<int> sqlSizes = w.form->ui.Splitter1->sizes();
        const QList<int> joinSizes{150, 300};
        w.form->ui.Splitter2->setSizes(joinSizes);
        const QList<int> joinSaved = w.form->ui.Splitter2->sizes();
        const QPoint at = w.form->pos();
        QVERIFY(w.form->close());

        w.open();
        QCOMPARE(w.form->size(), QSize(560, 460));
        QCOMPARE(w.form->pos(), at);
        QCOMPARE(w.form->ui.Splitter1->sizes(), sqlSizes);
        QCOMPARE(w.form->ui.Splitter2->sizes(), joinSaved);
        QVERIFY(w.form->close());

        talvane::writeSetting("WindowGeometry", "5000,-300,520,420");
        w.open();
        const QRect frame = w.form->frameGeometry();
        // The title bar in reach, as for the first start.
        QVERIFY(available.contains(frame.topLeft()));
        QVERIFY(frame.left() + frame.width() / 2 < available.right());
    }

    // The history window comes back where it was left after a restart, from Param.ini on disk; a
    // place the screen no longer holds is clamped into it.
    void historyWindowPlacementIsKept()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.open();
        w.form->ui.MiHistory->trigger();
        auto *history = w.form->findChild<talvane::HistoryWindow *>("HistoryWindow");
        QVERIFY(history && history->isVisible());
        history->resize(420, 260);
        history->move(available.left() + 50, available.top() + 40);
        const QPoint at = history->pos();
        const QSize size = history->size();
        QVERIFY(w.form->close());
        QFile ini(talvane::appFolder() + "Param.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains(
            QStringLiteral("HistoryWindowGeometry=%1,%2,420,260").arg(at.x()).arg(at.y()).toUtf8()));

        w.open();
        QVERIFY(!w.form->findChild<talvane::HistoryWindow *>("HistoryWindow"));
        w.form->ui.MiHistory->trigger();
        history = w.form->findChild<talvane::HistoryWindow *>("HistoryWindow");
        QVERIFY(history && history->isVisible());
        QCOMPARE(history->size(), size);
        QCOMPARE(history->pos(), at);
        QVERIFY(w.form->close());

        talvane::writeSetting("HistoryWindowGeometry", "5000,-300,420,260");
        w.open();
        w.form->ui.MiHistory->trigger();
        history = w.form->findChild<talvane::HistoryWindow *>("HistoryWindow");
        QVERIFY(history && history->isVisible());
        QCOMPARE(history->size(), size);
        const QRect frame = history->frameGeometry();
        QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3 x %4")
                                                           .arg(frame.left())
                                                           .arg(frame.top())
                                                           .arg(frame.width())
                                                           .arg(frame.height())));
    }
};

// The scale factor and the screen are the platform's, fixed before the application exists.
int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(ScreenConfig) < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestWindowPosition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_position.moc"
