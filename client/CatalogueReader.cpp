#include "client/CatalogueReader.h"
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include "client/CatalogSql.h"
#include "client/EngineCalls.h"
#include "client/Server.h"
#include "client/StopSwitch.h"

namespace talvane {

namespace {

// Names sort by Unicode code point (UTF-8 byte order): the same on every machine and locale,
// unlike a collation.
bool byCodePoint(const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); }

// The statement time limit holds for catalogue reads too, so a server that stops answering ends
// them with its message.
std::optional<Connection> catalogueConnection(const QString &database)
{
    Server &server = Server::instance();
    std::optional<Connection> connection = server.connectIfOffered(database);
    if (const int timeout = server.config().statementTimeoutSeconds; connection && timeout > 0)
        setStatementTimeout(*connection, timeout);
    return connection;
}

} // namespace

QStringList CatalogueReader::aliasNames()
{
    const bool wasActive = m_active;
    m_active = true;
    QStringList names;
    try {
        QSet<QString> seen;
        for (const QString &name : Server::instance().listAliases()) {
            const QString key = name.toCaseFolded();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            names.append(name);
        }
    } catch (...) {
        m_active = wasActive;
        throw;
    }
    m_active = wasActive;
    return names;
}

QStringList CatalogueReader::tableNames(const QString &database)
{
    std::optional<Connection> connection = catalogueConnection(database);
    if (!connection)
        return {};
    QStringList names;
    if (connection->engine() == Engine::Sqlite) {
        sqliteEach(connection->sqliteHandle(), catalog::SqliteTables, {},
                   [&](sqlite3_stmt *row) { names.append(sqliteText(row, 0)); });
    } else {
        const PgResult result = pgExec(connection->pgHandle(), catalog::PgTables, {});
        for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
            names.append(pgText(result.get(), r, 0));
    }
    std::stable_sort(names.begin(), names.end(), byCodePoint);
    return names;
}

QList<TableSchema> CatalogueReader::schema(const QString &database)
{
    std::optional<Connection> connection = catalogueConnection(database);
    if (!connection)
        return {};

    // Rows come grouped by table, fields in column order; a NULL field marks a table without any.
    QList<TableSchema> tables;
    const auto add = [&tables](bool newTable, const QString &table, bool hasField, const QString &field) {
        if (newTable)
            tables.append(TableSchema{table, {}});
        if (hasField)
            tables.last().fields.append(field);
    };
    if (connection->engine() == Engine::Sqlite) {
        QString previous;
        sqliteEach(connection->sqliteHandle(), catalog::SqliteSchema, {}, [&](sqlite3_stmt *row) {
            const QString table = sqliteText(row, 0);
            add(tables.isEmpty() || table != previous, table, sqlite3_column_type(row, 1) != SQLITE_NULL,
                sqliteText(row, 1));
            previous = table;
        });
    } else {
        const PgResult result = pgExec(connection->pgHandle(), catalog::PgSchema, {});
        const pg_result *res = result.get();
        for (int r = 0, n = PQntuples(res); r < n; ++r) {
            const bool newTable = r == 0 || qstrcmp(PQgetvalue(res, r, 2), PQgetvalue(res, r - 1, 2)) != 0;
            add(newTable, pgText(res, r, 0), !PQgetisnull(res, r, 1), pgText(res, r, 1));
        }
    }
    QList<std::pair<QByteArray, qsizetype>> keys;
    keys.reserve(tables.size());
    for (qsizetype i = 0; i < tables.size(); ++i)
        keys.append({tables[i].name.toUtf8(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TableSchema> sorted;
    sorted.reserve(tables.size());
    for (const auto &key : keys)
        sorted.append(std::move(tables[key.second]));
    return sorted;
}

} // namespace talvane
