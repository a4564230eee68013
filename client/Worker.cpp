#include "client/Worker.h"
#include <QThread>
#include <atomic>
#include <new>
#include "client/Cursor.h"
#include "client/Server.h"
#include "client/StopSwitch.h"
#include "common/Error.h"

namespace talvane {

WorkerContext::WorkerContext(StopSwitch &stop) : m_stop(stop) {}

WorkerContext::~WorkerContext() { dropAll(); }

bool WorkerContext::stopRequested() const { return m_stop.stopped(); }

quint64 WorkerContext::keepCursor(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection)
{
    const quint64 id = ++m_lastCursor;
    m_cursors.emplace(id, Kept{std::move(connection), std::move(cursor)});
    return id;
}

Cursor &WorkerContext::cursor(quint64 id)
{
    const auto it = m_cursors.find(id);
    if (it == m_cursors.end())
        throw Error(QStringLiteral("The result is no longer open"));
    return *it->second.cursor;
}

void WorkerContext::dropCursor(quint64 id) { m_cursors.erase(id); }

void WorkerContext::dropAll() { m_cursors.clear(); }

// ---------------------------------------------------------------------------------------------

// The worker thread's half: runs the jobs and posts each answer back to the front.
class Worker::Side : public QObject {
public:
    Side(Worker *front, StopSwitch &stop) : m_front(front), m_context(stop), m_stop(stop) {}

    void run(quint64 id, const Job &job, Kind kind)
    {
        if (m_closing.load())
            return;
        std::optional<Failure> failure;
        m_stop.beginJob(id, kind == Kind::Statement);
        try {
            if (m_stop.stopped())
                throw Error(QStringLiteral("Stopped"));
            job(m_context);
        } catch (const Error &e) {
            failure = Failure{e.message(), m_stop.stopped()};
        } catch (const std::bad_alloc &) {
            failure = Failure{QStringLiteral("Not enough memory for the result"), false};
        } catch (const std::exception &e) {
            failure = Failure{QString::fromUtf8(e.what()), m_stop.stopped()};
        }
        m_stop.endJob();
        Worker *front = m_front;
        QMetaObject::invokeMethod(
            front, [front, id, failure] { front->answer(id, failure); }, Qt::QueuedConnection);
    }

    // The last job: every cursor and connection goes on the thread that made it.
    void close()
    {
        m_context.dropAll();
        QThread::currentThread()->quit();
    }

    std::atomic<bool> m_closing{false};

private:
    Worker *m_front;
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
    m_side->m_closing.store(true);
    m_stop->stopBelow(m_lastId + 1);
    // A log-on waiting for its dialog gives up.
    m_thread->requestInterruption();
    Side *side = m_side;
    QMetaObject::invokeMethod(side, [side] { side->close(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_side;
    delete m_thread;
}

quint64 Worker::submit(QObject *receiver, Job job, std::function<void()> done, Failed failed, Kind kind)
{
    const quint64 id = ++m_lastId;
    m_pending.insert(id, Pending{QPointer<QObject>(receiver), receiver != nullptr, std::move(done), std::move(failed)});
    Side *side = m_side;
    QMetaObject::invokeMethod(
        side, [side, id, job = std::move(job), kind] { side->run(id, job, kind); }, Qt::QueuedConnection);
    return id;
}

void Worker::stop() { m_stop->stopBelow(m_lastId + 1); }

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
