#include "ScriptFigure.h"
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "common/ui/SqlEditor.h"
#include "execution/ui/StatementLog.h"

namespace bench {

namespace {

const QString Table = QStringLiteral("script_rows");

QString scriptText(qint64 statements)
{
    QString text;
    text.reserve(statements * 48);
    for (qint64 i = 1; i <= statements; ++i)
        text += QStringLiteral("insert into %1 values (%2, 'row %2');\n").arg(Table).arg(i);
    return text;
}

// The client's own command line on the target: sqlite3 on the file, psql on the database.
QStringList client(const Options &opt, const EngineSetup &e, const QString &db, const QString &sql)
{
    if (e.name == QLatin1String("sqlite"))
        return {QStringLiteral("sqlite3"), db, sql};
    return opt.pg.psqlArgs(db) << QStringLiteral("-At") << QStringLiteral("-c") << sql;
}

// An empty table before each side's run, so that both insert the same rows into the same state.
bool freshTable(const Options &opt, const EngineSetup &e, const QString &db, QString *error)
{
    // psql would print the server's notice that there was no table to drop.
    const QString quiet =
        e.name == QLatin1String("pg") ? QStringLiteral("SET client_min_messages = warning; ") : QString();
    const PeerResult r = runProgram(
        client(opt, e, db,
               quiet
                   + QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id integer primary key, note text)")
                         .arg(Table)));
    if (!r.ok)
        *error = r.error;
    return r.ok;
}

bool holdsAll(const Options &opt, const EngineSetup &e, const QString &db, qint64 statements, QString *error)
{
    const std::optional<QByteArray> out =
        captureProgram(client(opt, e, db, QStringLiteral("SELECT count(*) FROM %1").arg(Table)));
    if (out && out->trimmed().toLongLong() == statements)
        return true;
    *error = QStringLiteral("the table holds %1 rows, expected %2")
                 .arg(out ? QString::fromUtf8(out->trimmed()) : QStringLiteral("?"))
                 .arg(statements);
    return false;
}

} // namespace

bool scriptFigure(const Options &opt, const EngineSetup &e, const QString &name)
{
    const bool lite = e.name == QLatin1String("sqlite");
    // A file of its own on SQLite, so the rows table keeps its size; on PostgreSQL a table in the
    // rows database.
    const QString alias = lite ? QStringLiteral("bench_script") : e.rowsAlias;
    const QString db = lite ? e.appFolder + QStringLiteral("/aliases/bench_script.db") : alias;
    const QString file = opt.dataDir + QStringLiteral("/script-") + e.name + QStringLiteral(".sql");
    const QString text = scriptText(opt.scriptStatements);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
            printFailure(name, QStringLiteral("cannot write %1").arg(file));
            return report(name, {});
        }
    }
    QList<double> closeMs;
    const Measure ours = [&](QString *error) -> std::optional<Sample> {
        if (!freshTable(opt, e, db, error))
            return std::nullopt;
        std::unique_ptr<TForm1> form = makeWindow(error);
        if (!form)
            return std::nullopt;
        form->ui.CBAlias->setCurrentIndex(form->ui.CBAlias->findText(alias));
        form->ui.CBAlias->setEditText(alias);
        form->ui.Memo1->setPlainText(text);
        QCoreApplication::processEvents();
        const Stopwatch clock;
        form->ActRunScriptExecute();
        waitFor([&] { return !form->isWorking(); }, 3600 * 1000);
        const Sample taken = clock.sample();
        const QStringList shown = takeShownMessages();
        const QStringList log = form->ui.LogStatements->lines();
        // What the history still had to write when the window went.
        const std::int64_t closing = nowNs();
        form.reset();
        closeMs << msSince(closing);
        if (!shown.isEmpty()) {
            *error = shown.join(QStringLiteral(" | "));
            return std::nullopt;
        }
        if (log.value(log.size() - 1) != QLatin1String("INSERT: 1 row")) {
            *error = QStringLiteral("the log ends with: ") + log.value(log.size() - 1);
            return std::nullopt;
        }
        if (!holdsAll(opt, e, db, opt.scriptStatements, error))
            return std::nullopt;
        return taken;
    };
    // sqlite3 reading the file on its standard input commits each insert as it comes, as Alt+X
    // does; psql -f sends each statement on its own in autocommit too.
    const QStringList peerArgv = lite ? QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                    QStringLiteral("exec sqlite3 \"$0\" < \"$1\""), db, file}
                                      : opt.pg.psqlArgs(db) << QStringLiteral("-f") << file;
    const Measure peer = [&](QString *error) -> std::optional<Sample> {
        if (!freshTable(opt, e, db, error))
            return std::nullopt;
        const PeerResult r = runProgram(peerArgv);
        if (!r.ok) {
            *error = r.error;
            return std::nullopt;
        }
        if (!holdsAll(opt, e, db, opt.scriptStatements, error))
            return std::nullopt;
        return Sample{r.ms, r.cpuMs};
    };
    printNote(QStringLiteral("%1: %2 one-row inserts, each committed alone").arg(name).arg(opt.scriptStatements));
    const Pair pair = measurePair(name, opt.runs, ours, peer);
    if (!closeMs.isEmpty())
        printNote(QStringLiteral("%1: closing the window after the script took %2 ms (median)")
                      .arg(name)
                      .arg(median(closeMs), 0, 'f', 1));
    return report(name, pair);
}

} // namespace bench
