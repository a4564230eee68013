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
    // Nothing goes to the server while a parameter has no value: a NULL sent in its place would
    // make an UPDATE blank a column in every row, or a SELECT quietly find nothing.
    m_params.requireValues();
    Server &server = Server::instance();
    // A connection of the query's own: other work of the window never disturbs its rows.
    Connection connection = server.connect(m_database);
    const QList<ParamOccurrence> occurrences = scanParams(m_sql);
    const QString statement = toPositional(m_sql, occurrences, connection.engine());
    // One placeholder per occurrence, in text order, as the parameter list holds them.
    QList<QVariant> values;
    QList<DataType> types;
    for (qsizetype i = 0; i < occurrences.size(); ++i) {
        const bool listed = i < m_params.count();
        values.append(listed ? m_params.at(i).value : QVariant());
        types.append(listed ? m_params.at(i).dataType : DataType::Unknown);
    }
    m_model->start(std::move(connection), statement, values, types);
    m_active = true;
}

void Query::close()
{
    m_active = false;
    m_model->clear();
}

} // namespace talvane
