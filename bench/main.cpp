// Speed and memory of the result grid, the catalogue, start-up and a large parameter file, each
// beside the command-line client (or Python's csv module) doing the same work in the same run. One
// line per figure:
//   NAME ours=<value> peer=<value> ratio=<ours/peer>
// Times are milliseconds (median of --runs), memory MiB. Lines starting with '#' are notes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>
#include "Child.h"
#include "Data.h"
#include "Figures.h"
#include "Harness.h"

using namespace bench;

namespace {

// Goes to stderr, so the help text does not mix with the header and figures on stdout.
void usage()
{
    std::fprintf(stderr, "usage: talvane_bench [--rows N] [--runs N] [--tables N] [--data-dir DIR]\n"
                         "                     [--only S1,S3,...] [--engines sqlite,pg] [--keep-pg] [--detail]\n"
                         "                     [--script-statements N]\n"
                         "PostgreSQL comes from TALVANE_TEST_PGHOST/PGPORT/PGUSER (scripts/bench.sh sets them).\n");
}

// The handler that was in place before quietHandler, which passes on to it whatever it does not
// drop. It is null until prepareProcess stores it.
QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform's chatter is no figure; everything else still reaches stderr.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The first text is matched anywhere in the message, the second only at its start. Category
    // and severity play no part, so a warning with either text is dropped too.
    if (message.contains(QLatin1String("propagateSizeHints")) || message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    g_defaultHandler(type, context, message);
}

// Has to run before QApplication is constructed, since Qt picks its platform plugin there. main
// calls it ahead of the --child branch, so child runs get the same platform and message filter.
void prepareProcess()
{
    // A platform chosen by the caller is kept, so the benchmark can also be run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultHandler = qInstallMessageHandler(quietHandler);
}

// Replaces the whole file, so a shorter text leaves no tail of an older one. A short write counts
// as failure just as a failed open does. The folder must already exist, because QFile creates
// none.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace

int main(int argc, char **argv)
{
    prepareProcess();
    // Looked for before the option loop, which does not know --child and would end in the usage
    // text. It counts only as the first argument.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);

    Options opt;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        // Takes the value after the current option and moves i past it: with "--rows 5" at i = 1
        // it returns argv[2] and leaves i at 2, so the loop goes on at 3. A missing value ends the
        // process with status 2 from inside the lambda.
        auto next = [&]() -> QString {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "--rows")
            opt.rows = next().toLongLong();
        else if (a == "--runs")
            opt.runs = next().toInt();
        else if (a == "--tables")
            opt.tables = next().toInt();
        else if (a == "--data-dir")
            opt.dataDir = next();
        else if (a == "--only")
            opt.only = next().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == "--engines")
            opt.engines = next().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == "--script-statements")
            opt.scriptStatements = next().toLongLong();
        else if (a == "--keep-pg")
            opt.keepPg = true;
        else if (a == "--detail")
            opt.detail = true;
        else {
            usage();
            return 2;
        }
    }
    // Also catches values that are not numbers: toInt and toLongLong give 0 for text such as
    // "abc", so "--rows abc" ends here.
    if (opt.rows < 1 || opt.runs < 1 || opt.tables < 1 || opt.scriptStatements < 1) {
        usage();
        return 2;
    }

    // Must exist before applicationFilePath is asked for on the next line. Coming after the option
    // loop, it is not started for a bad command line.
    QApplication app(argc, argv);
    opt.exe = QCoreApplication::applicationFilePath();
    // The default lies beside the executable, not in the working directory: /x/talvane_bench gives
    // /x/bench-data.
    if (opt.dataDir.isEmpty())
        opt.dataDir = QFileInfo(opt.exe).absolutePath() + QStringLiteral("/bench-data");
    opt.dataDir = QDir(opt.dataDir).absolutePath();
    opt.pg = pgFromEnv();

    std::printf("# talvane_bench nproc=%ld rows=%lld catalogue=%dx%d runs=%d loadavg=%s (times in ms, S4 in MiB)\n",
                sysconf(_SC_NPROCESSORS_ONLN), qint64(opt.rows), opt.tables, opt.fields, opt.runs,
                qPrintable(loadAverage()));
    // Stdout is buffered when it goes to a pipe or file; flushing shows the header before the data
    // is prepared.
    std::fflush(stdout);

    QList<EngineSetup> engines;
    if (opt.engines.contains(QLatin1String("sqlite"))) {
        EngineSetup e;
        e.name = QStringLiteral("sqlite");
        e.appFolder = opt.dataDir + QStringLiteral("/sqlite-app");
        // Creates the application folder along with aliases, so it has to precede writing
        // Client.ini. The relative Folder=aliases in that file names this same directory.
        QDir().mkpath(e.appFolder + QStringLiteral("/aliases"));
        writeFile(e.appFolder + QStringLiteral("/Client.ini"),
                  "[Server]\r\nProtocol=Single User\r\nFolder=aliases\r\n");
        e.rowsAlias = QStringLiteral("bench_t");
        e.catalogueAlias = QStringLiteral("bench_cat");
        const QString rowsDb = e.appFolder + QStringLiteral("/aliases/bench_t.db");
        const QString catDb = e.appFolder + QStringLiteral("/aliases/bench_cat.db");
        QString error;
        // The catalogue is not attempted when the rows fail, so error holds the text of the step
        // that failed. The engine joins the list only after both succeed.
        if (!ensureSqliteRows(rowsDb, opt.rows, &error)
            || !ensureSqliteCatalogue(catDb, opt.tables, opt.fields, &error)) {
            printFailure(QStringLiteral("SQLite data"), error);
            return 1;
        }
        e.rowsDb = rowsDb;
        e.catalogueDb = catDb;
        engines << e;
    }
    if (opt.engines.contains(QLatin1String("pg"))) {
        // A missing server is only a note and does not affect the exit status, whereas a server
        // whose data cannot be prepared ends the run with status 1.
        if (!opt.pg.available()) {
            printNote(QStringLiteral("no PostgreSQL server given (TALVANE_TEST_PGPORT): PostgreSQL figures skipped"));
        } else {
            EngineSetup e;
            e.name = QStringLiteral("pg");
            e.appFolder = opt.dataDir + QStringLiteral("/pg-app");
            QDir().mkpath(e.appFolder);
            writeFile(e.appFolder + QStringLiteral("/Client.ini"),
                      QStringLiteral("[Server]\r\nProtocol=TCP/IP\r\nHost=%1\r\nPort=%2\r\nUser=%3\r\n")
                          .arg(opt.pg.host)
                          .arg(opt.pg.port)
                          .arg(opt.pg.user)
                          .toUtf8());
            // On PostgreSQL the aliases double as the database names handed to dropPgDatabase at
            // the end, so rowsDb and catalogueDb stay unset here.
            e.rowsAlias = QStringLiteral("talvane_bench_t");
            e.catalogueAlias = QStringLiteral("talvane_bench_cat");
            QString error;
            if (!ensurePgRows(opt.pg, e.rowsAlias, opt.rows, &error)
                || !ensurePgCatalogue(opt.pg, e.catalogueAlias, opt.tables, opt.fields, &error)) {
                printFailure(QStringLiteral("PostgreSQL data"), error);
                return 1;
            }
            engines << e;
        }
    }

    const int failures = runFigures(opt, engines);

    // Only databases prepared in this run are dropped, since engines has a "pg" entry only then.
    // The SQLite files are left in the data folder.
    if (!opt.keepPg && opt.pg.available()) {
        for (const EngineSetup &e : engines) {
            if (e.name == QLatin1String("pg")) {
                dropPgDatabase(opt.pg, e.rowsAlias);
                dropPgDatabase(opt.pg, e.catalogueAlias);
            }
        }
    }
    printNote(QStringLiteral("loadavg at end %1").arg(loadAverage()));
    // Folded to 1 because an exit status keeps only eight bits: a count of 256 would read as
    // success.
    return failures ? 1 : 0;
}
