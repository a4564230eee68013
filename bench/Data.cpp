/*
 * Makes the data the figures run on, as SQLite files and PostgreSQL databases, and times the
 * reading of a schema one table at a time. A finished build carries a marker, user_version in a
 * file or the comment on a database, and is kept as long as that marker equals the one asked for.
 * The marker is written after the data, so a build that stopped half-way does not pass for a
 * complete one. Failures come back as a false or empty result with a message in *error.
 */
#include "Data.h"
#include <QFile>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include "Harness.h"

namespace bench {

QStringList PgTarget::psqlArgs(const QString &database) const
{
    // -X skips the user's psqlrc and -q drops informational output, so local settings do not alter
    // the run.
    return {QStringLiteral("psql"),
            QStringLiteral("-X"),
            QStringLiteral("-q"),
            QStringLiteral("-h"),
            host,
            QStringLiteral("-p"),
            QString::number(port),
            QStringLiteral("-U"),
            user,
            QStringLiteral("-d"),
            database};
}

PgTarget pgFromEnv()
{
    PgTarget t;
    t.host = qEnvironmentVariable("TALVANE_TEST_PGHOST", QStringLiteral("127.0.0.1"));
    // An unset or non-numeric variable gives 0, which available() takes as no server.
    t.port = qEnvironmentVariableIntValue("TALVANE_TEST_PGPORT");
    t.user = qEnvironmentVariable("TALVANE_TEST_PGUSER", QStringLiteral("postgres"));
    return t;
}

// Four digits at least: 7 gives tab0007, while 12345 is not cut and gives tab12345, so names stay
// distinct above 9999.
QString catalogueTableName(int i) { return QStringLiteral("tab%1").arg(i, 4, 10, QLatin1Char('0')); }
QString catalogueFieldName(int j) { return QStringLiteral("f%1").arg(j, 2, 10, QLatin1Char('0')); }

namespace {

// The rows of t, the same values on both engines: i, a scattered integer, a real, two short texts.
const char *const kSqliteRows = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                                "INSERT INTO t SELECT i, (i * 7919) % 100000, i * 0.25, 'name' || i, "
                                "substr('abcdefghijklmnopqrstuvwxyz', 1 + i % 20, 6) FROM s";
// The product is taken as bigint because a 32-bit integer would overflow from i = 271182 on. For i
// = 13 it is 102947, which leaves 2947.
const char *const kPgRows = "INSERT INTO t SELECT i, (i::bigint * 7919 % 100000)::int, i * 0.25::float8, 'name' || i, "
                            "substr('abcdefghijklmnopqrstuvwxyz', 1 + i % 20, 6) FROM generate_series(1, %1) i";

// Writes the tables from `from` up to but not including `to`, so a caller can ask for a slice.
// Even columns are integer and odd ones text: with three fields, table 0 becomes tab0000 (f00
// integer, f01 text, f02 integer).
QString catalogueDdl(int tables, int fields, int from, int to)
{
    Q_UNUSED(tables);
    QString sql;
    for (int i = from; i < to; ++i) {
        sql += QStringLiteral("CREATE TABLE ") + catalogueTableName(i) + QStringLiteral(" (");
        for (int j = 0; j < fields; ++j) {
            if (j)
                sql += QStringLiteral(", ");
            sql += catalogueFieldName(j) + (j % 2 ? QStringLiteral(" text") : QStringLiteral(" integer"));
        }
        sql += QStringLiteral(");\n");
    }
    return sql;
}

// sqlite3_close refuses while a prepared statement is still open, so statements must be finalized
// before the pointer goes out of scope.
struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

SqlitePtr openSqlite(const QString &path, int flags, QString *error)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. Taking ownership before rc is
    // tested closes it on that path too, after its message has been read.
    SqlitePtr db(raw);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "out of memory"));
        return nullptr;
    }
    return db;
}

