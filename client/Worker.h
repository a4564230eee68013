#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class QThread;
struct pg_result;

namespace talvane {

class Connection;
class Cursor;
class StopSwitch;

// Why a request ended without its answer.
struct Failure {
    QString message;
    bool stopped = false; // the user stopped it: nothing to show as an error
    // Where the engine says the statement went wrong (Error::position); -1 when it did not say.
    qsizetype position = -1;

    // What an allocation that failed while reading a result says.
    static QString notEnoughMemory() { return QStringLiteral("Not enough memory for the result"); }
};

// The state of the run session's transaction.
enum class TransactionState { None, Open, Failed };

// What the jobs of one worker share on its thread: the stop switch, the run session and the
// cursors kept open between requests, each under an id the owner holds.
class WorkerContext {
public:
    using NoticeSink = std::function<void(const QString &message)>;
    using Poster = std::function<void(std::function<void()>)>;
    explicit WorkerContext(StopSwitch &stop, NoticeSink notices = {}, Poster post = {});
    ~WorkerContext();

    StopSwitch &stopSwitch() { return m_stop; }
    // Where the run session's server messages go from now on; gives where they went before.
    NoticeSink divertNotices(NoticeSink sink) { return std::exchange(m_notices, std::move(sink)); }
    // Runs fn on the thread that owns the worker, while a request goes on: word of its progress.
    // fn runs even when the one it speaks to is gone, so it must guard it (QPointer).
    void postToOwner(std::function<void()> fn) const;
    bool stopRequested() const;
    // Runs fn on this thread once the request's answer is on its way, before the next request:
    // work the owner need not wait for, such as closing a connection that served the request.
    void afterAnswer(std::function<void()> fn) { m_afterAnswer.push_back(std::move(fn)); }
    void runAfterAnswer();

    // The connection that runs statements on the alias, made on first use and kept, so that
    // session settings and transactions carry from one run to the next. Another alias, or another
    // configured server, ends the previous session first; a session the server has ended is made
    // again, and *reconnected says so, unless it had a transaction open: then the call throws, and
    // the next one makes the new session. Its server messages (NOTICE, WARNING) go to the notice sink. Throws Error.
    Connection &session(const QString &alias, bool *reconnected);
    // Finishes the session's results and closes it.
    void endSession();
    // As libpq or SQLite tells it after the last statement.
    TransactionState transactionState();

    // Keeps the cursor, and the connection it reads from when that belongs to it alone (closed
    // after the cursor goes).
    quint64 keepCursor(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection = {});
    Cursor &cursor(quint64 id); // throws Error when it is gone
    // Lets go of a result. A statement that only reads is ended at once (Cursor::canEndEarly);
    // any other is read to its end first, its rows dropped, so that it completes as if it had been
    // read; only a stop cancels it.
    void dropCursor(quint64 id);
    void dropAll();

private:
    struct KeptCursor {
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Cursor> cursor; // declared last: goes first
    };
    static void onNotice(void *context, const pg_result *message);
    void finish(Cursor &cursor);

    StopSwitch &m_stop;
    NoticeSink m_notices;
    Poster m_post;
    std::vector<std::function<void()>> m_afterAnswer;
    std::unique_ptr<Connection> m_session; // declared before the cursors: goes after them
    QString m_sessionAlias;
    QString m_sessionServer; // see serverKey
    bool m_sessionLost = false;
    int m_sessionTimeout = 0; // the statement time limit set in the session
    TransactionState m_lastState = TransactionState::None;
    std::unordered_map<quint64, KeptCursor> m_cursors;
    quint64 m_lastCursor = 0;
};

// The thread that does every piece of database work of a window: connections are made, used and
// closed there, one request after another in the order they were submitted. The owner's thread
// never waits on it; answers come back as calls on the owner's thread.
class Worker : public QObject {
    Q_OBJECT
public:
    // Stop applies to Statement requests, and to Finish requests (a result let go being read to
    // its end, the later batches of a result), which run even when stopped before they begin and
    // which a window going away lets finish.
    enum class Kind { Plain, Statement, Finish };
    // Now: the worker takes the request at once. AfterQueuedEvents: once this thread has handled
    // the events queued so far, a repaint among them, so that reading more rows does not compete
    // with showing the first ones. The request keeps its place: one submitted later still runs
    // after it, and stop() reaches it as if it had been sent.
    enum class Start { Now, AfterQueuedEvents };
    using Job = std::function<void(WorkerContext &)>;
    using Failed = std::function<void(const Failure &)>;

    explicit Worker(QObject *parent = nullptr);
    // Stops the statement in flight, drops what is still queued, reads the results let go to
    // their ends, closes every connection on the worker thread and ends it.
    ~Worker() override;

    // Runs job on the worker thread; then, on this object's thread, done() when it returned or
    // failed() when it threw (Error: its message), unless receiver is gone by then. A null
    // receiver asks for no answer.
    quint64 submit(QObject *receiver, Job job, std::function<void()> done, Failed failed = {}, Kind kind = Kind::Plain,
                   Start start = Start::Now);

    // The same with a result: done(result) gets what job returned.
    template <typename Fn, typename Done>
    quint64 call(QObject *receiver, Fn job, Done done, Failed failed = {}, Kind kind = Kind::Plain,
                 Start start = Start::Now)
    {
        using R = std::invoke_result_t<Fn &, WorkerContext &>;
        auto result = std::make_shared<std::optional<R>>();
        return submit(
            receiver, [job = std::move(job), result](WorkerContext &c) mutable { result->emplace(job(c)); },
            [done = std::move(done), result]() mutable { done(std::move(**result)); }, std::move(failed), kind, start);
    }

    // Stops every Statement request submitted so far: the one running ends at once (PQcancel,
    // sqlite3_interrupt) and fails with stopped set, as do those still queued.
    void stop();

    // No request is waiting for its answer.
    bool isIdle() const { return m_pending.isEmpty(); }

    static constexpr qsizetype MaxQueuedNotices = 10000;

signals:
    // The last outstanding answer has been given.
    void idle();
    // Server messages of the run session (NOTICE, WARNING ...), as the server words them, in
    // batches: those that came since the last batch, at most MaxQueuedNotices of them, and how
    // many before those were left out because they came faster than they were taken.
    void notices(const QStringList &messages, qint64 leftOut);

private:
    struct Pending {
        QPointer<QObject> receiver;
        bool wantsAnswer = false;
        std::function<void()> done;
        Failed failed;
    };
    class Side;

    struct Held {
        quint64 id;
        Job job;
        Kind kind;
    };
    void answer(quint64 id, const std::optional<Failure> &failure);
    void takeNotices();
    void send(quint64 id, Job job, Kind kind);
    void sendHeld(quint64 upTo);

    std::unique_ptr<StopSwitch> m_stop;
    QThread *m_thread = nullptr;
    Side *m_side = nullptr;
    QHash<quint64, Pending> m_pending;
    QList<Held> m_held; // AfterQueuedEvents requests not sent yet, in order
    quint64 m_lastId = 0;
};

} // namespace talvane
