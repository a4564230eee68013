/*
 * Measures an export and a sort through the window's own menu action and header signal, and
 * compares two exported files line by line. Both timed functions begin with runThroughWindow and
 * wait for the window to be idle before they take their sample. They differ in what the figure
 * holds: the export adds the run's time to its own, while the sort leaves the run out.
 */
#include "ResultsBench.h"
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include "Ours.h"
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "results/ResultModel.h"

namespace bench {

namespace {

const QString kSelectAll = QStringLiteral("SELECT * FROM t");

// A negative cpuMs marks a CPU time that is not known, and one such part makes the whole sum
// unknown: 40 and -1 give -1, not 39.
Sample plus(const Sample &a, const Sample &b)
{
    return {a.ms + b.ms, a.cpuMs >= 0 && b.cpuMs >= 0 ? a.cpuMs + b.cpuMs : -1};
}

bool failed(QString *error)
{
    const QStringList shown = takeShownMessages();
    if (shown.isEmpty())
        return false;
    *error = shown.join(QStringLiteral(" | "));
    return true;
}

} // namespace

std::optional<Sample> exportThroughWindow(TForm1 &form, const QString &alias, const QString &path, qint64 expectRows,
                                          QString *error)
{
    Q_UNUSED(expectRows);
    // A file left from an earlier export would otherwise pass the size check below even if nothing
    // had been written.
    QFile::remove(path);
    qint64 fetched = 0;
    // Waits for the first 1000 rows only, so the export may begin while the rest of the result is
    // still unread.
    const std::optional<Sample> ran = runThroughWindow(form, alias, kSelectAll, 1000, &fetched, error);
    if (!ran)
        return std::nullopt;
    talvane::DialogScript *script = talvane::installedDialogScript();
    if (!script) {
        *error = QStringLiteral("no dialog script");
        return std::nullopt;
    }
    // Has to be set before the action is triggered, as the save dialog takes its answer from here.
    script->saveAnswers = {path};
    const Stopwatch clock;
    form.ui.MiExportResult->trigger();
    waitFor([&] { return !form.isWorking(); });
    QCoreApplication::processEvents();
    const Sample exported = clock.sample();
    if (failed(error))
        return std::nullopt;
    // QFileInfo gives 0 for a missing file as well, so this covers both no file and an empty one.
    if (QFileInfo(path).size() == 0) {
        *error = QStringLiteral("no file written");
        return std::nullopt;
    }
    return plus(*ran, exported);
}

std::optional<Sample> sortThroughWindow(TForm1 &form, const QString &alias, int column, qint64 expectRows,
                                        QString *error)
{
    qint64 fetched = 0;
    if (!runThroughWindow(form, alias, kSelectAll, -1, &fetched, error))
        return std::nullopt;
    // The full table must be in the grid first, so that the time is that of sorting and holds no
    // fetching.
    if (fetched != expectRows) {
        *error = QStringLiteral("the grid holds %1 rows, expected %2").arg(fetched).arg(expectRows);
        return std::nullopt;
    }
    QHeaderView *header = form.ui.DBGrid1->horizontalHeader();
    const Stopwatch clock;
    emit header->sectionClicked(column);
    waitFor([&] { return !form.isWorking(); });
    QCoreApplication::processEvents();
    form.ui.DBGrid1->viewport()->repaint();
    const Sample taken = clock.sample();
    if (failed(error))
        return std::nullopt;
    const QAbstractItemModel *rows = form.ui.DBGrid1->model();
    if (rows->rowCount() != expectRows || !header->isSortIndicatorShown()) {
        *error = QStringLiteral("the grid did not sort");
        return std::nullopt;
    }
    return taken;
}

// Reads both files in step, so one inserted line makes the lines after it count as differing too,
// unless they happen to match. Once the shorter file has ended, each further line of the longer
// one is a difference: 5 lines against 3 give at least 2.
QString compareFiles(const QString &ours, const QString &peer)
{
    QFile a(ours), b(peer);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read both files");
    qint64 line = 0, differing = 0, crlfOurs = 0, crlfPeer = 0;
    QByteArray firstOurs, firstPeer;
    qint64 firstLine = -1;
    // Line ends are told apart from the values: RFC 4180 asks for CR LF, the peers write LF.
    const auto plain = [](QByteArray text, qint64 &crlf) {
        if (text.endsWith("\r\n")) {
            ++crlf;
            text.chop(2);
            text.append('\n');
        }
        return text;
    };
    for (;;) {
        const QByteArray x = plain(a.readLine(), crlfOurs);
        const QByteArray y = plain(b.readLine(), crlfPeer);
        // A blank line still holds its line end, so an empty read means there is nothing left; the
        // loop goes on until that is true of both files.
        if (x.isEmpty() && y.isEmpty())
            break;
        ++line;
        if (x != y) {
            if (differing++ == 0) {
                firstLine = line;
                firstOurs = x;
                firstPeer = y;
            }
        }
    }
    const QString ends =
        QStringLiteral("CR LF line ends: ours %1, peer %2 of %3 lines; ").arg(crlfOurs).arg(crlfPeer).arg(line);
    if (differing == 0)
        return ends + QStringLiteral("otherwise the same bytes");
    // Cuts at 120 bytes and spells out line ends, so the report stays short and on one line.
    const auto shown = [](const QByteArray &text) {
        return QString::fromUtf8(text.left(120))
            .replace(QLatin1String("\r"), QLatin1String("\\r"))
            .replace(QLatin1String("\n"), QLatin1String("\\n"));
    };
    return ends
           + QStringLiteral("%1 of %2 lines differ otherwise; first at line %3: ours \"%4\", peer \"%5\"")
                 .arg(differing)
                 .arg(line)
                 .arg(firstLine)
                 .arg(shown(firstOurs), shown(firstPeer));
}

} // namespace bench
