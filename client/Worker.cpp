#include "client/Worker.h"
#include <QMutex>
#include <QThread>
#include <atomic>
#include <libpq-fe.h>
#include <new>
#include <poll.h>
#include <sqlite3.h>
#include "client/Cursor.h"
#include "client/CursorBatch.h"
#include "client/RowStore.h"
#include "client/Server.h"
#include "client/StopSwitch.h"
#include "common/AfterQueuedEvents.h"
#include "common/Error.h"

namespace talvane {

WorkerContext::WorkerContext(StopSwitch &stop, NoticeSink notices, Poster post)
    : m_stop(stop),
      m_notices(std::move(notices)),
      m_post(std::move(post))
{}

void WorkerContext::postToOwner(std::function<void()> fn) const
{
    if (m_post)
        m_post(std::move(fn));
}

void WorkerContext::runAfterAnswer()
{
    for (std::function<void()> &fn : std::exchange(m_afterAnswer, {})) {
        try {
            fn();
        } catch (...) { // the answer has gone: nobody is left to tell
        }
    }
}

WorkerContext::~WorkerContext()
{
    runAfterAnswer();
    dropAll();
    endSession();
}

void WorkerContext::onNotice(void *context, const pg_result *message)
{
    auto *self = static_cast<WorkerContext *>(context);
    if (self->m_notices)
        self->m_notices(QString::fromUtf8(PQresultErrorMessage(message)).trimmed());
}

namespace {

// What names the server a session runs on: another server is another session, whatever the alias.
QString serverKey(const ServerConfig &config)
{
    QStringList parts{config.engine() == Engine::Postgres ? QStringLiteral("pg") : QStringLiteral("file"),
                      config.folder,
                      config.host,
                      QString::number(config.port),
                      config.user,
                      config.sslMode,
                      config.database};
    for (const auto &[name, path] : config.extraAliases)
        parts << name << path;
    return parts.join(QChar(0));
}

} // namespace

Connection &WorkerContext::session(const QString &alias, bool *reconnected)
{
    Server &server = Server::instance();
    const QString key = serverKey(server.config());
    if (m_session && (m_sessionAlias != alias || m_sessionServer != key))
        endSession();
    if (m_session) {
        // A server that ended the session while it was idle has said so on its socket.
        if (pg_conn *pg = m_session->pgHandle()) {
            // Its last words first, then the end of the connection.
            pollfd socket{PQsocket(pg), POLLIN, 0};
            while (socket.fd >= 0 && ::poll(&socket, 1, 0) > 0 && PQconsumeInput(pg))
                socket.revents = 0;
            if (PQstatus(pg) == CONNECTION_BAD) {
                const bool inTransaction = m_lastState != TransactionState::None;
                endSession();
                // Running the statement on a new session would run it outside the transaction
                // it was meant for, and commit it: as psql does, nothing runs this time.
                if (inTransaction)
                    throw Error(QStringLiteral(
                        "The server ended the session; its open transaction was rolled back. Nothing was run."));
                m_sessionLost = true;
            }
        }
    }
    *reconnected = false;
    if (!m_session) {
        auto connection = std::make_unique<Connection>(server.connect(alias));
        if (pg_conn *pg = connection->pgHandle())
            PQsetNoticeReceiver(pg, &WorkerContext::onNotice, this);
        m_session = std::move(connection);
        m_sessionAlias = alias;
        m_sessionServer = key;
        m_sessionTimeout = 0;
        *reconnected = std::exchange(m_sessionLost, false);
    }
    // The limit as Client.ini says now; PostgreSQL keeps it in the session.
    if (const int timeout = server.config().statementTimeoutSeconds; timeout != m_sessionTimeout) {
        setStatementTimeout(*m_session, timeout);
        m_sessionTimeout = timeout;
    }
    return *m_session;
}

void WorkerContext::endSession()
{
    if (!m_session)
        return;
    for (auto it = m_cursors.begin(); it != m_cursors.end();) {
        if (!it->second.connection) {
            finish(*it->second.cursor);
            it = m_cursors.erase(it);
        } else {
            ++it;
        }
    }
    if (pg_conn *pg = m_session->pgHandle())
        PQsetNoticeReceiver(pg, nullptr, nullptr);
    m_session.reset();
    m_sessionAlias.clear();
    m_sessionServer.clear();
    m_lastState = TransactionState::None;
}

TransactionState WorkerContext::transactionState()
{
    if (!m_session)
        return TransactionState::None;
    if (sqlite3 *db = m_session->sqliteHandle())
        return m_lastState = sqlite3_get_autocommit(db) ? TransactionState::None : TransactionState::Open;
    pg_conn *pg = m_session->pgHandle();
    switch (pg ? PQtransactionStatus(pg) : PQTRANS_UNKNOWN) {
    case PQTRANS_INTRANS:
        return m_lastState = TransactionState::Open;
    case PQTRANS_INERROR:
        return m_lastState = TransactionState::Failed;
    case PQTRANS_ACTIVE:
        // A result still being read: the transaction is as it was before the statement.
        return m_lastState;
    default:
        return m_lastState = TransactionState::None;
    }
}

bool WorkerContext::stopRequested() const { return m_stop.stopped(); }

quint64 WorkerContext::keepCursor(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection)
{
    const quint64 id = ++m_lastCursor;
    m_cursors.emplace(id, KeptCursor{std::move(connection), std::move(cursor)});
    return id;
}

Cursor &WorkerContext::cursor(quint64 id)
{
    const auto it = m_cursors.find(id);
    if (it == m_cursors.end())
        throw Error(QStringLiteral("The result is no longer open"));
    return *it->second.cursor;
}

void WorkerContext::finish(Cursor &cursor)
{
    try {
        if (cursor.atEnd() && cursor.pendingError().isEmpty())
            return;
        // Reading the rest of a statement that only reads completes nothing.
        if (cursor.canEndEarly()) {
            cursor.cancelRest();
            return;
        }
        const StatementScope scope(m_stop, cursor.connection());
        RowStore rest;
        while (!cursor.atEnd()) {
            rest.clear();
            cursor.fetch(rest, CursorBatch::LaterRows);
        }
    } catch (const Error &) {
        cursor.cancelRest();
    } catch (const std::bad_alloc &) {
        cursor.cancelRest();
    }
}

void WorkerContext::dropCursor(quint64 id)
{
    const auto it = m_cursors.find(id);
    if (it == m_cursors.end())
        return;
    finish(*it->second.cursor);
    m_cursors.erase(it);
}

void WorkerContext::dropAll()
{
    for (auto &[id, kept] : m_cursors)
        finish(*kept.cursor);
    m_cursors.clear();
}

// ---------------------------------------------------------------------------------------------

// The worker thread's half: runs the jobs and posts each answer back to the front.
class Worker::Side : public QObject {
public:
    Side(Worker *front, StopSwitch &stop)
        : m_front(front),
          m_context(
              stop, [this](const QString &message) { queueNotice(message); },
              [front](std::function<void()> fn) {
                  // The front outlives the thread, so it can carry the call.
                  QMetaObject::invokeMethod(front, std::move(fn), Qt::QueuedConnection);
              }),
          m_stop(stop)
    {}

