#include "client/Session.h"
// Placeholder: implemented with the client.
namespace talvane {
QStringList Session::aliasNames() { return {}; }
QStringList Session::tableNames(const QString &) { return {}; }
QList<TableSchema> Session::schema(const QString &) { return {}; }
}
