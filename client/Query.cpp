#include "client/Query.h"
#include "client/ResultModel.h"
// Placeholder: implemented with the client.
namespace talvane {
Query::Query(QObject *parent) : QObject(parent), m_model(std::make_unique<ResultModel>()) {}
Query::~Query() = default;
void Query::setSql(const QString &sql) { m_sql = sql; m_params.rebuild(scanParams(sql)); }
void Query::open() {}
void Query::close() { m_active = false; }
}
