#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include "client/CatalogueReader.h"
#include "client/Engine.h"

struct sqlite3;
struct pg_conn;

namespace talvane {

struct CatalogueColumn {
    QString name;
    QString type;         // as the engine writes it
    QString defaultValue; // the expression; empty when none
    int number = 0;       // the engine's column number (PostgreSQL attnum, SQLite cid)
    bool notNull = false;
    bool primaryKey = false;
    bool hasDefault = false;
    char identity = 0;  // PostgreSQL: 'a' always, 'd' by default, 0 none
    char generated = 0; // PostgreSQL: 's' stored generated column
};

struct CatalogueIndex {
    QString name;
    QStringList columns; // key columns in order; an expression as "(expression)"
    bool unique = false;
    bool primary = false;
    QString sql; // SQLite: the stored CREATE INDEX; empty for the engine's own
};

struct CatalogueForeignKey {
    QString name; // PostgreSQL's constraint name; empty on SQLite
    QStringList columns;
    QString targetSchema;
    QString targetTable;
    QStringList targetColumns;
};

} // namespace talvane

// Their members are Qt containers and plain values: a list of them grows by moving bytes.
Q_DECLARE_TYPEINFO(talvane::CatalogueColumn, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(talvane::CatalogueIndex, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(talvane::CatalogueForeignKey, Q_RELOCATABLE_TYPE);

namespace talvane {

struct CatalogueRelation {
    enum class Kind : quint8 { Table, View, MaterializedView };
    QString schema;
    QString name;
    QString displayName;          // the name completion uses: plain when reachable so, else schema.name
    bool plainlyReachable = true; // the display name is the bare name
    Kind kind = Kind::Table;
    qint64 rowEstimate = -1;        // PostgreSQL's planner estimate; -1 unknown
    quint32 oid = 0;                // PostgreSQL
    QString sql;                    // SQLite: the stored CREATE statement
    QList<CatalogueColumn> columns; // in column order
    QList<CatalogueIndex> indexes;  // by name
    QList<CatalogueForeignKey> foreignKeys;
};

} // namespace talvane

Q_DECLARE_TYPEINFO(talvane::CatalogueRelation, Q_RELOCATABLE_TYPE);

namespace talvane {

struct CatalogueSchemaEntry {
    QString name;
    bool system = false; // pg_catalog, information_schema: listed last
    bool usable = true;  // PostgreSQL: the user holds USAGE on it
};

// The whole schema of an alias as one read gives it: what the completion menu, completion, the
// join builder and the schema browser all show.
struct Catalogue {
    Engine engine = Engine::Sqlite;
    QList<CatalogueSchemaEntry> schemas; // user schemas by name, then the system ones
    QList<CatalogueRelation> relations;  // grouped by schema in that order, by name inside each

    // The tables completion and the menu offer: outside the system schemas (on SQLite, of main),
    // sorted by display name, fields in column order.
    QList<TableSchema> completionTables() const;
    // The relation of a schema and name; null when there is none.
    const CatalogueRelation *find(const QString &schema, const QString &name) const;
    // The text that names a relation in a statement, each part quoted by the one rule.
    QString sqlName(const CatalogueRelation &relation) const;
};

// One set of statements per alias, never one per table. Throws Error with the engine's message.
// The SQLite connection is one of the catalogue's own, with no temporary tables.
Catalogue readSqliteCatalogue(sqlite3 *db);
Catalogue readPgCatalogue(pg_conn *conn);

// What a PostgreSQL CREATE statement needs beyond the catalogue: constraint and index texts as
// the server writes them, or a view's query. For one relation, read when asked for.
struct PgDefinitions {
    QStringList constraints; // "CONSTRAINT name definition", primary key first
    QStringList indexes;     // CREATE INDEX statements of indexes no constraint owns
    QString viewQuery;       // for a view or materialized view
    bool found = false;      // false when the relation is gone
};
PgDefinitions readPgDefinitions(pg_conn *conn, quint32 oid);

} // namespace talvane
