#include "execution/Query.h"
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <atomic>
#include <new>
#include <utility>
#include "client/Cursor.h"
#include "client/ErrorPosition.h"
#include "client/RowStore.h"
#include "client/Server.h"
#include "client/StopSwitch.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Explain.h"
#include "results/ResultModel.h"

namespace talvane {

// The first batch of a statement, and the id under which the worker keeps the rest (0: none).
struct OpenedStatement {
    QList<ColumnInfo> columns;
    std::shared_ptr<RowStore> rows;
    quint64 cursorId = 0;
    bool reconnected = false;
    StatementInfo info;
    QString database; // what the session reached
};

// A script in flight. The worker's half is touched only by the worker's requests, one at a time;
// the owner's half only on the owner's thread.
struct ScriptRun {
    QString database;
    std::shared_ptr<const QList<ScriptStatement>> statements;
    qsizetype to = 0;
    qsizetype next = 0;               // worker: the statement to run next
    bool ended = false;               // worker: a statement has ended the run
    std::atomic<bool> stopped{false}; // owner: no statement is to begin any more
    qsizetype reported = 0;           // owner: the statement after the last one heard of
    bool over = false;                // owner: the end has come
    QPointer<Query> owner;            // owner's thread only
    // The statements that ran without columns and the owner has not taken yet; whether it has
    // been woken to take them.
    QMutex mutex;
    QList<RanStatement> ran;
    bool woken = false;
};

namespace {

// A statement on the connection; timeout is the time limit from Client.ini, in seconds.
OpenedStatement openOn(WorkerContext &context, Connection &connection, int timeout, const QString &sql,
                       const QList<QVariant> &values, const QList<DataType> &types)
{
    OpenedStatement opened;
    opened.database = connection.databaseName();
    QList<PlaceholderSpan> spans;
    const QString statement = toPositional(sql, scanParams(sql, connection.engine()), connection.engine(), &spans);
    opened.rows = std::make_shared<RowStore>();
    std::unique_ptr<Cursor> cursor;
    {
        const StatementScope scope(context.stopSwitch(), connection, timeout);
        try {
            cursor = Cursor::open(connection, statement, values, types);
            try {
                cursor->fetch(*opened.rows, CursorBatch::FirstRows);
                // Whatever fails while the statement opens fails the open.
                if (!cursor->pendingError().isEmpty())
                    throw Error(cursor->pendingError());
            } catch (...) {
                cursor->cancelRest();
                throw;
            }
        } catch (const Error &e) {
            // The engine counts in the statement it got; the caller knows the text.
            if (e.position() < 0)
                throw;
            throw Error(e.message(), textIndexFromSent(spans, e.position()));
        }
    }
    opened.columns = cursor->columns();
    opened.info = {connection.engine(), statement, cursor->affectedRows(), cursor->commandTag()};
    if (!cursor->atEnd())
        opened.cursorId = context.keepCursor(std::move(cursor));
    return opened;
}

OpenedStatement openOnWorker(WorkerContext &context, const QString &database, const QString &sql,
                             const QList<QVariant> &values, const QList<DataType> &types)
{
    const int timeout = Server::instance().config().statementTimeoutSeconds;
    // The alias's run session: what one run sets or begins, the next one finds.
    bool reconnected = false;
    Connection &connection = context.session(database, &reconnected);
    OpenedStatement opened = openOn(context, connection, timeout, sql, values, types);
    opened.reconnected = reconnected;
    return opened;
}

// One value a placeholder, in text order, as the parameter list holds them. Nothing goes to the
// server while a parameter has no value: a NULL sent in its place would make an UPDATE blank a
// column in every row, or a SELECT quietly find nothing.
void boundValues(const QString &sql, const ParamList &params, QList<QVariant> &values, QList<DataType> &types)
{
    params.requireValues();
    const qsizetype occurrences = scanParams(sql, configuredEngine()).size();
    for (qsizetype i = 0; i < occurrences; ++i) {
        const bool listed = i < params.count();
        values.append(listed ? params.at(i).value : QVariant());
        types.append(listed ? params.at(i).dataType : DataType::Unknown);
    }
}

// What a request that runs statements threw, as the worker would report it.
template <typename Fn>
std::optional<Failure> caught(const WorkerContext &context, Fn &&fn)
{
    try {
        fn();
        return std::nullopt;
    } catch (const Error &e) {
        return Failure{e.message(), context.stopRequested(), e.position()};
    } catch (const std::bad_alloc &) {
        return Failure{Failure::notEnoughMemory(), false};
    } catch (const std::exception &e) {
        return Failure{QString::fromUtf8(e.what()), context.stopRequested()};
    }
}

// The answer to a statement comes with the transaction's state after it, in one hop.
struct OpenAnswer {
    std::optional<OpenedStatement> opened;
    std::optional<Failure> failure;
    TransactionState state = TransactionState::None;
};

qint64 nowMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// One part of a script: statements until one ends the run or ScriptReportMs has passed.
struct ScriptAnswer {
    std::optional<OpenedStatement> opened;
    std::optional<Failure> failure;
    qsizetype at = -1; // the statement that ended the run
    TransactionState state = TransactionState::None;
    bool nothing = false; // the run had ended before this request
    QStringList notices;  // while the statement that ended the run ran
    qint64 noticesLeftOut = 0;
};

ScriptAnswer runScriptPart(WorkerContext &context, const std::shared_ptr<ScriptRun> &shared)
{
    ScriptRun &run = *shared;
    ScriptAnswer answer;
    if (run.ended) {
        answer.nothing = true;
        return answer;
    }
    QElapsedTimer clock;
    clock.start();
    // The session is looked up once a part: its statements follow one another at once, and a
    // session lost meanwhile fails the next of them, which ends the script.
    Connection *connection = nullptr;
    bool reconnected = false;
    const int timeout = Server::instance().config().statementTimeoutSeconds;
    // The server's messages go with the statement they came during, so that the log keeps their
    // order; the last Worker::MaxQueuedNotices of a statement are kept.
    QStringList heard;
    qint64 leftOut = 0;
    const WorkerContext::NoticeSink kept = context.divertNotices([&](const QString &message) {
        if (heard.size() >= Worker::MaxQueuedNotices) {
            heard.removeFirst();
            ++leftOut;
        }
        heard.append(message);
    });
    const auto restore = qScopeGuard([&] { context.divertNotices(kept); });
    while (!run.ended) {
        const qsizetype i = run.next;
        if (run.stopped.load()) {
            run.ended = true;
            answer.at = i;
            answer.failure = Failure{QStringLiteral("Stopped"), true};
            break;
        }
        const ScriptStatement &statement = run.statements->at(i);
        const qint64 started = nowMs();
        ++run.next;
        std::optional<OpenedStatement> opened;
        answer.failure = caught(context, [&] {
            if (!connection)
                connection = &context.session(run.database, &reconnected);
            opened = openOn(context, *connection, timeout, statement.sql, statement.values, statement.types);
            opened->reconnected = std::exchange(reconnected, false);
        });
        if (answer.failure || !opened->columns.isEmpty() || opened->cursorId || run.next == run.to) {
            run.ended = true;
            answer.at = i;
            answer.opened = std::move(opened);
            break;
        }
        {
            const QMutexLocker lock(&run.mutex);
            run.ran.append({i,
                            opened->info.commandTag,
                            opened->info.affectedRows,
                            started,
                            nowMs() - started,
                            {},
                            std::exchange(heard, {}),
                            std::exchange(leftOut, 0)});
            if (!std::exchange(run.woken, true))
                context.postToOwner([shared] {
                    if (shared->owner)
                        shared->owner->takeRan(shared);
                });
        }
        if (clock.hasExpired(Query::ScriptReportMs))
            break;
    }
    answer.state = context.transactionState();
    answer.notices = std::move(heard);
    answer.noticesLeftOut = leftOut;
    return answer;
}

} // namespace

Query::Query(Worker &worker, QObject *parent)
    : QObject(parent),
      m_worker(worker),
      m_model(std::make_unique<ResultModel>(&worker))
{
    m_reportTimer.setSingleShot(true);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] {
        if (m_script)
            flushRan(m_script);
    });
    // A result read to its end in the background may have ended the transaction's good standing.
    connect(m_model.get(), &ResultModel::fetchStateChanged, this, [this] {
        if (m_active && m_model->atEnd() && !std::exchange(m_readToEnd, true))
            readTransactionState();
    });
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    m_sql = sql;
    m_params.rebuild(scanParams(m_sql, configuredEngine()));
}

