#pragma once
#include <QDeadlineTimer>
#include <QMutex>
#include <QtGlobal>
#include <atomic>
#include <memory>

struct sqlite3;
struct pg_conn;
struct pg_cancel;

namespace talvane {

class Connection;

// Stop for the statements of one worker. The owner asks from its own thread; the worker marks
// which request runs and which connection runs a statement for it. A stop reaches that statement
// at once: sqlite3_interrupt, or PQcancel from a pool thread so that the asking thread never waits
// on the network. The lock makes sure a stop never touches a connection that is being closed.
class StopSwitch {
public:
    StopSwitch();
    ~StopSwitch();
    StopSwitch(const StopSwitch &) = delete;
    StopSwitch &operator=(const StopSwitch &) = delete;

    // What a stop reaches: nothing, statements, or statements and the finishing of results let go.
    enum class Reach { None, Statement, Finishing };

    // Owner's thread: every request numbered below `limit` within the reach is stopped. A user's
    // stop reaches Finishing; a window going away stops its statements but lets results finish.
    void stopBelow(quint64 limit, Reach reach = Reach::Finishing);

    // Worker's thread.
    void beginJob(quint64 id, Reach stoppable);
    void endJob();
    // The running job may be stopped and a stop was asked for.
    bool stopped() const;

private:
    friend class StatementScope;
    void attach(const Connection &connection);
    void detach();

    bool reached() const; // under m_mutex

    mutable QMutex m_mutex;
    quint64 m_limit = 0;          // statements and finishing
    quint64 m_statementLimit = 0; // statements only
    quint64 m_job = 0;
    Reach m_stoppable = Reach::None;
    sqlite3 *m_sqlite = nullptr;
    std::shared_ptr<pg_cancel> m_pgCancel;
};

// While it lives, a stop reaches the statement that runs on the connection, and on SQLite the
// statement ends with the engine's "interrupted" once it has run for timeoutSeconds (0: no limit;
// PostgreSQL keeps its limit in the session: setStatementTimeout). Throws Error when the job was
// stopped before its statement began.
class StatementScope {
public:
    StatementScope(StopSwitch &stop, const Connection &connection, int timeoutSeconds = 0);
    ~StatementScope();
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    static int onProgress(void *scope);

    StopSwitch &m_stop;
    sqlite3 *m_sqlite = nullptr;
    QDeadlineTimer m_deadline;
};

// PostgreSQL's statement_timeout for the rest of the session; 0 lifts it.
void setStatementTimeout(const Connection &connection, int seconds);

} // namespace talvane
