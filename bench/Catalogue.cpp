#include "Catalogue.h"
#include "client/CatalogSql.h"

namespace bench {

// The very statements the client sends; they take no parameters.
QString sqliteCatalogueSql() { return QString::fromUtf8(talvane::catalog::SqliteSchema); }
QString pgCatalogueSql() { return QString::fromUtf8(talvane::catalog::PgSchema); }

} // namespace bench
