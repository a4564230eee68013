#pragma once

// Catalogue statements shared by the session (whole schema) and the table probe (one table), so
// that both name and choose tables the same way. They take no names in their text: what varies is
// bound as a parameter.
namespace talvane::catalog {

// SQLite: tables and views of the main database, without the engine's own tables.
inline constexpr const char *SqliteTables =
    "SELECT m.name FROM sqlite_schema AS m "
    "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

// One row per field (cid order); a table without fields still gives one row with a NULL field.
inline constexpr const char *SqliteSchema =
    "SELECT m.name, p.name FROM sqlite_schema AS m "
    "LEFT JOIN pragma_table_info(m.name) AS p "
    "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "ORDER BY m.name, p.cid";

inline constexpr const char *SqliteFields = "SELECT name FROM pragma_table_info(?1) ORDER BY cid";

// PostgreSQL: tables, views, materialized views and partitioned tables outside the system
// schemas. A table that its plain name reaches through the search path goes by that name, any
// other by schema.table.
#define TALVANE_PG_DISPLAY_NAME                                             \
    "CASE WHEN pg_catalog.pg_table_is_visible(c.oid) THEN c.relname::text " \
    "ELSE n.nspname || '.' || c.relname END"
#define TALVANE_PG_USER_TABLES                                     \
    "FROM pg_catalog.pg_class AS c "                               \
    "JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace " \
    "WHERE c.relkind IN ('r', 'v', 'm', 'p') "                     \
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "

inline constexpr const char *PgTables = "SELECT " TALVANE_PG_DISPLAY_NAME " " TALVANE_PG_USER_TABLES;

inline constexpr const char *PgSchema =
    "SELECT t.display_name, a.attname::text, t.oid "
    // OFFSET 0 keeps the subquery apart, so each table's name is worked out once, not per field.
    "FROM (SELECT c.oid, " TALVANE_PG_DISPLAY_NAME " AS display_name " TALVANE_PG_USER_TABLES " OFFSET 0) AS t "
    "LEFT JOIN pg_catalog.pg_attribute AS a "
    "ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY t.oid, a.attnum";

// $1: a name as the catalogue gives it; the table it names under the same rules.
inline constexpr const char *PgFields =
    "SELECT t.oid, a.attname::text "
    "FROM (SELECT c.oid " TALVANE_PG_USER_TABLES "AND " TALVANE_PG_DISPLAY_NAME " = $1::text) AS t "
    "LEFT JOIN pg_catalog.pg_attribute AS a "
    "ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY t.oid, a.attnum";

#undef TALVANE_PG_DISPLAY_NAME
#undef TALVANE_PG_USER_TABLES

} // namespace talvane::catalog
