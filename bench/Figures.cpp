/*
 * Times the program's own window against command-line clients and other baselines, printing one
 * figure per named scenario. runFigures picks the scenarios whose names were asked for and, engine
 * by engine, switches to that engine's application folder before running them. A typical scenario
 * builds two Measure callbacks, one driving a window or a child process and one running the peer;
 * measurePair alternates them and takes medians, and report prints the pair. In the scenarios
 * defined here a false result means that a measurement is missing, not that it was slow, and it
 * adds one to the failure count. The start-up scenario also writes settings that its child
 * processes depend on, so those writes must come before the children are started.
 */
#include "Figures.h"
#include <QCoreApplication>
#include <QFile>
#include <functional>
#include "BrowserFigure.h"
#include "Catalogue.h"
#include "EditorFigures.h"
#include "Harness.h"
#include "HistoryFigures.h"
#include "LeaveFigures.h"
#include "LocksFigure.h"
#include "Ours.h"
#include "ParamFileFigure.h"
#include "PlanFigure.h"
#include "ResultsBench.h"
#include "ScriptFigure.h"
#include "app/UntMain.h"
#include "common/Error.h"
#include "common/Settings.h"

namespace bench {

namespace {

const QString kSelectAll = QStringLiteral("SELECT * FROM t");
// A double, so that dividing a whole number of bytes by it keeps the fraction.
constexpr double kMiB = 1024.0 * 1024.0;

} // namespace

// True only when both sides gave a figure; how they compare does not matter here. The figure line
// is printed even with a side missing, so a failed scenario still shows up in the output.
bool report(const QString &name, const Pair &pair)
{
    // A negative CPU time means that it was not measured. One such side is enough to drop the CPU
    // line, while the elapsed times are still printed.
    if (pair.ours && pair.peer && pair.oursCpu >= 0 && pair.peerCpu >= 0)
        printCpu(name, pair.oursCpu, pair.peerCpu);
    printFigure(name, pair.ours, pair.peer);
    return pair.ours && pair.peer;
}

// Ours and the peer take turns, so a change in the machine's load touches both alike.
Pair measurePair(const QString &name, int runs, const Measure &ours, const Measure &peer)
{
    QList<double> o, p, oc, pc;
    QString error;
    // Stays without medians until every run has succeeded. One failed run on either side ends the
    // measurement and discards the samples taken so far, so report then gives false.
    Pair result;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Sample> a = ours(&error);
        if (!a) {
            printFailure(name + QStringLiteral(" (ours)"), error);
            return result;
        }
        o << a->ms;
        oc << a->cpuMs;
        const std::optional<Sample> b = peer(&error);
        if (!b) {
            printFailure(name + QStringLiteral(" (peer)"), error);
            return result;
        }
        p << b->ms;
        pc << b->cpuMs;
    }
    // Reached only when all four lists hold one entry per run. A side that gives -1 as CPU time in
    // each run gets a median of -1, which report takes as not measured.
    result.ours = median(o);
    result.peer = median(p);
    result.oursCpu = median(oc);
    result.peerCpu = median(pc);
    return result;
}

