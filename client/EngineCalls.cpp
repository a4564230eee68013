/*
 * Runs a single statement through the native SQLite or libpq calls and turns any failure into an
 * Error carrying the library's message. The SQLite side streams, handing the live statement to a
 * callback at each row, while the PostgreSQL side returns a result that owns every row. The two
 * text readers then turn one column of either into a QString.
 */
#include "client/EngineCalls.h"
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>
#include "common/Error.h"

namespace talvane {

void sqliteEach(sqlite3 *db, const char *sql, const QList<QByteArray> &texts,
                const std::function<void(sqlite3_stmt *)> &row)
{
    if (!db)
        throw Error(QStringLiteral("The database connection is not open"));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    // Finalizes the statement on every way out, including an exception thrown by row().
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(stmt, sqlite3_finalize);
    // SQLite numbers parameters from 1, so texts[0] goes to ?1.
    for (int i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(stmt, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_TRANSIENT);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            row(stmt);
            continue;
        }
        if (rc == SQLITE_DONE)
            return;
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    }
}

void PgResultDeleter::operator()(pg_result *result) const { PQclear(result); }

QString pgErrorMessage(const pg_result *result, pg_conn *conn)
{
    const char *message = result ? PQresultErrorMessage(result) : nullptr;
    // A missing result, or one without a message, falls back to what the connection last reported.
    if (!message || !*message)
        message = conn ? PQerrorMessage(conn) : "";
    QString text = QString::fromUtf8(message).trimmed();
    return text.isEmpty() ? QStringLiteral("The server gave no answer") : text;
}

PgResult pgExec(pg_conn *conn, const char *sql, const QList<QByteArray> &texts)
{
    if (!conn)
        throw Error(QStringLiteral("The database connection is not open"));
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const QByteArray &t : texts) {
        values.push_back(t.constData());
        lengths.push_back(int(t.size()));
    }
    // The pointers in values reach into texts, which outlives the call. The final 0 asks for
    // results in text format, which pgText relies on.
    PgResult result(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), lengths.data(), nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw Error(pgErrorMessage(result.get(), conn));
    return result;
}

QString sqliteText(sqlite3_stmt *stmt, int column)
{
    // Fetch the text first: that call may convert the column to UTF-8, and the byte count must be
    // the converted one.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

QString pgText(const pg_result *result, int row, int column)
{
    // A NULL reads as an empty string here, so only PQgetisnull can tell the two apart.
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

} // namespace talvane
