#include "execution/Query.h"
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

namespace {

// The first batch of a statement, and the id under which the worker keeps the rest (0: none).
struct Opened {
    QList<ColumnInfo> columns;
    std::shared_ptr<RowStore> rows;
    quint64 cursorId = 0;
    bool reconnected = false;
    StatementInfo info;
    QString database; // what the session reached
};

Opened openOnWorker(WorkerContext &context, const QString &database, const QString &sql, const QList<QVariant> &values,
                    const QList<DataType> &types)
{
    const int timeout = Server::instance().config().statementTimeoutSeconds;
    Opened opened;
    // The alias's run session: what one run sets or begins, the next one finds.
    Connection &connection = context.session(database, &opened.reconnected);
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

} // namespace

Query::Query(Worker &worker, QObject *parent)
    : QObject(parent),
      m_worker(worker),
      m_model(std::make_unique<ResultModel>(&worker))
{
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
            return openOnWorker(context, database, sql, values, types);
        },
        [this, attempt](Opened result) {
            readTransactionState();
            if (attempt != m_attempt) {
                // Abandoned meanwhile: the worker finishes the statement.
                if (result.cursorId)
                    m_worker.submit(
                        nullptr, [id = result.cursorId](WorkerContext &c) { c.dropCursor(id); }, {}, {},
                        Worker::Kind::Finish);
                return;
            }
            m_opening = false;
            m_active = true;
            m_reconnected = result.reconnected;
            m_openedDatabase = result.database;
            m_readToEnd = result.cursorId == 0;
            m_model->begin(result.columns, std::move(result.rows), result.cursorId, result.info);
            emit opened();
        },
        [this, attempt](const Failure &failure) {
            readTransactionState();
            if (attempt != m_attempt)
                return;
            m_opening = false;
            emit failed(failure);
        },
        Worker::Kind::Statement);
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
        [this](TransactionState state) {
            if (state == m_transaction)
                return;
            m_transaction = state;
            emit transactionStateChanged(state);
        });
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
    m_opening = false;
    m_active = false;
    m_model->clear();
}

} // namespace talvane