void Query::open()
{
    // A run has just closed the query: the empty grid is not reset a second time.
    if (m_active || m_opening || m_script || !m_model->isCleared())
        close();
    QList<QVariant> values;
    QList<DataType> types;
    boundValues(m_sql, m_params, values, types);
    m_model->setReadAhead(std::size_t(Server::instance().config().resultMemoryMB) << 20);
    m_opening = true;
    const quint64 attempt = ++m_attempt;
    m_worker.call(
        this,
        [database = m_database, sql = m_sql, values, types](WorkerContext &context) {
            OpenAnswer answer;
            answer.failure =
                caught(context, [&] { answer.opened = openOnWorker(context, database, sql, values, types); });
            answer.state = context.transactionState();
            return answer;
        },
        [this, attempt](OpenAnswer answer) {
            setTransactionState(answer.state);
            if (attempt != m_attempt) {
                // Abandoned meanwhile: the worker finishes the statement.
                if (answer.opened && answer.opened->cursorId)
                    m_worker.submit(
                        nullptr, [id = answer.opened->cursorId](WorkerContext &c) { c.dropCursor(id); }, {}, {},
                        Worker::Kind::Finish);
                return;
            }
            if (answer.failure) {
                m_opening = false;
                emit failed(*answer.failure);
                return;
            }
            begin(*answer.opened);
        },
        [this, attempt](const Failure &failure) {
            // Stopped before it began.
            readTransactionState();
            if (attempt != m_attempt)
                return;
            m_opening = false;
            emit failed(failure);
        },
        Worker::Kind::Statement);
}