// Runs every statement in sql in turn and stops at the first that fails; those before it have
// already taken effect unless a transaction is open.
bool sqliteExec(sqlite3 *db, const QString &sql, QString *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        *error = QString::fromUtf8(msg ? msg : "sqlite error");
        // SQLite allocated the message, so it goes back through sqlite3_free once copied; a null
        // pointer is allowed.
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Returns -1 for a file that is missing or cannot be read, which equals no marker of a
// non-negative size and so leads to a build. A database that was never marked reads 0.
qint64 sqliteUserVersion(const QString &path)
{
    if (!QFile::exists(path))
        return -1;
    QString ignored;
    SqlitePtr db = openSqlite(path, SQLITE_OPEN_READONLY, &ignored);
    if (!db)
        return -1;
    sqlite3_stmt *st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    // When the prepare failed st is still null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    return v;
}

// Builds into a side file and renames it into place, so a broken run never leaves a file that
// looks complete. user_version marks completion.
bool buildSqlite(const QString &path, qint64 marker, const QString &sql, QString *error)
{
    const QString tmp = path + QStringLiteral(".part");
    // A side file left by a broken run could already hold the tables, and CREATE TABLE would then
    // fail.
    QFile::remove(tmp);
    QFile::remove(tmp + QStringLiteral("-journal"));
    {
        // The inner scope closes the database before the file is renamed.
        SqlitePtr db = openSqlite(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (!db)
            return false;
        // Without journal and syncs a crash can ruin the file, which costs only the side file. One
        // transaction holds all the rows, and the marker is set only after its COMMIT has
        // succeeded.
        if (!sqliteExec(db.get(), QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"), error)
            || !sqliteExec(db.get(), sql, error)
            || !sqliteExec(db.get(), QStringLiteral("COMMIT; PRAGMA user_version=%1;").arg(marker), error))
            return false;
    }
    // QFile::rename does not overwrite, so the old file has to go first.
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        *error = QStringLiteral("cannot rename %1").arg(tmp);
        return false;
    }
    return true;
}

// libpq returns a connection object even when connecting failed, and that one needs PQfinish as
// well.
struct PgCloser {
    void operator()(PGconn *c) const { PQfinish(c); }
};
using PgPtr = std::unique_ptr<PGconn, PgCloser>;

PgPtr pgConnect(const PgTarget &pg, const QString &database, QString *error)
{
    const QByteArray host = pg.host.toUtf8(), port = QByteArray::number(pg.port), user = pg.user.toUtf8(),
                     db = database.toUtf8();
    // The two arrays run in step up to the null key. They only point into the byte arrays above,
    // which therefore have to live until the connect call returns. The timeout is in seconds.
    const char *keys[] = {"host", "port", "user", "dbname", "connect_timeout", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), db.constData(), "10", nullptr};
    PgPtr conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
        return nullptr;
    }
    // "does not exist, skipping" and the like are no news here.
    PQsetNoticeProcessor(
        conn.get(), [](void *, const char *) {}, nullptr);
    return conn;
}

bool pgExec(PGconn *c, const QString &sql, QString *error)
{
    // With several statements in one string, PQexec stops at the first error and returns the last
    // result it got, so one status check covers them all.
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok)
        *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    // The message belongs to the result, so it is copied before this call frees it.
    PQclear(r);
    return ok;
}

// The completion marker of a database: its comment.
std::optional<QString> pgDatabaseMarker(PGconn *admin, const QString &database)
{
    const QByteArray name = database.toUtf8();
    const char *params[] = {name.constData()};
    PGresult *r = PQexecParams(admin,
                               "SELECT coalesce(shobj_description(oid, 'pg_database'), '') FROM pg_database "
                               "WHERE datname = $1",
                               1, nullptr, params, nullptr, nullptr, 0);
    // Stays empty when the database does not exist or the query fails. A database without a
    // comment gives an empty string instead, and ensurePg rebuilds in both cases.
    std::optional<QString> marker;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        marker = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return marker;
}

