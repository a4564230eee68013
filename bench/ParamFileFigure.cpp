/*
 * Writes a query document and a parameter file next to it, then times the window and a python3
 * process on them in turn and prints the medians. Both files share the base name `big`, the
 * document being what the window is given and the csv what Python reads. Their content is
 * computed, so they are rewritten only when the bytes on disk differ. Each side checks its row
 * count against the constants here, and a single failure ends the figure without values.
 */
#include "ParamFileFigure.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "execution/ParamGrid.h"
#include "execution/ui/ParamGridView.h"

using talvane::ParamGridView;

namespace bench {

namespace {

const QString FigureName = QStringLiteral("S14_paramfile_350k");
constexpr int Lines = 349524; // the header and 349,523 data rows: 6.5 MiB

// Every fourth row has no name (Refresh drops those, spread through the table); the others are
// named p<hex>, of each type in turn. The query names four parameters, one of them not in the
// file, so "Delete unused param" keeps four rows.
const char *const QueryText = "select * from t\r\nwhere a = :p1 and b = :p2 and c = :p3 and d = :fresh\r\n";
// p1, p2 and p3 are in the file, as 1, 2 and 3 are not multiples of four, and `fresh` comes from
// the query alone: 3 + 1 = 4. A change to the query's parameters has to be matched here.
constexpr int RowsKept = 4;

// Row i depends on i alone, so the bytes are the same on each call. Row 1 is p1,SmallInteger,7 and
// row 4 is "",Date,1/1/01, while row 10 is named pa because names are hexadecimal. The loop starts
// at 1 since the header is the first of the `Lines` lines.
QByteArray paramFileBytes()
{
    static const char *const types[] = {"Integer", "SmallInteger", "Double", "String", "Date", "Time", "DateTime"};
    // Paired by index with `types`, so both arrays need the same length as the 7 in the modulo.
    // The null entry marks the type whose value comes from the row number: row 7 gets 7, row 105
    // gets 5.
    static const char *const values[] = {nullptr, "7", "2.5", "x", "1/1/01", "10:30", "1/1/01 9:00"};
    QByteArray out("Name,Type,Value\r\n");
    // 7 MiB is a little more than the finished text needs, so the many appends do not have to move
    // it.
    out.reserve(7 << 20);
    for (int i = 1; i < Lines; ++i) {
        out += i % 4 == 0 ? QByteArray("\"\"") : 'p' + QByteArray::number(i, 16);
        out += ',';
        out += types[i % 7];
        out += ',';
        out += values[i % 7] ? QByteArray(values[i % 7]) : QByteArray::number(i % 100);
        out += "\r\n";
    }
    return out;
}

// A missing file fails to open and falls through to the write. A short write counts as a failure,
// so a truncated file is not measured.
bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Steps {
    double read = 0, refresh = 0, deleteUnused = 0;
};

// A fresh window (not timed), then the document restored as at start-up, Refresh and "Delete
// unused param" with the parameter page in front, until the grid has painted.
std::optional<Sample> ours(const QString &document, Steps *steps, QString *error)
{
    std::unique_ptr<TForm1> form = makeWindow(error);
    if (!form)
        return std::nullopt;
    form->ui.PageControl2->setCurrentWidget(form->ui.TsParameters);
    // Handles the change of page before the clock starts.
    QCoreApplication::processEvents();
    const Stopwatch clock;
    std::int64_t t = nowNs();
    // `t` is reset after each step, and pending events are handled before it is read, so work that
    // a step has queued is charged to that step and not to the next. The Sample spans all three.
    const bool ok = form->guard([&] {
        form->restoreLastDocument(document);
        QCoreApplication::processEvents();
        steps->read = msSince(t);
        t = nowNs();
        form->BtnRefreshClick();
        QCoreApplication::processEvents();
        steps->refresh = msSince(t);
        t = nowNs();
        form->BtnDeleteunUsedParamClick();
        // repaint() draws before it returns, so the last step includes showing the reduced table.
        form->ui.AdvGridParam->viewport()->repaint();
        steps->deleteUnused = msSince(t);
    });
    const Sample taken = clock.sample();
    const QStringList shown = takeShownMessages();
    if (!ok || !shown.isEmpty()) {
        *error = shown.join(QStringLiteral(" | "));
        return std::nullopt;
    }
    // The parameter grid counts its header row and the view's model does not, hence 5 rows against
    // 4.
    if (form->paramGrid().rows() != 1 + RowsKept || form->ui.AdvGridParam->model()->rowCount() != RowsKept) {
        *error = QStringLiteral("the table holds %1 rows").arg(form->paramGrid().rows());
        return std::nullopt;
    }
    return taken;
}

std::optional<Sample> python(const QString &csvPath, QString *error)
{
    // The script exits with 1 unless csv.reader gives `Lines` rows, header included, so a partial
    // read is told apart from a fast one.
    const QString script = QStringLiteral("import csv, sys\n"
                                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                          "    rows = list(csv.reader(f))\n"
                                          "sys.exit(0 if len(rows) == %1 else 1)\n")
                               .arg(Lines);
    const PeerResult r = runProgram({QStringLiteral("python3"), QStringLiteral("-c"), script, csvPath});
    if (!r.ok) {
        *error = r.error;
        return std::nullopt;
    }
    return Sample{r.ms, r.cpuMs};
}

} // namespace

bool paramFileFigure(const Options &opt)
{
    const QString folder = opt.dataDir + QStringLiteral("/paramfile");
    QDir().mkpath(folder);
    const QString document = folder + QStringLiteral("/big.sql");
    const QByteArray csv = paramFileBytes();
    if (!writeIfChanged(document, QueryText) || !writeIfChanged(folder + QStringLiteral("/big.csv"), csv)) {
        printFailure(FigureName, QStringLiteral("cannot write %1").arg(folder));
        printFigure(FigureName, std::nullopt, std::nullopt);
        return false;
    }

    QList<double> o, p, oc, pc, read, refresh, deleteUnused;
    QString error;
    // Both sides run in each round, so a change in the machine's load tends to fall on both.
    // Values are added only after both have succeeded, which keeps the lists equally long.
    for (int i = 0; i < opt.runs; ++i) {
        Steps steps;
        const std::optional<Sample> a = ours(document, &steps, &error);
        if (!a) {
            printFailure(FigureName + QStringLiteral(" (ours)"), error);
            printFigure(FigureName, std::nullopt, std::nullopt);
            return false;
        }
        const std::optional<Sample> b = python(folder + QStringLiteral("/big.csv"), &error);
        if (!b) {
            printFailure(FigureName + QStringLiteral(" (peer)"), error);
            printFigure(FigureName, std::nullopt, std::nullopt);
            return false;
        }
        o << a->ms;
        oc << a->cpuMs;
        p << b->ms;
        pc << b->cpuMs;
        read << steps.read;
        refresh << steps.refresh;
        deleteUnused << steps.deleteUnused;
    }
    printNote(QStringLiteral("%1: %2 lines, %3 bytes; read %4 ms, Refresh %5 ms, Delete unused %6 ms (medians); "
                             "the peer is python3 reading it with csv.reader")
                  .arg(FigureName)
                  .arg(Lines)
                  .arg(csv.size())
                  .arg(median(read), 0, 'f', 1)
                  .arg(median(refresh), 0, 'f', 1)
                  .arg(median(deleteUnused), 0, 'f', 1));
    printCpu(FigureName, median(oc), median(pc));
    printFigure(FigureName, median(o), median(p));
    return true;
}

} // namespace bench
