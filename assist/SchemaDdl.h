#pragma once
#include <QString>
#include "client/SchemaCatalogue.h"

namespace talvane {

// The statements that create a relation. SQLite: the stored CREATE statement and those of its
// indexes. PostgreSQL: CREATE TABLE from the catalogue's columns (type, default, NOT NULL,
// identity, generated) with the server's own texts of the constraints, then the indexes no
// constraint owns; for a view the server's query. Every name read from the catalogue is quoted.
QString schemaDdl(const Catalogue &catalogue, const CatalogueRelation &relation, const PgDefinitions &definitions);

} // namespace talvane