    // Any thread: the messages queued since the last call, and how many were left out before them.
    std::pair<QStringList, qint64> takeNotices()
    {
        const QMutexLocker lock(&m_noticeMutex);
        m_noticeWake = false;
        return {std::exchange(m_notices, {}), std::exchange(m_noticesLeftOut, 0)};
    }

    void run(quint64 id, const Job &job, Kind kind)
    {
        // Once the window goes, only the results let go are still read to their ends.
        if (m_closing.load() && kind != Kind::Finish)
            return;
        std::optional<Failure> failure;
        m_stop.beginJob(id, kind == Kind::Plain       ? StopSwitch::Reach::None
                            : kind == Kind::Statement ? StopSwitch::Reach::Statement
                                                      : StopSwitch::Reach::Finishing);
        try {
            if (kind == Kind::Statement && m_stop.stopped())
                throw Error(QStringLiteral("Stopped"));
            job(m_context);
        } catch (const Error &e) {
            failure = Failure{e.message(), m_stop.stopped(), e.position()};
        } catch (const std::bad_alloc &) {
            failure = Failure{Failure::notEnoughMemory(), false};
        } catch (const std::exception &e) {
            failure = Failure{QString::fromUtf8(e.what()), m_stop.stopped()};
        }
        m_stop.endJob();
        Worker *front = m_front;
        QMetaObject::invokeMethod(
            front, [front, id, failure] { front->answer(id, failure); }, Qt::QueuedConnection);
        m_context.runAfterAnswer();
    }

