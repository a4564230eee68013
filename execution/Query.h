#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include "client/Params.h"
#include "client/Worker.h"
#include "execution/Plan.h"

namespace talvane {

class ResultModel;
struct OpenedStatement;
struct ScriptRun;

// One statement of a script, bound as open() binds it (Query::prepareStatement).
struct ScriptStatement {
    QString sql;
    ParamList params;
    QList<QVariant> values;
    QList<DataType> types;
};

// A statement of a script that ran to its end without result columns.
struct RanStatement {
    qsizetype index = 0; // in the script
    QString commandTag;
    std::optional<qint64> affectedRows;
    qint64 startedMs = 0; // on the clock of QElapsedTimer::msecsSinceReference()
    qint64 elapsedMs = 0;
    QString text; // the statement as the editor holds it, for those that show it
    // The server's messages while it ran, and how many more came than were kept.
    QStringList notices;
    qint64 noticesLeftOut = 0;
};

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
    // A statement of a script with its parameter list, built from sql's and bound, ready for
    // openScript(). Throws Error "Parameter '<name>' has no value" as open() would.
    static ScriptStatement prepareStatement(const QString &sql, const ParamList &params);
    // Runs statements [from, to) of a script one after another on the run session, each on its
    // own as open() runs it, so that each commits as the session commits it. Those that end
    // without result columns are reported by statementsRan() in batches, about every
    // ScriptReportMs, while the next ones run. The first that returns columns, fails or is
    // stopped, or the last, ends the script's run as open() ends it, with opened() or failed(),
    // sql() and params() that statement's and scriptPosition() its index.
    void openScript(std::shared_ptr<const QList<ScriptStatement>> statements, qsizetype from, qsizetype to);
    qsizetype scriptPosition() const { return m_scriptPosition; }
    static constexpr int ScriptReportMs = 100;
    // The worker's word that statements of the script ran (see statementsRan()).
    void takeRan(const std::shared_ptr<ScriptRun> &run);
    // Stops the statement in flight and every request sent so far, a script with no statement
    // in flight before its next.
    void stop();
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
    // Statements of the script in flight that ended without result columns, in order.
    void statementsRan(const QList<talvane::RanStatement> &ran);
    // The server's messages while the statement that ended the script's run ran, given before
    // opened() or failed(); those of the others come with them (RanStatement::notices).
    void notices(const QStringList &messages, qint64 leftOut);

private:
    void readTransactionState();
    void setTransactionState(TransactionState state);
    void begin(OpenedStatement &result);
    void continueScript(const std::shared_ptr<ScriptRun> &run, quint64 attempt);
    void flushRan(const std::shared_ptr<ScriptRun> &run);
    void endScriptAt(qsizetype index);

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
    quint64 m_attempt = 0;               // answers to an abandoned open are dropped
    std::shared_ptr<ScriptRun> m_script; // the script in flight
    QElapsedTimer m_lastReport;          // since its last statementsRan()
    QTimer m_reportTimer;                // for the next
    qsizetype m_scriptPosition = -1;
    std::unique_ptr<ResultModel> m_model;
};

} // namespace talvane
