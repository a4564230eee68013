#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include "client/Params.h"

namespace talvane {

class ResultModel;

// ffQuery1: database name, SQL text with its parameter list, open and close.
// While open, model() streams the rows over a connection of the query's own.
class Query : public QObject {
public:
    explicit Query(QObject *parent = nullptr);
    ~Query() override;

    QString databaseName() const { return m_database; }
    void setDatabaseName(const QString &name) { m_database = name; }

    QString sql() const { return m_sql; }
    void setSql(const QString &sql);        // rebuilds the parameter list

    ParamList &params() { return m_params; }
    Param &paramByName(const QString &name) { return m_params.byName(name); }

    // Runs the statement and fetches the first batch of rows. Throws Error with the driver's
    // message, or "Parameter '<name>' has no value" before anything is sent; the query is then
    // closed.
    void open();
    void close();
    bool active() const { return m_active; }

    // Always the same object; empty while the query is closed.
    ResultModel *model() const { return m_model.get(); }

private:
    QString m_database;
    QString m_sql;
    ParamList m_params;
    bool m_active = false;
    std::unique_ptr<ResultModel> m_model;
};

} // namespace talvane
