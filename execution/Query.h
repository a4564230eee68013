#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include "client/Params.h"
#include "client/Worker.h"
#include "execution/Plan.h"

namespace talvane {

class ResultModel;

// ffQuery1: database name, SQL text with its parameter list, open and close. The statement runs
// on the worker over the alias's run session, which the next open finds as this one left it
// (settings, temporary tables, an open transaction); open() returns at once and opened() or
// failed() tells how it went.
class Query : public QObject {
    Q_OBJECT
public:
    explicit Query(Worker &worker, QObject *parent = nullptr);
    ~Query() override;

    QString databaseName() const { return m_database; }
    void setDatabaseName(const QString &name) { m_database = name; }

    QString sql() const { return m_sql; }
    void setSql(const QString &sql); // rebuilds the parameter list

    ParamList &params() { return m_params; }
    Param &ParamByName(const QString &name) { return m_params.byName(name); }

    // Sends the statement with the parameters' values as they are now; the first batch of rows
    // follows with opened(). A failure, also one met within the first batch, comes with failed();
    // the query is then closed. Throws Error "Parameter '<name>' has no value" before anything is
    // sent.
    void open();
    // The plan of sql (one statement) on the query's alias and run session, with params' values
    // bound as open() binds them; then done(plan), or failed(). A result still being read is let
    // go first, as its statement holds the session; one read to its end stays in the model. Throws
    // Error "Parameter '<name>' has no value" before anything is sent.
    void explain(const QString &sql, const ParamList &params, bool analyze, std::function<void(Plan)> done,
                 Worker::Failed failed);
    // Empties the model and lets go of the result, which the worker reads to its end; an open
    // still in flight is abandoned.
    void close();
    bool active() const { return m_active; }
    bool isOpening() const { return m_opening; }
    // The SQLite file or PostgreSQL database the last open ran in.
    QString openedDatabase() const { return m_openedDatabase; }
    // The last open had to make the session again: the server had ended the previous one.
    bool reconnected() const { return m_reconnected; }

    // The session's transaction as it stood after the last statement.
    TransactionState transactionState() const { return m_transaction; }
    // Commits or rolls back the session's transaction; then done(), or failed() with the
    // server's message.
    void endTransaction(bool commit, std::function<void()> done, Worker::Failed failed);

    // Always the same object; empty while the query is closed.
    ResultModel *model() const { return m_model.get(); }
    Worker &worker() const { return m_worker; }

signals:
    void opened();
    void failed(const talvane::Failure &failure);
    void transactionStateChanged(talvane::TransactionState state);

private:
    void readTransactionState();

    Worker &m_worker;
    QString m_database;
    QString m_sql;
    QString m_openedDatabase;
    ParamList m_params;
    bool m_active = false;
    bool m_opening = false;
    bool m_reconnected = false;
    bool m_readToEnd = true; // the result's last row has come
    TransactionState m_transaction = TransactionState::None;
    quint64 m_attempt = 0; // answers to an abandoned open are dropped
    std::unique_ptr<ResultModel> m_model;
};

} // namespace talvane
