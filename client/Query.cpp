#include "client/Query.h"
#include "client/ResultModel.h"
#include "client/Server.h"

namespace talvane {

Query::Query(QObject *parent) : QObject(parent), m_model(std::make_unique<ResultModel>()) {}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    m_sql = sql;
    m_params.rebuild(scanParams(sql));
}

void Query::open()
{
    close();
    Server &server = Server::instance();
    // A connection of the query's own: other work of the window never disturbs its rows.
    Connection connection = server.connect(m_database);
    const QList<ParamOccurrence> occurrences = scanParams(m_sql);
    const QString statement = toPositional(m_sql, occurrences, connection.engine());
    // One placeholder per occurrence, in text order, as the parameter list holds them.
    QList<QVariant> values;
    values.reserve(occurrences.size());
    for (qsizetype i = 0; i < occurrences.size(); ++i)
        values.append(i < m_params.count() ? m_params.at(i).value : QVariant());
    m_model->start(std::move(connection), statement, values);
    m_active = true;
}

void Query::close()
{
    m_active = false;
    m_model->clear();
}

} // namespace talvane
