#include "client/Table.h"
#include <libpq-fe.h>
#include <sqlite3.h>
#include "client/CatalogSql.h"
#include "client/EngineCalls.h"
#include "client/Server.h"
#include "common/Error.h"

namespace talvane {

void Table::setDatabaseName(const QString &name) { m_database = name; }

void Table::setTableName(const QString &name)
{
    close();
    m_table = name;
}

void Table::open()
{
    close();
    // The connection lives only while the fields are read.
    Connection connection = Server::instance().connect(m_database, TimeoutMs);
    QStringList fields;
    bool found = false;
    if (connection.engine() == Engine::Sqlite) {
        // The probe reads the table's definition; a missing table gives no row at all.
        sqliteEach(connection.sqliteHandle(),
                   "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') "
                   "AND name = ?1 COLLATE NOCASE",
                   {m_table.toUtf8()}, [&](sqlite3_stmt *) { found = true; });
        if (found)
            sqliteEach(connection.sqliteHandle(), catalog::SqliteFields, {m_table.toUtf8()},
                       [&](sqlite3_stmt *row) { fields.append(sqliteText(row, 0)); });
    } else {
        const PgResult result = pgExec(connection.pgHandle(), catalog::PgFields, {m_table.toUtf8()});
        const pg_result *res = result.get();
        const int rows = PQntuples(res);
        found = rows > 0;
        // Two tables may answer to one name; the first one's fields are taken.
        for (int r = 0; r < rows && qstrcmp(PQgetvalue(res, r, 0), PQgetvalue(res, 0, 0)) == 0; ++r)
            if (!PQgetisnull(res, r, 1))
                fields.append(pgText(res, r, 1));
    }
    if (!found)
        throw Error(QStringLiteral("Table \"%1\" not found in database \"%2\"").arg(m_table, m_database));
    m_fields = fields;
    m_active = true;
}

void Table::close()
{
    m_active = false;
    m_fields.clear();
}

} // namespace talvane