void Query::begin(OpenedStatement &result)
{
    m_opening = false;
    m_active = true;
    m_reconnected = result.reconnected;
    m_openedDatabase = result.database;
    m_readToEnd = result.cursorId == 0;
    m_model->begin(result.columns, std::move(result.rows), result.cursorId, result.info);
    emit opened();
}

ScriptStatement Query::prepareStatement(const QString &sql, const ParamList &params)
{
    params.requireValues();
    ScriptStatement statement{sql, params, {}, {}};
    for (qsizetype i = 0; i < params.count(); ++i) {
        statement.values.append(params.at(i).value);
        statement.types.append(params.at(i).dataType);
    }
    return statement;
}

void Query::openScript(std::shared_ptr<const QList<ScriptStatement>> statements, qsizetype from, qsizetype to)
{
    close();
    m_model->setReadAhead(std::size_t(Server::instance().config().resultMemoryMB) << 20);
    m_opening = true;
    const quint64 attempt = ++m_attempt;
    auto run = std::make_shared<ScriptRun>();
    run->owner = this;
    run->database = m_database;
    run->statements = std::move(statements);
    run->next = run->reported = from;
    run->to = to;
    m_script = run;
    m_scriptPosition = from;
    m_lastReport.invalidate();
    // Two requests in flight: the worker goes on with the next part while this thread takes the
    // answer of the one before.
    continueScript(run, attempt);
    continueScript(run, attempt);
}

void Query::continueScript(const std::shared_ptr<ScriptRun> &run, quint64 attempt)
{
    m_worker.call(
        this, [run](WorkerContext &context) { return runScriptPart(context, run); },
        [this, run, attempt](ScriptAnswer answer) {
            if (answer.nothing)
                return;
            if (attempt != m_attempt || run->over) {
                if (answer.opened && answer.opened->cursorId)
                    m_worker.submit(
                        nullptr, [id = answer.opened->cursorId](WorkerContext &c) { c.dropCursor(id); }, {}, {},
                        Worker::Kind::Finish);
                return;
            }
            setTransactionState(answer.state);
            // What ran before the end comes first.
            flushRan(run);
            if (attempt != m_attempt)
                return; // a listener let the script go
            if (!answer.notices.isEmpty() || answer.noticesLeftOut > 0)
                emit notices(answer.notices, answer.noticesLeftOut);
            if (answer.failure) {
                run->over = true;
                endScriptAt(answer.at);
                m_opening = false;
                emit failed(*answer.failure);
            } else if (answer.opened) {
                run->over = true;
                endScriptAt(answer.at);
                begin(*answer.opened);
            } else {
                continueScript(run, attempt);
            }
        },
        [this, run, attempt](const Failure &failure) {
            // Stopped before it began: the script ends before the statement it would have run.
            readTransactionState();
            if (attempt != m_attempt || run->over)
                return;
            flushRan(run);
            if (attempt != m_attempt)
                return;
            run->over = true;
            run->stopped = true;
            endScriptAt(run->reported);
            m_opening = false;
            emit failed(failure);
        },
        Worker::Kind::Statement);
}

