#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "Harness.h"

namespace bench {

// The PostgreSQL server to measure against, from TALVANE_TEST_PGHOST/PGPORT/PGUSER.
struct PgTarget {
    QString host;
    int port = 0;
    QString user;
    bool available() const { return port > 0; }
    QStringList psqlArgs(const QString &database) const; // psql -X -q -h .. -p .. -U .. -d ..
};
PgTarget pgFromEnv();

// Every "ensure" keeps what is already there when it is complete (marked when generation ended),
// else builds it afresh. False with a message on failure.
bool ensureSqliteRows(const QString &path, qint64 rows, QString *error);
bool ensureSqliteCatalogue(const QString &path, int tables, int fields, QString *error);
bool ensurePgRows(const PgTarget &pg, const QString &database, qint64 rows, QString *error);
bool ensurePgCatalogue(const PgTarget &pg, const QString &database, int tables, int fields, QString *error);
void dropPgDatabase(const PgTarget &pg, const QString &database);

// One field-list query per table over a single connection, in this process: the per-table way of
// reading a schema at its cheapest. Milliseconds, or nothing on failure.
std::optional<Sample> sqlitePerTableQueries(const QString &path, int expectTables, QString *error);
std::optional<Sample> pgPerTableQueries(const PgTarget &pg, const QString &database, int expectTables, QString *error);

// The generated names.
QString catalogueTableName(int i);
QString catalogueFieldName(int j);

} // namespace bench
