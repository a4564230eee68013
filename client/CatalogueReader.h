#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace talvane {

struct Catalogue;
struct PgDefinitions;
class WorkerContext;

struct TableSchema {
    QString name;       // plain in the search path, else schema.table
    QStringList fields; // in column order
};

} // namespace talvane

// Two Qt containers: a list of them grows by moving bytes.
Q_DECLARE_TYPEINFO(talvane::TableSchema, Q_RELOCATABLE_TYPE);

namespace talvane {

// ffSession1: alias names and the tables of an alias.
class CatalogueReader {
public:
    bool active() const { return m_active; }

    // Alias names in server order, a name already listed (compared without regard to case) dropped.
    // When not active, the call activates the session and makes it inactive again afterwards.
    QStringList aliasNames();

    // Table names of the alias, sorted by name. An alias the server does not know gives an empty
    // list and no error.
    QStringList tableNames(const QString &database);

    // Every table of the alias with its fields: the catalogue's completion tables.
    QList<TableSchema> schema(const QString &database);

    // The alias's whole catalogue, read by one set of statements; an alias the server does not
    // know gives an empty one. On a worker (context given) the connection is closed once the
    // answer is on its way: freeing a large schema need not hold the answer back.
    std::shared_ptr<const Catalogue> catalogue(const QString &database, WorkerContext *context = nullptr);

    // PostgreSQL: the constraint and index texts of one relation, or its view's query.
    PgDefinitions pgDefinitions(const QString &database, quint32 oid);

private:
    bool m_active = false;
};

} // namespace talvane
