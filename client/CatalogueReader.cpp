/*
 * Answers questions about aliases and their schemas, opening a new connection for each schema
 * request. Those requests go through catalogueConnection, which applies the time limit and may
 * come back empty; the caller then gets an empty result instead of an error. The connection's
 * engine decides between the SQLite and the libpq path. Listing aliases needs no database
 * connection and is the one operation that touches the active flag.
 */
#include "client/CatalogueReader.h"
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include "client/CatalogSql.h"
#include "client/EngineCalls.h"
#include "client/SchemaCatalogue.h"
#include "client/Server.h"
#include "client/StopSwitch.h"
#include "client/Worker.h"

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
    // The connection is tested in the same condition, so an alias that gave none is never
    // dereferenced. A configured limit of 0 sets nothing here.
    if (const int timeout = server.config().statementTimeoutSeconds; connection && timeout > 0)
        setStatementTimeout(*connection, timeout);
    return connection;
}

} // namespace

QStringList CatalogueReader::aliasNames()
{
    // The earlier state is put back, not plain false, so a session that was already active stays
    // so. The catch block does the same on an exception before passing it on.
    const bool wasActive = m_active;
    m_active = true;
    QStringList names;
    try {
        QSet<QString> seen;
        for (const QString &name : Server::instance().listAliases()) {
            // The folded name serves only for comparing; the first spelling is the one returned.
            // "Sales" followed by "SALES" gives just "Sales".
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
    // Neither table statement has an ORDER BY, so the order is made here for both engines.
    // Capitals come before small letters: "Zoo" (0x5A) precedes "apple" (0x61).
    std::stable_sort(names.begin(), names.end(), byCodePoint);
    return names;
}

// The pointer needs no check, because catalogue() returns an empty catalogue, not null, for an
// unknown alias.
QList<TableSchema> CatalogueReader::schema(const QString &database) { return catalogue(database)->completionTables(); }

std::shared_ptr<const Catalogue> CatalogueReader::catalogue(const QString &database, WorkerContext *context)
{
    std::optional<Connection> connection = catalogueConnection(database);
    if (!connection)
        return std::make_shared<const Catalogue>();
    const auto read = [](const Connection &c) {
        return std::make_shared<const Catalogue>(c.engine() == Engine::Sqlite ? readSqliteCatalogue(c.sqliteHandle())
                                                                              : readPgCatalogue(c.pgHandle()));
    };
    if (!context)
        return read(*connection);
    // Moved to the heap so the connection can outlive this call: the callback shares ownership and
    // closes it later. Without a context it closes when this method returns.
    auto kept = std::make_shared<Connection>(std::move(*connection));
    context->afterAnswer([kept]() mutable { kept.reset(); });
    return read(*kept);
}

PgDefinitions CatalogueReader::pgDefinitions(const QString &database, quint32 oid)
{
    std::optional<Connection> connection = catalogueConnection(database);
    // An oid identifies a relation only on PostgreSQL, so an alias on SQLite gets empty
    // definitions.
    if (!connection || connection->engine() != Engine::Postgres)
        return {};
    return readPgDefinitions(connection->pgHandle(), oid);
}

} // namespace talvane
