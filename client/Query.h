#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include "client/Params.h"
#include "client/Worker.h"

namespace talvane {

class ResultModel;

// ffQuery1: database name, SQL text with its parameter list, open and close. The statement runs
// on the worker over a connection of the query's own; open() returns at once and opened() or
// failed() tells how it went.
class Query : public QObject {
    Q_OBJECT
public:
    explicit Query(Worker &worker, QObject *parent = nullptr);
    ~Query() override;

    QString databaseName() const { return m_database; }
    void setDatabaseName(const QString &name) { m_database = name; }

    QString sql() const { return m_sql; }
    void setSql(const QString &sql);        // rebuilds the parameter list

    ParamList &params() { return m_params; }
    Param &paramByName(const QString &name) { return m_params.byName(name); }

    // Sends the statement with the parameters' values as they are now; the first batch of rows
    // follows with opened(). A failure, also one met within the first batch, comes with failed();
    // the query is then closed. Throws Error "Parameter '<name>' has no value" before anything is
    // sent.
    void open();
    // Empties the model and lets go of the result; an open still in flight is abandoned.
    void close();
    bool active() const { return m_active; }
    bool isOpening() const { return m_opening; }

    // Always the same object; empty while the query is closed.
    ResultModel *model() const { return m_model.get(); }
    Worker &worker() const { return m_worker; }

signals:
    void opened();
    void failed(const talvane::Failure &failure);

private:
    Worker &m_worker;
    QString m_database;
    QString m_sql;
    ParamList m_params;
    bool m_active = false;
    bool m_opening = false;
    quint64 m_attempt = 0;   // answers to an abandoned open are dropped
    std::unique_ptr<ResultModel> m_model;
};

} // namespace talvane