bool ensurePg(const PgTarget &pg, const QString &database, const QString &marker,
              const std::function<bool(PGconn *, QString *)> &build, QString *error)
{
    // A database cannot be dropped or created over a connection to itself, so this work goes
    // through the postgres database.
    PgPtr admin = pgConnect(pg, QStringLiteral("postgres"), error);
    if (!admin)
        return false;
    const std::optional<QString> existing = pgDatabaseMarker(admin.get(), database);
    if (existing && *existing == marker)
        return true;
    printNote(QStringLiteral("generating PostgreSQL database %1 (%2)").arg(database, marker));
    // The names are our own constants, never outside input.
    const QString quoted = QLatin1Char('"') + database + QLatin1Char('"');
    // Neither statement may run in a transaction block, and a string of several statements would
    // form one, so each is sent alone. FORCE ends sessions still connected, which would otherwise
    // make the drop fail.
    if (!pgExec(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoted), error)
        || !pgExec(admin.get(), QStringLiteral("CREATE DATABASE %1").arg(quoted), error))
        return false;
    {
        PgPtr conn = pgConnect(pg, database, error);
        if (!conn || !build(conn.get(), error))
            return false;
    }
    // Reached only after build succeeded. A failed build leaves the database without this comment,
    // and the next call drops it and starts again.
    return pgExec(admin.get(), QStringLiteral("COMMENT ON DATABASE %1 IS '%2'").arg(quoted, marker), error);
}

} // namespace

bool ensureSqliteRows(const QString &path, qint64 rows, QString *error)
{
    // The row count is itself the marker, so asking for another count at the same path rebuilds
    // the file.
    if (sqliteUserVersion(path) == rows)
        return true;
    printNote(QStringLiteral("generating SQLite table t of %1 rows in %2").arg(rows).arg(path));
    return buildSqlite(path, rows,
                       QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER, c REAL, d TEXT, e TEXT);")
                           + QString::fromLatin1(kSqliteRows).arg(rows),
                       error);
}

bool ensureSqliteCatalogue(const QString &path, int tables, int fields, QString *error)
{
    // Packs both sizes into one number, distinct as long as fields stays below 1000: 20000 tables
    // of 10 fields give 20000010.
    const qint64 marker = qint64(tables) * 1000 + fields;
    if (sqliteUserVersion(path) == marker)
        return true;
    printNote(QStringLiteral("generating SQLite catalogue of %1 tables x %2 fields").arg(tables).arg(fields));
    return buildSqlite(path, marker, catalogueDdl(tables, fields, 0, tables), error);
}

bool ensurePgRows(const PgTarget &pg, const QString &database, qint64 rows, QString *error)
{
    return ensurePg(
        pg, database, QStringLiteral("rows=%1").arg(rows),
        [rows](PGconn *c, QString *err) {
            // Three calls rather than one string, because VACUUM refuses to run inside a
            // transaction block. The first failure skips the rest.
            return pgExec(c,
                          QStringLiteral("CREATE TABLE t (a integer, b integer, c double precision, "
                                         "d text, e text)"),
                          err)
                   && pgExec(c, QString::fromLatin1(kPgRows).arg(rows), err)
                   // Settled hint bits and statistics, so every run reads the same pages.
                   && pgExec(c, QStringLiteral("VACUUM (FREEZE, ANALYZE) t"), err);
        },
        error);
}

bool ensurePgCatalogue(const PgTarget &pg, const QString &database, int tables, int fields, QString *error)
{
    return ensurePg(
        pg, database, QStringLiteral("catalogue=%1x%2").arg(tables).arg(fields),
        [tables, fields](PGconn *c, QString *err) {
            // Chunks keep each transaction well inside the lock table.
            for (int from = 0; from < tables; from += 200) {
                // The last chunk is cut to the count: 450 tables go as 0 to 199, 200 to 399 and
                // 400 to 449.
                const QString ddl = catalogueDdl(tables, fields, from, std::min(tables, from + 200));
                if (!pgExec(c, QStringLiteral("BEGIN;") + ddl + QStringLiteral("COMMIT;"), err))
                    return false;
            }
            return pgExec(c, QStringLiteral("VACUUM ANALYZE"), err);
        },
        error);
}

