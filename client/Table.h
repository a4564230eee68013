#pragma once
#include <QString>
#include <QStringList>

namespace talvane {

// ffTable1: opened on a table to read its field list.
class Table {
public:
    QString databaseName() const { return m_database; }
    void setDatabaseName(const QString &name);
    QString tableName() const { return m_table; }
    void setTableName(const QString &name); // closes the table

    void open(); // throws Error with the driver's message
    void close();
    bool active() const { return m_active; }
    QStringList fieldNames() const { return m_fields; } // in column order, while open

private:
    QString m_database;
    QString m_table;
    static constexpr int TimeoutMs = 10000; // ffTable1's time-out
    bool m_active = false;
    QStringList m_fields;
};

} // namespace talvane