    // The last job: every cursor and connection goes on the thread that made it.
    void close()
    {
        m_context.dropAll();
        m_context.endSession();
        QThread::currentThread()->quit();
    }

    std::atomic<bool> m_closing{false};

private:
    // A flood of messages (a loop raising a notice per row) is gathered here and taken in
    // batches, one wake of the front at a time, so the window's thread keeps up and memory stays
    // bounded.
    void queueNotice(const QString &message)
    {
        const QMutexLocker lock(&m_noticeMutex);
        if (m_notices.size() >= MaxQueuedNotices) {
            m_notices.removeFirst();
            ++m_noticesLeftOut;
        }
        m_notices.append(message);
        if (std::exchange(m_noticeWake, true))
            return;
        Worker *front = m_front;
        QMetaObject::invokeMethod(
            front, [front] { front->takeNotices(); }, Qt::QueuedConnection);
    }

    Worker *m_front;
    QMutex m_noticeMutex;
    QStringList m_notices;
    qint64 m_noticesLeftOut = 0;
    bool m_noticeWake = false;
    WorkerContext m_context;
    StopSwitch &m_stop;
};

Worker::Worker(QObject *parent) : QObject(parent), m_stop(std::make_unique<StopSwitch>())
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("talvane-worker"));
    m_side = new Side(this, *m_stop);
    m_side->moveToThread(m_thread);
    m_thread->start();
}

Worker::~Worker()
{
    sendHeld(m_lastId);
    m_side->m_closing.store(true);
    m_stop->stopBelow(m_lastId + 1, StopSwitch::Reach::Statement);
    // A log-on waiting for its dialog gives up.
    m_thread->requestInterruption();
    Side *side = m_side;
    QMetaObject::invokeMethod(
        side, [side] { side->close(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_side;
    delete m_thread;
}

quint64 Worker::submit(QObject *receiver, Job job, std::function<void()> done, Failed failed, Kind kind, Start start)
{
    const quint64 id = ++m_lastId;
    m_pending.insert(id, Pending{QPointer<QObject>(receiver), receiver != nullptr, std::move(done), std::move(failed)});
    if (start == Start::AfterQueuedEvents) {
        m_held.append(Held{id, std::move(job), kind});
        postAfterQueuedEvents(this, [this, id] { sendHeld(id); });
        return id;
    }
    // The order of submission is the order of work.
    sendHeld(id);
    send(id, std::move(job), kind);
    return id;
}

void Worker::send(quint64 id, Job job, Kind kind)
{
    Side *side = m_side;
    QMetaObject::invokeMethod(
        side, [side, id, job = std::move(job), kind] { side->run(id, job, kind); }, Qt::QueuedConnection);
}

void Worker::sendHeld(quint64 upTo)
{
    while (!m_held.isEmpty() && m_held.constFirst().id <= upTo) {
        Held held = m_held.takeFirst();
        send(held.id, std::move(held.job), held.kind);
    }
}

void Worker::stop() { m_stop->stopBelow(m_lastId + 1); }

void Worker::takeNotices()
{
    auto [messages, leftOut] = m_side->takeNotices();
    if (!messages.isEmpty())
        emit notices(messages, leftOut);
}

void Worker::answer(quint64 id, const std::optional<Failure> &failure)
{
    const Pending pending = m_pending.take(id);
    // An answer may close the window that owns this worker.
    const QPointer<Worker> self(this);
    if (pending.wantsAnswer && pending.receiver) {
        if (!failure) {
            if (pending.done)
                pending.done();
        } else if (pending.failed) {
            pending.failed(*failure);
        }
    }
    if (self && m_pending.isEmpty())
        emit idle();
}

} // namespace talvane