// A failure is only noted, not returned, so the caller carries on and the database may remain.
void dropPgDatabase(const PgTarget &pg, const QString &database)
{
    QString error;
    PgPtr admin = pgConnect(pg, QStringLiteral("postgres"), &error);
    if (!admin
        || !pgExec(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database), &error))
        printNote(QStringLiteral("could not drop %1: %2").arg(database, error));
}

std::optional<Sample> sqlitePerTableQueries(const QString &path, int expectTables, QString *error)
{
    // Started before the file is opened, so the sample covers connecting, listing the tables and
    // every query on their fields.
    const Stopwatch clock;
    SqlitePtr db = openSqlite(path, SQLITE_OPEN_READONLY, error);
    if (!db)
        return std::nullopt;
    QList<QByteArray> names;
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db.get(),
                       "SELECT name FROM sqlite_schema WHERE type IN ('table','view') "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name",
                       -1, &list, nullptr);
    // The text SQLite returns lasts only until the next step, so each name is copied. If the
    // prepare failed, list is null, names stays empty and the check at the end reports it.
    while (list && sqlite3_step(list) == SQLITE_ROW)
        names << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    sqlite3_stmt *fields = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1, &fields, nullptr)
        != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db.get()));
        return std::nullopt;
    }
    qint64 seen = 0;
    for (const QByteArray &name : names) {
        // A statement that has been stepped takes no new binding until it is reset.
        sqlite3_reset(fields);
        // SQLITE_STATIC makes SQLite use the bytes in place; names holds them unchanged for the
        // whole loop.
        sqlite3_bind_text(fields, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        while (sqlite3_step(fields) == SQLITE_ROW) {
            // Adds 1 for each field with a non-empty name, so every value is really fetched and
            // seen shows that there was something to read.
            seen += sqlite3_column_bytes(fields, 0) > 0;
        }
    }
    sqlite3_finalize(fields);
    // A different number of tables means the time was spent on other data than the figure claims,
    // so no sample is given.
    if (names.size() != expectTables || seen == 0) {
        *error = QStringLiteral("found %1 tables").arg(names.size());
        return std::nullopt;
    }
    return clock.sample();
}

std::optional<Sample> pgPerTableQueries(const PgTarget &pg, const QString &database, int expectTables, QString *error)
{
    const Stopwatch clock;
    PgPtr conn = pgConnect(pg, database, error);
    if (!conn)
        return std::nullopt;
    // The oids are fetched as text so that they can go straight back as text parameters of the
    // prepared query, which casts them to oid.
    PGresult *list =
        PQexec(conn.get(), "SELECT c.oid::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE c.relkind IN ('r','v','m','p','f') AND n.nspname NOT IN ('pg_catalog', "
                           "'information_schema') AND n.nspname NOT LIKE 'pg_toast%' ORDER BY c.relname");
    if (PQresultStatus(list) != PGRES_TUPLES_OK) {
        *error = QString::fromUtf8(PQresultErrorMessage(list)).trimmed();
        PQclear(list);
        return std::nullopt;
    }
    const int tables = PQntuples(list);
    PGresult *prep = PQprepare(conn.get(), "fields",
                               "SELECT attname FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0 "
                               "AND NOT attisdropped ORDER BY attnum",
                               1, nullptr);
    // A prepare that failed shows up in the first PQexecPrepared below, whose message is then
    // reported.
    PQclear(prep);
    qint64 seen = 0;
    bool ok = true;
    for (int i = 0; i < tables && ok; ++i) {
        // The parameter points into list, so list may be cleared only after the loop.
        const char *params[] = {PQgetvalue(list, i, 0)};
        PGresult *r = PQexecPrepared(conn.get(), "fields", 1, params, nullptr, nullptr, 0);
        ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (ok)
            seen += PQntuples(r);
        else
            *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        // Each round frees its own result, also after an error, when ok ends the loop.
        PQclear(r);
    }
    PQclear(list);
    if (!ok)
        return std::nullopt;
    if (tables != expectTables || seen == 0) {
        *error = QStringLiteral("found %1 tables").arg(tables);
        return std::nullopt;
    }
    return clock.sample();
}

} // namespace bench
