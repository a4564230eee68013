#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace talvane {

struct TableSchema {
    QString name;       // plain in the search path, else schema.table
    QStringList fields; // in column order
};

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

    // Every table of the alias with its fields, read by one catalogue query with every name bound.
    QList<TableSchema> schema(const QString &database);

private:
    bool m_active = false;
};

} // namespace talvane
