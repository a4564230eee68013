#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

class QThread;

namespace talvane {

class Connection;
class Cursor;
class StopSwitch;

// Why a request ended without its answer.
struct Failure {
    QString message;
    bool stopped = false;   // the user stopped it: nothing to show as an error
};

// What the jobs of one worker share on its thread: the stop switch and the cursors kept open
// between requests, each under an id the owner holds.
class WorkerContext {
public:
    explicit WorkerContext(StopSwitch &stop);
    ~WorkerContext();

    StopSwitch &stopSwitch() { return m_stop; }
    bool stopRequested() const;

    // Keeps the cursor, and the connection it reads from when that belongs to it alone (closed
    // after the cursor goes).
    quint64 keepCursor(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection = {});
    Cursor &cursor(quint64 id);   // throws Error when it is gone
    void dropCursor(quint64 id);
    void dropAll();

private:
    struct Kept {
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Cursor> cursor;   // declared last: goes first
    };
    StopSwitch &m_stop;
    std::unordered_map<quint64, Kept> m_cursors;
    quint64 m_lastCursor = 0;
};

// The thread that does every piece of database work of a window: connections are made, used and
// closed there, one request after another in the order they were submitted. The owner's thread
// never waits on it; answers come back as calls on the owner's thread.
class Worker : public QObject {
    Q_OBJECT
public:
    enum class Kind { Plain, Statement };   // Stop applies to Statement requests only
    using Job = std::function<void(WorkerContext &)>;
    using Failed = std::function<void(const Failure &)>;

    explicit Worker(QObject *parent = nullptr);
    // Stops the statement in flight, drops what is still queued, closes every connection on the
    // worker thread and ends it.
    ~Worker() override;

    // Runs job on the worker thread; then, on this object's thread, done() when it returned or
    // failed() when it threw (Error: its message), unless receiver is gone by then. A null
    // receiver asks for no answer.
    quint64 submit(QObject *receiver, Job job, std::function<void()> done, Failed failed = {},
                   Kind kind = Kind::Plain);

    // The same with a result: done(result) gets what job returned.
    template <typename Fn, typename Done>
    quint64 call(QObject *receiver, Fn job, Done done, Failed failed = {}, Kind kind = Kind::Plain)
    {
        using R = std::invoke_result_t<Fn &, WorkerContext &>;
        auto result = std::make_shared<std::optional<R>>();
        return submit(
            receiver, [job = std::move(job), result](WorkerContext &c) mutable { result->emplace(job(c)); },
            [done = std::move(done), result]() mutable { done(std::move(**result)); }, std::move(failed), kind);
    }

    // Stops every Statement request submitted so far: the one running ends at once (PQcancel,
    // sqlite3_interrupt) and fails with stopped set, as do those still queued.
    void stop();

    // No request is waiting for its answer.
    bool isIdle() const { return m_pending.isEmpty(); }

signals:
    // The last outstanding answer has been given.
    void idle();

private:
    struct Pending {
        QPointer<QObject> receiver;
        bool wantsAnswer = false;
        std::function<void()> done;
        Failed failed;
    };
    class Side;

    void answer(quint64 id, const std::optional<Failure> &failure);

    std::unique_ptr<StopSwitch> m_stop;
    QThread *m_thread = nullptr;
    Side *m_side = nullptr;
    QHash<quint64, Pending> m_pending;
    quint64 m_lastId = 0;
};

} // namespace talvane