namespace {

Measure program(const QStringList &argv)
{
    // The argument list is captured by value because callers pass temporaries, which are gone by
    // the time the callback runs.
    return [argv](QString *error) -> std::optional<Sample> {
        const PeerResult r = runProgram(argv);
        if (!r.ok) {
            *error = r.error;
            return std::nullopt;
        }
        return Sample{r.ms, r.cpuMs};
    };
}

QStringList peerCommand(const Options &opt, const EngineSetup &e, const QString &database, const QStringList &sqlite,
                        const QString &pgCommand)
{
    // The SQLite arguments are a complete command line and are used as they are; database and
    // pgCommand matter only for psql, where the command is added behind the connection arguments.
    if (e.name == QLatin1String("sqlite"))
        return sqlite;
    return opt.pg.psqlArgs(database) << QStringLiteral("-c") << pgCommand;
}

// Runs `SELECT * FROM t` in a fresh window until it holds wantRows rows (all when negative).
Measure windowRun(const Options &opt, const EngineSetup &e, qint64 wantRows, QList<double> *closeMs)
{
    // opt and e are captured by reference and closeMs as a bare pointer, so the callback must not
    // outlive the calling scenario. The callers here use it up within their own measurePair call.
    return [&opt, &e, wantRows, closeMs](QString *error) -> std::optional<Sample> {
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        qint64 fetched = 0;
        QString detail;
        std::optional<Sample> ms =
            runThroughWindow(*form, e.rowsAlias, kSelectAll, wantRows, &fetched, error, opt.detail ? &detail : nullptr);
        if (ms && opt.detail)
            printNote(
                QStringLiteral("  %1 ms (cpu %2): %3").arg(ms->ms, 0, 'f', 2).arg(ms->cpuMs, 0, 'f', 2).arg(detail));
        // With 1000 rows wanted from a table of 300, 300 are expected; a negative wantRows expects
        // the whole table.
        const qint64 expected = wantRows < 0 ? opt.rows : std::min(wantRows, opt.rows);
        // A full read must match the row count exactly. A partial read may hold more rows than
        // asked for, but not fewer.
        if (ms && (wantRows < 0 ? fetched != expected : fetched < expected)) {
            *error = QStringLiteral("the grid holds %1 rows, expected %2").arg(fetched).arg(expected);
            // Dropping the sample turns a wrong row count into a failed run, so a fast but
            // incomplete read cannot enter the median.
            ms.reset();
        }
        // Leaving a half-read result is the user's next Run or close; shown apart.
        const std::int64_t start = nowNs();
        // Destroying the window here, rather than at the end of the scope, lets the teardown be
        // timed by itself. The sample was taken before, so this time is not part of it.
        form.reset();
        if (closeMs)
            *closeMs << msSince(start);
        return ms;
    };
}

// The window runs the statement without a limit and stops waiting at 1000 rows, while the peer's
// statement carries LIMIT 1000. The window is therefore closed with an unfinished result, which is
// why the closing time is collected too.
bool firstRows(const Options &opt, const EngineSetup &e, const QString &name)
{
    QList<double> closeMs;
    const Pair pair = measurePair(
        name, opt.runs, windowRun(opt, e, 1000, &closeMs),
        program(peerCommand(opt, e, e.rowsAlias,
                            {QStringLiteral("sqlite3"), e.rowsDb, QStringLiteral("SELECT * FROM t LIMIT 1000")},
                            QStringLiteral("SELECT * FROM t LIMIT 1000"))));
    // The list is filled by the callback during measurePair, one entry for each window that could
    // be created. It is empty when the first window already failed, and then there is no median to
    // print.
    if (!closeMs.isEmpty())
        printNote(QStringLiteral("%1: closing the window with the rest of the result unread took %2 ms (median)")
                      .arg(name)
                      .arg(median(closeMs), 0, 'f', 1));
    return report(name, pair);
}

bool scan(const Options &opt, const EngineSetup &e, const QString &name)
{
    // The -1 makes windowRun demand every row. The peers produce the same rows as CSV, and psql
    // writes them to /dev/null so that no disk is involved.
    const Pair pair =
        measurePair(name, opt.runs, windowRun(opt, e, -1, nullptr),
                    program(peerCommand(opt, e, e.rowsAlias,
                                        {QStringLiteral("sqlite3"), QStringLiteral("-csv"), e.rowsDb, kSelectAll},
                                        QStringLiteral("\\copy (SELECT * FROM t) TO '/dev/null' CSV"))));
    // The median is in milliseconds, so it is divided by 1000 first: 1,000,000 rows in 2500 ms
    // give 400,000 rows/s.
    if (pair.ours)
        printNote(QStringLiteral("%1: %2 rows/s ours").arg(name).arg(qint64(opt.rows / (*pair.ours / 1000))));
    return report(name, pair);
}

// Sets the window's memory growth against the size of the same rows as CSV text, both in MiB. The
// peer's value is thus an amount of data, not the memory use of the client. A child process does
// the reading, so memory already used by this process does not count.
bool memory(const Options &opt, const EngineSetup &e, const QString &name)
{
    // Memory does not vary with the machine's load: one child run is the figure.
    const std::optional<QByteArray> out =
        captureProgram({opt.exe, QStringLiteral("--child"), QStringLiteral("memory"), e.appFolder, e.rowsAlias});
    std::optional<double> ours;
    // Three outcomes: no output at all, a message behind "error=", or a line of key=value pairs.
    // In the first two cases ours stays empty, yet the peer is still measured and the figure still
    // printed.
    if (!out) {
        printFailure(name, QStringLiteral("the measuring child process failed"));
    } else if (out->startsWith("error=")) {
        printFailure(name, QString::fromUtf8(out->mid(6)).trimmed());
    } else {
        // -1 stands for a value that the child did not report, which the check after the loop
        // relies on.
        qint64 idle = -1, peak = -1, rows = -1, store = -1;
        // Pairs are told apart by key, so their order is free. Any key other than idle, peak and
        // rows ends up in store, so a new key in the child's output needs its own case here.
        for (const QByteArray &kv : out->trimmed().split(' ')) {
            const qsizetype eq = kv.indexOf('=');
            const QByteArray key = kv.left(eq), value = kv.mid(eq + 1);
            (key == "idle" ? idle : key == "peak" ? peak : key == "rows" ? rows : store) = value.toLongLong();
        }
        // Catches a short read as well as missing values: an absent idle is still -1, and an
        // absent peak is then below idle. It also guards the divisions by rows below against a
        // count other than the expected one.
        if (rows != opt.rows || idle < 0 || peak < idle)
            printFailure(name, QStringLiteral("child read %1 rows").arg(rows));
        else {
            // Only the growth over the idle window counts. With 50 MiB idle, 150 MiB at the peak
            // and 1,000,000 rows, the figure is 100 MiB, or about 104.9 bytes per row.
            ours = double(peak - idle) / kMiB;
            printNote(QStringLiteral("%1: idle window %2 MiB, after every row %3 MiB: %4 bytes/row, "
                                     "of which the row store holds %5")
                          .arg(name)
                          .arg(idle / kMiB, 0, 'f', 1)
                          .arg(peak / kMiB, 0, 'f', 1)
                          .arg(double(peak - idle) / double(rows), 0, 'f', 1)
                          .arg(double(store) / double(rows), 0, 'f', 1));
        }
    }
    // Unlike the scan, psql copies to STDOUT here, because the number of bytes arriving is the
    // result. The elapsed time of this run is not used.
    const PeerResult csv = runProgram(
        peerCommand(opt, e, e.rowsAlias, {QStringLiteral("sqlite3"), QStringLiteral("-csv"), e.rowsDb, kSelectAll},
                    QStringLiteral("\\copy (SELECT * FROM t) TO STDOUT CSV")),
        true);
    std::optional<double> peer;
    if (csv.ok) {
        peer = double(csv.bytes) / kMiB;
        printNote(
            QStringLiteral("%1: CSV %2 bytes/row").arg(name).arg(double(csv.bytes) / double(opt.rows), 0, 'f', 1));
    } else
        printFailure(name + QStringLiteral(" (peer)"), csv.error);
    return report(name, {ours, peer});
}

// Covers up to three figures and tests each name again, since the caller enters when any one of
// them is wanted. The result is a single bool, so several failed figures in here count as one
// failure.
bool catalogue(const Options &opt, const EngineSetup &e, const std::function<bool(const QString &)> &wanted)
{
    const QString cliName = QStringLiteral("S5_catalogue_") + e.name;
    const QString perTableName = QStringLiteral("S5_per_table_") + e.name;
    const QString queryName = QStringLiteral("S5_query_vs_per_table_query_") + e.name;
    bool ok = true;

    // Every run gets its own window, so no run can profit from a catalogue that an earlier window
    // had loaded.
    const Measure rebuild = [&](QString *error) -> std::optional<Sample> {
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        return catalogueRebuild(*form, e.catalogueAlias, opt.tables, error);
    };
    // Kept outside the block because the per-table figure takes its own side from this
    // measurement.
    Pair vsCli;
    // Asking for the per-table figure alone also measures and prints the client comparison, and a
    // failure there counts in the result.
    if (wanted(cliName) || wanted(perTableName)) {
        const QStringList cli = e.name == QLatin1String("sqlite")
                                    ? QStringList{QStringLiteral("sqlite3"), e.catalogueDb, sqliteCatalogueSql()}
                                    : opt.pg.psqlArgs(e.catalogueAlias) << QStringLiteral("-c") << pgCatalogueSql();
        vsCli = measurePair(cliName, opt.runs, rebuild, program(cli));
        ok = report(cliName, vsCli);
    }

    if (wanted(perTableName)) {
        // The rebuild against reading the same schema a table at a time through the same client,
        // as the join builder reads one table. Far off the goal either way, so one run only.
        QString error;
        const std::optional<Sample> perTable = tableByTable(e.catalogueAlias, opt.tables, &error);
        // Starts with the peer missing and its CPU time unmeasured; both are filled in only if the
        // table-by-table run succeeds. Had the rebuild failed above, ours is empty too and this
        // figure fails as well.
        Pair pair{vsCli.ours, std::nullopt, vsCli.oursCpu, -1};
        if (!perTable) {
            printFailure(perTableName, error);
        } else {
            printNote(QStringLiteral("%1: the peer is one run of %2 table opens").arg(perTableName).arg(opt.tables));
            pair.peer = perTable->ms;
            pair.peerCpu = perTable->cpuMs;
        }
        // report stands first on purpose: with ok in front, an earlier failure would short-circuit
        // the call and this figure would not be printed.
        ok = report(perTableName, pair) && ok;
    }

    if (wanted(queryName)) {
        // The single catalogue query alone against one field-list query per table over one
        // connection, both in this process.
        const Pair queries = measurePair(
            queryName, opt.runs, [&](QString *err) { return schemaQuery(e.catalogueAlias, opt.tables, err); },
            [&](QString *err) {
                // Both branches read the same number of tables; only the way to reach the engine
                // differs, a database file for SQLite and connection options with a database name
                // for PostgreSQL.
                return e.name == QLatin1String("sqlite") ? sqlitePerTableQueries(e.catalogueDb, opt.tables, err)
                                                         : pgPerTableQueries(opt.pg, e.catalogueAlias, opt.tables, err);
            });
        ok = report(queryName, queries) && ok;
    }
    return ok;
}

// Used both to write the document and to check the line count that the child reports, so the two
// cannot drift apart.
constexpr int StartupDocumentLines = 200;

// q1.sql with its parameter and remark files, in the data folder.
QString startupDocument(const Options &opt)
{
    // All three files share this base name and differ only in their suffix. They are rewritten on
    // each call, so a changed line count takes effect without clearing the data folder.
    const QString base = opt.dataDir + QStringLiteral("/startup-q1");
    QByteArray sql;
    // The last line gets no line break: 199 breaks separate 200 lines, which is the count
    // startupChild compares with. The parameters run from :low0 to :low199.
    for (int i = 0; i < StartupDocumentLines; ++i)
        sql += "select t.a, t.b from t where t.a > :low" + QByteArray::number(i)
               + (i + 1 < StartupDocumentLines ? "\r\n" : "");
    for (const auto &[suffix, bytes] :
         {std::pair{QStringLiteral(".sql"), sql},
          std::pair{QStringLiteral(".csv"), QByteArray("Name,Type,Value\r\nlow0,Integer,1\r\n")},
          std::pair{QStringLiteral(".mr"), QByteArray("the query restored at start")}}) {
        QFile f(base + suffix);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    return base + QStringLiteral(".sql");
}

// Milliseconds from spawning a child until it reports its window shown; filledMs (when given) gets
// the milliseconds until its start-up had ended with the catalogue menu filled.
Measure startupChild(const Options &opt, const QStringList &args, bool expectCatalogue = true,
                     QList<double> *filledMs = nullptr)
{
    // The child prints points in time, not durations, and the spawn time is subtracted here. Both
    // must therefore come from the same nanosecond clock. args is copied because callers pass
    // temporaries, while filledMs must stay valid as long as the callback is used.
    return [&opt, args, expectCatalogue, filledMs](QString *error) -> std::optional<Sample> {
        std::int64_t spawned = 0;
        double cpuMs = -1;
        const std::optional<QByteArray> out =
            captureProgram(QStringList{opt.exe, QStringLiteral("--child")} + args, &spawned, &cpuMs);
        // Output that does not begin with "shown=" is taken as the child's own error message.
        if (!out || !out->startsWith("shown=")) {
            *error = out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("child process failed");
            return std::nullopt;
        }
        // The fields are read by position: shown, tables, filled, lines. A child that reports
        // fewer fields simply skips the checks for the absent ones, but a changed order would
        // switch those checks off without any message.
        const QList<QByteArray> parts = out->trimmed().split(' ');
        if (expectCatalogue && parts.size() > 1 && parts[1].startsWith("tables=")) {
            const QByteArray tables = parts[1].mid(7);
            // Text that is not a number converts to 0 and is rejected here as well.
            if (tables.toInt() <= 0) {
                *error = QStringLiteral("the restored alias showed no tables");
                return std::nullopt;
            }
        }
        // Taken before the document check below, so a run rejected there has still added its fill
        // time.
        if (filledMs && parts.size() > 2 && parts[2].startsWith("filled="))
            *filledMs << double(parts[2].mid(7).toLongLong() - spawned) / 1e6;
        // Without this check, a start-up that skipped restoring the document would pass as a
        // faster one.
        if (expectCatalogue && parts.size() > 3 && parts[3].startsWith("lines=")
            && parts[3].mid(6).toInt() != StartupDocumentLines) {
            *error = QStringLiteral("the stored document was not restored");
            return std::nullopt;
        }
        // Nanoseconds to milliseconds: spawned at 5,000,000,000 and shown at 5,180,000,000 gives
        // 180 ms.
        return Sample{double(parts[0].mid(6).toLongLong() - spawned) / 1e6, cpuMs};
    };
}

bool startup(const Options &opt, const EngineSetup &e, const QString &name)
{
    // The setting written below holds the alias's position in the list, so an alias that is not
    // listed cannot be measured.
    const int index = aliasIndex(e.catalogueAlias);
    if (index < 0) {
        printFailure(name, QStringLiteral("alias %1 not listed").arg(e.catalogueAlias));
        return report(name, {});
    }
    // The settings have to be in place before the first child starts. A write that throws ends the
    // scenario with an empty pair, so nothing is measured against half-written settings.
    try {
        talvane::writeSetting(QStringLiteral("LastDataBaseName"), QString::number(index));
        // The name kept beside the index decides once present; an earlier figure may have left another.
        talvane::writeSetting(QStringLiteral("LastDataBaseTitle"), e.catalogueAlias);
        // A document to restore, as after the last session: the window shows it once the aliases
        // are listed. (An earlier version restored none.)
        talvane::writeSetting(QStringLiteral("InitialDir"), startupDocument(opt));
    } catch (const talvane::Error &err) {
        printFailure(name, err.message());
        return report(name, {});
    }
    QList<double> filled;
    const Pair pair =
        measurePair(name, opt.runs, startupChild(opt, {QStringLiteral("startup"), e.appFolder}, true, &filled),
                    startupChild(opt, {QStringLiteral("bare")}));
    if (!filled.isEmpty())
        printNote(QStringLiteral("%1: the stored document restored and the catalogue menu filled %2 ms after the "
                                 "start (median); the window was on screen before")
                      .arg(name)
                      .arg(median(filled), 0, 'f', 1));
    // Has to follow the measured pair, because it overwrites the alias index those start-ups were
    // given.
    if (opt.detail) {
        // The same start-up with no alias to restore: the window's own share.
        talvane::writeSetting(QStringLiteral("LastDataBaseName"), QStringLiteral("-1"));
        QList<double> plain, plainCpu;
        QString error;
        for (int i = 0; i < opt.runs; ++i) {
            // Passing false turns off the table and document checks, as no catalogue is expected
            // here. A failed run is left out of the medians and does not affect the scenario's
            // result.
            if (const std::optional<Sample> ms =
                    startupChild(opt, {QStringLiteral("startup"), e.appFolder}, false)(&error)) {
                plain << ms->ms;
                plainCpu << ms->cpuMs;
            }
        }
        printNote(QStringLiteral("%1: the window with no alias restored starts in %2 ms, cpu %3 ms (medians)")
                      .arg(name)
                      .arg(median(plain), 0, 'f', 1)
                      .arg(median(plainCpu), 0, 'f', 1));
    }
    return report(name, pair);
}

// Esc during a statement that would run for minutes, against the command-line client ending the
// same statement after SIGINT.
bool cancel(const Options &opt, const EngineSetup &e, const QString &name, QString sql = {})
{
    // The caller may pass its own statement, as the notices figure does; an empty one selects the
    // engine's default below.
    const bool lite = e.name == QLatin1String("sqlite");
    // SQLite is kept busy counting ten billion generated rows, whereas PostgreSQL just sleeps for
    // 60 seconds. Either must last well beyond RunningMs, or there would be nothing left to stop.
    if (sql.isEmpty())
        sql = lite ? QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                    "WHERE x < 10000000000) SELECT count(*) FROM c")
                   : QStringLiteral("SELECT pg_sleep(60)");
    // One constant serves both sides, so the window and the client cannot be given different lead
    // times.
    constexpr int RunningMs = 1000;
    const Measure ours = [&](QString *error) -> std::optional<Sample> {
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        return stopThroughWindow(*form, e.rowsAlias, sql, RunningMs, error);
    };
    const QStringList peerArgv = lite ? QStringList{QStringLiteral("sqlite3"), e.rowsDb, sql}
                                      : opt.pg.psqlArgs(e.rowsAlias) << QStringLiteral("-c") << sql;
    const Measure peer = [peerArgv](QString *error) -> std::optional<Sample> {
        const PeerResult r = interruptProgram(peerArgv, RunningMs);
        if (!r.ok) {
            *error = r.error;
            return std::nullopt;
        }
        // No CPU time is taken for the interrupted client; the -1 makes report leave out the CPU
        // line.
        return Sample{r.ms, -1};
    };
    return report(name, measurePair(name, opt.runs, ours, peer));
}

// The longest wait between two paints while a 10 s statement runs and the window is resized every
// 50 ms; the peer is the resize period itself.
bool paintsDuringRun(const Options &, const EngineSetup &e, const QString &name)
{
    // Recursive query syntax with ten billion rows, far more than the 10 s of measuring need. The
    // scenario is run only for SQLite.
    const QString sql = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                       "WHERE x < 10000000000) SELECT count(*) FROM c");
    QString error;
    std::unique_ptr<TForm1> form = makeWindow(&error);
    double latest = 0;
    std::optional<double> gap;
    // A single run without measurePair, since the peer is a constant. If no window could be made,
    // gap stays empty and error holds the reason.
    if (form)
        gap = paintGapsDuringRun(*form, e.rowsAlias, sql, 10, &latest, &error);
    if (!gap)
        printFailure(name, error);
    else
        printNote(
            QStringLiteral("%1: a resize was painted within %2 ms at the latest").arg(name).arg(latest, 0, 'f', 1));
    // The same resizing with nothing running: what the machine's own scheduling adds.
    double idleLatest = 0;
    // The empty statement means that nothing runs while the same window is resized. This figure is
    // only for comparison: if it fails, the note is missing but the result does not change.
    if (const std::optional<double> idle =
            form ? paintGapsDuringRun(*form, e.rowsAlias, QString(), 10, &idleLatest, &error) : std::nullopt)
        printNote(QStringLiteral("%1: the idle window resized the same way: longest gap %2 ms, resize painted "
                                 "within %3 ms")
                      .arg(name)
                      .arg(*idle, 0, 'f', 1)
                      .arg(idleLatest, 0, 'f', 1));
    // 50.0 is the resize period in milliseconds. A longer gap is printed against it but does not
    // make the scenario fail.
    printFigure(name, gap, 50.0);
    return gap.has_value();
}

