/*
 * Carries a stop from the owner's thread to the statement a worker is running. stopBelow raises a
 * mark that covers request numbers; beginJob and endJob say which request the marks are compared
 * with, and StatementScope attaches the connection for as long as a statement runs. A mutex guards
 * this shared state.
 */
#include "client/StopSwitch.h"
#include <QByteArray>
#include <QThreadPool>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>
#include "client/EngineCalls.h"
#include "client/Server.h"
#include "common/Error.h"

namespace talvane {

StopSwitch::StopSwitch() = default;
StopSwitch::~StopSwitch() = default;

bool StopSwitch::reached() const
{
    // After a user's stop below 8, job 7 is reached and job 8 is not. A finishing job heeds
    // m_limit alone, a statement the higher of the two marks.
    switch (m_stoppable) {
    case Reach::None:
        return false;
    case Reach::Statement:
        return m_job < std::max(m_limit, m_statementLimit);
    case Reach::Finishing:
        return m_job < m_limit;
    }
    return false;
}

void StopSwitch::stopBelow(quint64 limit, Reach reach)
{
    std::shared_ptr<pg_cancel> cancel;
    {
        const QMutexLocker lock(&m_mutex);
        quint64 &mark = reach == Reach::Finishing ? m_limit : m_statementLimit;
        // Marks only rise, so a later call with a lower limit takes no stop back. A covered job
        // that has yet to begin finds the mark waiting.
        mark = std::max(mark, limit);
        if (!reached())
            return;
        if (m_sqlite)
            sqlite3_interrupt(m_sqlite);
        // The shared copy keeps the cancel object alive for the pool thread even if detach runs
        // meanwhile.
        cancel = m_pgCancel;
    }
    if (cancel) {
        // Sending the cancel request opens a connection of its own to the server.
        QThreadPool::globalInstance()->start([cancel] {
            char message[256];
            PQcancel(cancel.get(), message, int(sizeof message));
        });
    }
}

void StopSwitch::beginJob(quint64 id, Reach stoppable)
{
    const QMutexLocker lock(&m_mutex);
    m_job = id;
    m_stoppable = stoppable;
}

void StopSwitch::endJob()
{
    const QMutexLocker lock(&m_mutex);
    m_stoppable = Reach::None;
}

bool StopSwitch::stopped() const
{
    const QMutexLocker lock(&m_mutex);
    return reached();
}

void StopSwitch::attach(const Connection &connection)
{
    std::shared_ptr<pg_cancel> cancel;
    // The cancel object holds its own copy of what it needs, so it stays usable without the
    // connection.
    if (pg_conn *pg = connection.pgHandle())
        cancel.reset(PQgetCancel(pg), PQfreeCancel);
    const QMutexLocker lock(&m_mutex);
    m_sqlite = connection.sqliteHandle();
    m_pgCancel = std::move(cancel);
}

void StopSwitch::detach()
{
    const QMutexLocker lock(&m_mutex);
    m_sqlite = nullptr;
    m_pgCancel.reset();
}

StatementScope::StatementScope(StopSwitch &stop, const Connection &connection, int timeoutSeconds)
    : m_stop(stop),
      m_sqlite(connection.sqliteHandle())
{
    m_stop.attach(connection);
    // A stop asked for before the statement could be reached.
    if (m_stop.stopped()) {
        // A constructor that throws gets no destructor call, so the connection is detached by
        // hand.
        m_stop.detach();
        throw Error(QStringLiteral("Stopped"));
    }
    if (m_sqlite && timeoutSeconds > 0) {
        m_deadline = QDeadlineTimer(qint64(timeoutSeconds) * 1000);
        // SQLite calls back about every 1000 virtual machine instructions; the handler keeps this
        // pointer, so the destructor has to remove it.
        sqlite3_progress_handler(m_sqlite, 1000, &StatementScope::onProgress, this);
    }
}

StatementScope::~StatementScope()
{
    if (m_sqlite)
        sqlite3_progress_handler(m_sqlite, 0, nullptr, nullptr);
    m_stop.detach();
}

int StatementScope::onProgress(void *scope)
{
    // Non-zero ends the statement with SQLITE_INTERRUPT.
    return static_cast<StatementScope *>(scope)->m_deadline.hasExpired() ? 1 : 0;
}

void setStatementTimeout(const Connection &connection, int seconds)
{
    if (!connection.pgHandle())
        return;
    // The setting counts in milliseconds, so 30 seconds go out as 30000; false makes it last
    // beyond the current transaction.
    pgExec(connection.pgHandle(), "SELECT pg_catalog.set_config('statement_timeout', $1, false)",
           {QByteArray::number(qint64(seconds) * 1000)});
}

} // namespace talvane