// Woken by the worker: the statements that ran are taken at most every ScriptReportMs, so that a
// flood of them costs the window a batch at a time.
void Query::takeRan(const std::shared_ptr<ScriptRun> &run)
{
    if (run != m_script)
        return;
    if (m_lastReport.isValid() && !m_lastReport.hasExpired(ScriptReportMs)) {
        if (!m_reportTimer.isActive())
            m_reportTimer.start(int(ScriptReportMs - m_lastReport.elapsed()));
        return;
    }
    flushRan(run);
}

void Query::flushRan(const std::shared_ptr<ScriptRun> &run)
{
    QList<RanStatement> ran;
    {
        const QMutexLocker lock(&run->mutex);
        ran.swap(run->ran);
        run->woken = false;
    }
    m_lastReport.start();
    if (ran.isEmpty())
        return;
    run->reported = ran.constLast().index + 1;
    emit statementsRan(ran);
}

void Query::endScriptAt(qsizetype index)
{
    const ScriptStatement &statement = m_script->statements->at(index);
    m_sql = statement.sql;
    m_params = statement.params;
    m_scriptPosition = index;
    m_script.reset();
}

void Query::stop()
{
    if (m_script)
        m_script->stopped = true;
    m_worker.stop();
}

void Query::explain(const QString &sql, const ParamList &params, bool analyze, std::function<void(Plan)> done,
                    Worker::Failed failed)
{
    ExplainRequest request{m_database, sql, {}, {}, analyze};
    boundValues(sql, params, request.values, request.types);
    if (m_active && !m_model->atEnd())
        close();
    m_worker.call(
        this, [request](WorkerContext &context) { return explainOnWorker(context, request); },
        [this, done = std::move(done)](Plan plan) {
            readTransactionState();
            done(std::move(plan));
        },
        [this, failed = std::move(failed)](const Failure &failure) {
            readTransactionState();
            failed(failure);
        },
        Worker::Kind::Statement);
}

void Query::readTransactionState()
{
    m_worker.call(
        this, [](WorkerContext &context) { return context.transactionState(); },
        [this](TransactionState state) { setTransactionState(state); });
}

void Query::setTransactionState(TransactionState state)
{
    if (state == m_transaction)
        return;
    m_transaction = state;
    emit transactionStateChanged(state);
}

void Query::endTransaction(bool commit, std::function<void()> done, Worker::Failed failed)
{
    close();
    m_worker.submit(
        this,
        [database = m_database, commit](WorkerContext &context) {
            bool reconnected = false;
            Connection &connection = context.session(database, &reconnected);
            if (reconnected)
                throw Error(QStringLiteral("The session ended before its transaction"));
            Cursor::open(connection, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {});
        },
        [this, done = std::move(done)] {
            // Whatever the answer, the session has no transaction now.
            if (std::exchange(m_transaction, TransactionState::None) != TransactionState::None)
                emit transactionStateChanged(m_transaction);
            done();
        },
        [this, failed = std::move(failed)](const Failure &failure) {
            readTransactionState();
            failed(failure);
        },
        Worker::Kind::Statement);
}

void Query::close()
{
    ++m_attempt;
    // An abandoned script runs nothing more.
    if (m_script) {
        m_script->stopped = true;
        m_script.reset();
    }
    m_opening = false;
    m_active = false;
    m_model->clear();
}

} // namespace talvane