// Run, then File, Export result to CSV; the peer writes the same query's CSV with a header to a
// file. Both files are compared line by line.
bool exportCsv(const Options &opt, const EngineSetup &e, const QString &name)
{
    // The engine's name is part of both file names, so the files of one engine cannot be mistaken
    // for another's.
    const QString ours = opt.dataDir + QStringLiteral("/export-ours-") + e.name + QStringLiteral(".csv");
    const QString peer = opt.dataDir + QStringLiteral("/export-peer-") + e.name + QStringLiteral(".csv");
    const Measure oursRun = [&](QString *error) -> std::optional<Sample> {
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        return exportThroughWindow(*form, e.rowsAlias, ours, opt.rows, error);
    };
    // sqlite3 writes its CSV to standard output, so a shell is needed to redirect it into a file.
    // The two arguments after the script become $0 and $1, and as they are quoted there, paths
    // with spaces stay whole. exec replaces the shell with sqlite3, so no extra shell process
    // waits beside it.
    const QStringList peerArgv =
        e.name == QLatin1String("sqlite")
            ? QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("exec sqlite3 -csv -header \"$0\" 'SELECT * FROM t' > \"$1\""), e.rowsDb, peer}
            : opt.pg.psqlArgs(e.rowsAlias)
                  << QStringLiteral("-c") << QStringLiteral("\\copy (SELECT * FROM t) TO '%1' CSV HEADER").arg(peer);
    const Pair pair = measurePair(name, opt.runs, oursRun, program(peerArgv));
    // The files hold the output of the last run and must be compared before they are removed
    // below. A difference is shown in the note only; it does not make the figure fail.
    if (pair.ours && pair.peer) {
        printNote(QStringLiteral("%1: ours %2 bytes, peer %3 bytes; %4")
                      .arg(name)
                      .arg(QFile(ours).size())
                      .arg(QFile(peer).size())
                      .arg(compareFiles(ours, peer)));
    }
    // Removed after a failed measurement too, so that large exports do not pile up in the data
    // folder.
    QFile::remove(ours);
    QFile::remove(peer);
    return report(name, pair);
}

