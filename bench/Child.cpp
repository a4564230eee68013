// Figures that need a process of their own: start-up, and peak memory that must not mix with the
// other figures' allocations.
#include "Child.h"
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTableView>
#include <QWindow>
#include <cstdio>
#include <unistd.h>
#include "Harness.h"
#include "LeaveFigures.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "common/ui/SqlEditor.h"
#include "results/ResultModel.h"

namespace bench {

namespace {

class ExposeWatch : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            seen = true;
        // False passes the event on, so the window still handles the expose and paints.
        return false;
    }
};

// Shows the window and returns once its first expose has been handled (and so painted).
void showAndWaitExposed(QWidget &window)
{
    window.show();
    // The handle exists only once the native window has been created, which show() does; asked for
    // earlier it could be null.
    QWindow *handle = window.windowHandle();
    ExposeWatch watch;
    if (handle) {
        // The expose may already have come during show(), before the filter is in place. Without
        // this check the loop below could wait for an event that is past.
        watch.seen = handle->isExposed();
        handle->installEventFilter(&watch);
    }
    // WaitForMoreEvents sleeps until something arrives, so the wait does not spin and take
    // processor time from the painting.
    while (handle && !watch.seen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    if (handle)
        handle->removeEventFilter(&watch);
}

// Ends the process with the one result line its caller asked for. Code after a call to it never
// runs, so the modes below need no return of their own.
[[noreturn]] void finish(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // _exit does not flush stdio buffers, so without this the line could be lost when stdout is a
    // pipe.
    std::fflush(stdout);
    // Tear-down is no part of any figure.
    _exit(0);
}

} // namespace

// Arguments are read from argv[2] on: mode, application folder, alias. One that is not given
// becomes an empty string. An unknown mode returns 2 and leaves stdout empty.
int childMain(int argc, char **argv)
{
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString appFolder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString alias = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    if (mode == QLatin1String("bare")) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(633, 638);
        window.setCentralWidget(new QTableView(&window));
        showAndWaitExposed(window);
        // The value is a reading of the clock, not a duration; whoever compares it needs a start
        // time from the same clock.
        finish("shown=" + QByteArray::number(qint64(nowNs())));
    }
    if (mode == QLatin1String("startup")) {
        useAppFolder(appFolder);
        QApplication app(argc, argv);
        takeShownMessages(); // installs the answers before the window asks anything
        TForm1 form;
        showAndWaitExposed(form);
        // Read before the wait below, so that loading the catalogue counts in filled but not in
        // shown.
        const qint64 shown = nowNs();
        // The catalogue comes from the worker while the window is on screen.
        waitFor([&] { return !form.isStarting(); });
        const qint64 filled = nowNs();
        // A message the window showed while starting makes the run an error, since its times would
        // then describe a start-up that went wrong.
        const QStringList errors = takeShownMessages();
        if (!errors.isEmpty())
            finish("error=" + errors.join(QStringLiteral(" | ")).toUtf8());
        finish("shown=" + QByteArray::number(shown)
               + " tables=" + QByteArray::number(qsizetype(form.ui.PopupMenu1->actions().size()))
               + " filled=" + QByteArray::number(filled) + " lines=" + QByteArray::number(form.ui.Memo1->blockCount()));
    }
    if (mode == QLatin1String("memory")) {
        useAppFolder(appFolder);
        QApplication app(argc, argv);
        QString error;
        std::unique_ptr<TForm1> form = makeWindow(&error);
        if (!form)
            finish("error=" + error.toUtf8());
        QCoreApplication::processEvents();
        // Read before the query runs, so idle stands for the window without a result and the later
        // peak includes the fetched rows.
        const std::int64_t idle = peakRssBytes();
        qint64 fetched = 0;
        if (!runThroughWindow(*form, alias, QStringLiteral("SELECT * FROM t"), -1, &fetched, &error))
            finish("error=" + error.toUtf8());
        const std::int64_t peak = peakRssBytes();
        // -1 tells a query that left no model from a model that holds 0 bytes.
        const qint64 store = form->ui.ffQuery1->model() ? qint64(form->ui.ffQuery1->model()->bytesHeld()) : -1;
        finish(QStringLiteral("idle=%1 peak=%2 rows=%3 store=%4").arg(idle).arg(peak).arg(fetched).arg(store).toUtf8());
    }
    if (mode == QLatin1String("close"))
        return closeChild(appFolder, alias);
    std::fprintf(stderr, "unknown child mode\n");
    return 2;
}

} // namespace bench
