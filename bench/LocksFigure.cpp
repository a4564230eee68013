/*
 * Measures how long a full select keeps a writer out of the table. The statement is run through
 * the window, and once it is open a WriteProbe retries a conflicting write on its own thread and
 * connection, noting when it first succeeds. Meanwhile the calling thread waits in waitFor for the
 * probe's atomic timestamp. The figure runs from the click on Run to that timestamp, and counts
 * only if the grid then holds all rows. The peer is the command-line client's complete run of the
 * same select.
 */
#include "LocksFigure.h"
#include <QComboBox>
#include <QCoreApplication>
#include <atomic>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include "Harness.h"
#include "Ours.h"
#include "app/UntMain.h"
#include "common/ui/SqlEditor.h"
#include "execution/Query.h"
#include "results/ResultModel.h"

using talvane::SqlEditor;

namespace bench {

namespace {

const QString SelectAll = QStringLiteral("SELECT * FROM t");

// Tries the write again and again from a connection of its own, each try waiting a little for the
// locks, until one succeeds; done holds the moment (nowNs) it did, or stays 0.
class WriteProbe {
public:
    // Keeps references only, so both arguments have to outlive the probe and its thread.
    WriteProbe(const Options &opt, const EngineSetup &e) : m_opt(opt), m_e(e) {}
    // Needed for early returns: destroying a std::thread that is still joinable ends the program.
    ~WriteProbe() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { loop(); });
    }
    // Sets the flag, then waits for the try in progress to finish. It may be called again, as the
    // destructor does, because a joined thread is no longer joinable.
    void stop()
    {
        m_giveUp = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::int64_t doneAt() const { return m_doneAt.load(); }
    QString error() const { return m_error; } // after stop()

private:
    void loop()
    {
        if (m_e.name == QLatin1String("sqlite"))
            loopSqlite();
        else
            loopPg();
    }
    void loopSqlite()
    {
        sqlite3 *db = nullptr;
        // Opened without the create flag, so a wrong path is an error and does not leave a new,
        // empty database behind.
        if (sqlite3_open_v2(m_e.rowsDb.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        // A blocked try gives up after about 10 ms, which keeps the noted moment close to the
        // release and lets the loop see m_giveUp soon.
        sqlite3_busy_timeout(db, 10);
        while (!m_giveUp) {
            // Changes nothing, yet its commit needs every reader of the file gone.
            const int rc = sqlite3_exec(db, "UPDATE t SET a = a WHERE rowid = 1", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) {
                m_doneAt = nowNs();
                break;
            }
            // Busy and locked mean that someone still holds the file, so the loop tries again;
            // other errors would not pass by waiting.
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
                m_error = QString::fromUtf8(sqlite3_errmsg(db));
                break;
            }
        }
        sqlite3_close(db);
    }
    void loopPg()
    {
        // These arrays own the text that values points to, so they have to exist until the
        // connection call is done.
        const QByteArray host = m_opt.pg.host.toUtf8(), port = QByteArray::number(m_opt.pg.port),
                         user = m_opt.pg.user.toUtf8(), db = m_e.rowsAlias.toUtf8();
        const char *keys[] = {"host", "port", "user", "dbname", nullptr};
        const char *values[] = {host.constData(), port.constData(), user.constData(), db.constData(), nullptr};
        PGconn *conn = PQconnectdbParams(keys, values, 0);
        const auto exec = [conn](const char *sql) {
            PGresult *r = PQexec(conn, sql);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            return ok;
        };
        // The timeout is in milliseconds. Without it the ALTER TABLE would wait for as long as the
        // select holds its lock, and stop() would hang along with it.
        if (PQstatus(conn) != CONNECTION_OK || !exec("SET lock_timeout = 10")) {
            m_error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            PQfinish(conn);
            return;
        }
        while (!m_giveUp) {
            exec("BEGIN");
            // Waits for every reader of t, as any ALTER TABLE does; rolled back.
            const bool altered = exec("ALTER TABLE t ADD COLUMN s13_probe integer");
            // Needed after both outcomes: a failed ALTER leaves the transaction aborted until it
            // is rolled back, and a successful one must not leave the column behind, or the next
            // run could not add it.
            exec("ROLLBACK");
            if (altered) {
                m_doneAt = nowNs();
                break;
            }
            // A lock timeout leaves the connection usable and the loop goes on; a lost connection
            // would fail every further try.
            if (PQstatus(conn) != CONNECTION_OK) {
                m_error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                break;
            }
        }
        PQfinish(conn);
    }

    const Options &m_opt;
    const EngineSetup &m_e;
    std::thread m_thread;
    // Shared by both threads while the probe runs, hence atomic, as is m_doneAt.
    std::atomic<bool> m_giveUp{false};
    std::atomic<std::int64_t> m_doneAt{0};
    // A plain string written by the probe's thread; the join in stop() is what makes reading it
    // afterwards well defined.
    QString m_error;
};

// Run through the window; the probe starts once the statement is open and holds its locks.
std::optional<double> ours(const Options &opt, const EngineSetup &e, QString *error)
{
    std::unique_ptr<TForm1> form = makeWindow(error);
    if (!form)
        return std::nullopt;
    // An alias missing from the list gives -1 and leaves the selection alone; the text is set in
    // either case.
    const int index = form->ui.CBAlias->findText(e.rowsAlias);
    if (index >= 0)
        form->ui.CBAlias->setCurrentIndex(index);
    form->ui.CBAlias->setEditText(e.rowsAlias);
    form->ui.Memo1->setPlainText(SelectAll);
    QCoreApplication::processEvents();
    takeShownMessages();
    WriteProbe probe(opt, e);
    const std::int64_t start = nowNs();
    form->BtnRunClick();
    talvane::Query &query = *form->ui.ffQuery1;
    // Opening goes on after the click returns, so active() tells nothing until it has ended.
    waitFor([&] { return !query.isOpening(); });
    if (!query.active()) {
        *error = QStringLiteral("the query did not open: ") + takeShownMessages().join(QStringLiteral(" | "));
        return std::nullopt;
    }
    // Started any earlier, the write could slip in before the select holds its locks and give a
    // time far too short.
    probe.start();
    waitFor([&] { return probe.doneAt() != 0; }, 120000);
    // The thread has to be joined before error() is read below.
    probe.stop();
    if (!probe.doneAt()) {
        *error = probe.error().isEmpty() ? QStringLiteral("the write never went through") : probe.error();
        return std::nullopt;
    }
    const double ms = double(probe.doneAt() - start) / 1e6;
    // Every row is in the grid by now, or the statement would still hold its locks.
    waitFor([&] { return !form->isWorking(); });
    // Guards the figure: a statement that let go of its locks early by dropping rows would
    // otherwise look fast.
    if (query.model()->fetchedRows() != opt.rows) {
        *error = QStringLiteral("the grid holds %1 rows, expected %2").arg(query.model()->fetchedRows()).arg(opt.rows);
        return std::nullopt;
    }
    return ms;
}

} // namespace

bool locksReleased(const Options &opt, const EngineSetup &e, const QString &name)
{
    const bool lite = e.name == QLatin1String("sqlite");
    // The alias doubles as the database name for pg, both here and in the probe's connection.
    const QStringList peerArgv = lite ? QStringList{QStringLiteral("sqlite3"), e.rowsDb, SelectAll}
                                      : opt.pg.psqlArgs(e.rowsAlias) << QStringLiteral("-c") << SelectAll;
    QList<double> o, p;
    QString error;
    for (int i = 0; i < opt.runs; ++i) {
        const std::optional<double> a = ours(opt, e, &error);
        if (!a) {
            printFailure(name + QStringLiteral(" (ours)"), error);
            return false;
        }
        o << *a;
        // Its stdout goes to /dev/null uncounted, so the peer's time includes formatting all rows
        // but not showing them.
        const PeerResult b = runProgram(peerArgv);
        if (!b.ok) {
            printFailure(name + QStringLiteral(" (peer)"), b.error);
            return false;
        }
        p << b.ms;
    }
    printNote(QStringLiteral("%1: ours from Run until the write went through; the peer's whole run to its last row")
                  .arg(name));
    printFigure(name, median(o), median(p));
    return true;
}

} // namespace bench
