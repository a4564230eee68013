#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

namespace talvane {

// Thin helpers over the native client libraries for the catalogue reads. Every failure throws
// Error with the library's own message; values only ever travel as bound parameters.

// Runs one statement with ?1..?N bound to the texts and calls row() for each result row.
void sqliteEach(sqlite3 *db, const char *sql, const QList<QByteArray> &texts,
                const std::function<void(sqlite3_stmt *)> &row);

struct PgResultDeleter {
    void operator()(pg_result *result) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultDeleter>;

// Runs one statement with $1..$N bound to the texts (type left to the server), whole result.
PgResult pgExec(pg_conn *conn, const char *sql, const QList<QByteArray> &texts);

// The primary text of a libpq error, without the trailing line break.
QString pgErrorMessage(const pg_result *result, pg_conn *conn);

// Column text as a QString: UTF-8 (the connection's client encoding).
QString sqliteText(sqlite3_stmt *stmt, int column);
QString pgText(const pg_result *result, int row, int column);

} // namespace talvane