// A header click on all fetched rows, against sqlite3 running the query with ORDER BY on the
// same (unindexed) column.
bool sortRows(const Options &opt, const EngineSetup &e, const QString &name, int column, const QString &field)
{
    // column is the position in the grid and field the name of the same column for the peer's
    // ORDER BY. The caller must keep them in step, as with 1 and b or 3 and d; otherwise the two
    // sides sort different data.
    const Measure oursRun = [&](QString *error) -> std::optional<Sample> {
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        return sortThroughWindow(*form, e.rowsAlias, column, opt.rows, error);
    };
    const Pair pair = measurePair(
        name, opt.runs, oursRun,
        program({QStringLiteral("sqlite3"), e.rowsDb, QStringLiteral("SELECT * FROM t ORDER BY ") + field}));
    return report(name, pair);
}

} // namespace

// Returns the number of failed figures, 0 if there were none. The order matters: each engine's
// folder is selected before its figures run, and the last one stays selected for the parameter
// file figure at the end.
int runFigures(const Options &opt, const QList<EngineSetup> &engines)
{
    // --only takes name prefixes: S1, S3_scan_pg, S5_catalogue, ...
    const std::function<bool(const QString &)> wanted = [&](const QString &name) {
        // An empty list selects everything. Otherwise the match is on plain prefixes, so S1 also
        // takes S10_sort_sqlite_int, S13_locks_released_ and the other names beginning with those
        // characters; S1_ selects just the first-rows figure.
        if (opt.only.isEmpty())
            return true;
        for (const QString &prefix : opt.only)
            if (name.startsWith(prefix))
                return true;
        return false;
    };
    // These two return counts and are added as they are, whereas the bool scenarios below are
    // negated so that a false adds 1.
    int failures = editorFigures(opt, engines, wanted);
    failures += historyFigures(opt, wanted);
    for (const EngineSetup &e : engines) {
        useAppFolder(e.appFolder);
        const bool lite = e.name == QLatin1String("sqlite");
        const QString first = lite ? QStringLiteral("S1_first_rows_sqlite") : QStringLiteral("S2_first_rows_pg");
        if (wanted(first))
            failures += !firstRows(opt, e, first);
        if (wanted(QStringLiteral("S3_scan_") + e.name))
            failures += !scan(opt, e, QStringLiteral("S3_scan_") + e.name);
        if (wanted(QStringLiteral("S4_memory_") + e.name))
            failures += !memory(opt, e, QStringLiteral("S4_memory_") + e.name);
        if (wanted(QStringLiteral("S5_catalogue_") + e.name) || wanted(QStringLiteral("S5_per_table_") + e.name)
            || wanted(QStringLiteral("S5_query_vs_per_table_query_") + e.name))
            failures += !catalogue(opt, e, wanted);
        if (wanted(QStringLiteral("S7_export_csv_") + e.name))
            failures += !exportCsv(opt, e, QStringLiteral("S7_export_csv_") + e.name);
        // Sorting is limited to SQLite because the peer in sortRows is sqlite3 itself.
        if (lite && wanted(QStringLiteral("S10_sort_sqlite_int")))
            failures += !sortRows(opt, e, QStringLiteral("S10_sort_sqlite_int"), 1, QStringLiteral("b"));
        if (lite && wanted(QStringLiteral("S10_sort_sqlite_text")))
            failures += !sortRows(opt, e, QStringLiteral("S10_sort_sqlite_text"), 3, QStringLiteral("d"));
        const QString startupName = lite ? QStringLiteral("S6_startup") : QStringLiteral("S6_startup_pg");
        if (wanted(startupName)) {
            // With a full history beside the settings, as after long use.
            QString error;
            // If the history cannot be prepared, the reason is printed but the start-up is still
            // measured, and only its own result counts as a failure.
            if (!ensureHistory(e.appFolder, 100000, &error))
                printFailure(startupName, error);
            failures += !startup(opt, e, startupName);
        }
        if (wanted(QStringLiteral("S15_leave_result_") + e.name))
            failures += !leaveResult(opt, e, QStringLiteral("S15_leave_result_") + e.name);
        const QString closeName =
            lite ? QStringLiteral("S16_close_with_result") : QStringLiteral("S16_close_with_result_pg");
        if (wanted(closeName))
            failures += !closeWithResult(opt, e, closeName);
        if (wanted(QStringLiteral("S8_cancel_") + e.name))
            failures += !cancel(opt, e, QStringLiteral("S8_cancel_") + e.name);
        // Esc while the server floods the session with notices.
        if (!lite && wanted(QStringLiteral("S8_cancel_notices_pg")))
            failures += !cancel(
                opt, e, QStringLiteral("S8_cancel_notices_pg"),
                QStringLiteral("do $$ begin for i in 1..20000000 loop raise notice 'n %', i; end loop; end $$"));
        if (wanted(QStringLiteral("S13_locks_released_") + e.name))
            failures += !locksReleased(opt, e, QStringLiteral("S13_locks_released_") + e.name);
        if (lite && wanted(QStringLiteral("S18_browser_20k")))
            failures += !browserFigure(opt, e, QStringLiteral("S18_browser_20k"));
        const QString planName = lite ? QStringLiteral("S19_plan_render_sqlite") : QStringLiteral("S19_plan_render_pg");
        if (wanted(planName))
            failures += !planRender(opt, e, planName);
        if (wanted(QStringLiteral("S20_script_") + e.name))
            failures += !scriptFigure(opt, e, QStringLiteral("S20_script_") + e.name);
        if (lite && wanted(QStringLiteral("S11_input_during_run")))
            failures += !paintsDuringRun(opt, e, QStringLiteral("S11_input_during_run"));
    }
    // No database: the window of the last engine's folder reads a parameter file.
    if (!engines.isEmpty() && wanted(QStringLiteral("S14_paramfile_350k")))
        failures += !paramFileFigure(opt);
    return failures;
}

} // namespace bench
