/*
 * Measures what it costs to leave a large result, either by running another statement or by
 * closing the program. leaveResult times a small select in a window that still shows the large
 * one, then the same select in a fresh window. closeWithResult starts this program again as a
 * child running closeChild, which prints the moment just before it closes; the parent subtracts
 * that from the moment the child is gone. This works because nowNs reads the same clock in both
 * processes.
 */
#include "LeaveFigures.h"
#include <QApplication>
#include <cstdio>
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"

namespace bench {

namespace {

const QString SelectAll = QStringLiteral("SELECT * FROM t");
const QString SelectOne = QStringLiteral("select 1");
constexpr qint64 FirstRows = 1000;

// Runs sql in the window until it shows wantRows rows; false with error when it did not.
bool show(TForm1 &form, const QString &alias, const QString &sql, qint64 wantRows, QString *error)
{
    qint64 fetched = 0;
    if (!runThroughWindow(form, alias, sql, wantRows, &fetched, error))
        return false;
    // More rows than asked for are fine, as fetching may have run ahead; only too few is an error.
    if (fetched < wantRows) {
        *error = QStringLiteral("%1 showed %2 rows").arg(sql).arg(fetched);
        return false;
    }
    return true;
}

std::optional<Sample> timeSelectOne(TForm1 &form, const QString &alias, QString *error)
{
    qint64 fetched = 0;
    std::optional<Sample> taken = runThroughWindow(form, alias, SelectOne, 1, &fetched, error);
    // A count other than one means the window shows something else than this statement's result,
    // so the time is thrown away.
    if (taken && fetched != 1) {
        *error = QStringLiteral("select 1 showed %1 rows").arg(fetched);
        return std::nullopt;
    }
    return taken;
}

} // namespace

bool leaveResult(const Options &opt, const EngineSetup &e, const QString &name)
{
    QList<double> ours, peer, oursCpu, peerCpu;
    QString error;
    for (int i = 0; i < opt.runs && error.isEmpty(); ++i) {
        std::unique_ptr<TForm1> form = makeWindow(&error);
        if (!form || !show(*form, e.rowsAlias, SelectAll, FirstRows, &error))
            break;
        if (const std::optional<Sample> left = timeSelectOne(*form, e.rowsAlias, &error)) {
            ours << left->ms;
            oursCpu << left->cpuMs;
        }
        // The new window is made first, then the assignment destroys the old one with its large
        // result. Both happen before the timed select, so neither is charged to the peer.
        form = makeWindow(&error);
        // This first select opens the session, so the timed one after it does not pay for
        // connecting.
        if (!form || !show(*form, e.rowsAlias, SelectOne, 1, &error))
            break;
        if (const std::optional<Sample> alone = timeSelectOne(*form, e.rowsAlias, &error)) {
            peer << alone->ms;
            peerCpu << alone->cpuMs;
        }
    }
    // One error discards the whole figure, including the rounds that went well.
    if (!error.isEmpty() || ours.isEmpty() || peer.isEmpty()) {
        printFailure(name, error);
        printFigure(name, std::nullopt, std::nullopt);
        return false;
    }
    printNote(QStringLiteral("%1: the peer is select 1 in a fresh window after a first select 1").arg(name));
    printCpu(name, median(oursCpu), median(peerCpu));
    printFigure(name, median(ours), median(peer));
    return true;
}

bool closeWithResult(const Options &opt, const EngineSetup &e, const QString &name)
{
    QList<double> closes;
    QString error;
    for (int i = 0; i < opt.runs; ++i) {
        const std::optional<QByteArray> out =
            captureProgram({opt.exe, QStringLiteral("--child"), QStringLiteral("close"), e.appFolder, e.rowsAlias});
        // captureProgram returns only after the child has been reaped, so its whole teardown lies
        // before this moment.
        const std::int64_t exited = nowNs();
        if (!out || !out->startsWith("closing=")) {
            error = out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("the child process failed");
            break;
        }
        // Skips the 8 characters of "closing=". A close at 5000000000 ns and an exit at 5120000000
        // ns give 120 ms.
        closes << double(exited - out->mid(8).trimmed().toLongLong()) / 1e6;
    }
    if (closes.isEmpty()) {
        printFailure(name, error);
        printFigure(name, std::nullopt, 200.0);
        return false;
    }
    printNote(QStringLiteral("%1: from the close to the process's end, the window over the first rows of %2 rows")
                  .arg(name)
                  .arg(opt.rows));
    printFigure(name, median(closes), 200.0);
    return true;
}

int closeChild(const QString &appFolder, const QString &alias)
{
    useAppFolder(appFolder);
    // QApplication keeps using argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "talvane_bench";
    char *argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    QString error;
    std::unique_ptr<TForm1> form = makeWindow(&error);
    if (!form || !show(*form, alias, SelectAll, FirstRows, &error)) {
        std::printf("error=%s\n", qPrintable(error));
        return 1;
    }
    form->setModified(false);
    std::printf("closing=%lld\n", static_cast<long long>(nowNs()));
    // stdout is a pipe here and therefore buffered; the flush sends the line before the teardown
    // starts.
    std::fflush(stdout);
    // As the program ends: the window closes and goes, then the application.
    form->close();
    // The window has to go before the application, since widgets must not outlive their
    // QApplication.
    form.reset();
    app.reset();
    return 0;
}

} // namespace bench
