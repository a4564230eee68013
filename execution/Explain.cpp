/*
 * Gets the plan of one statement from PostgreSQL or SQLite and, for analyze, runs the statement
 * and undoes its changes. explainOnWorker checks the statement count, takes the session's
 * connection and builds an Explainer, which turns the parameters into the engine's placeholders.
 * Both engine paths read a cursor to its end inside a StatementScope, leave the scope, roll back
 * through Undo and parse what was read into a Plan. The order matters: Undo starts before the
 * statement runs, and the cursor is closed before the rollback.
 */
#include "execution/Explain.h"
#include <QElapsedTimer>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include "assist/SqlTokenizer.h"
#include "assist/StatementSplitter.h"
#include "client/Cursor.h"
#include "client/ErrorPosition.h"
#include "client/ParamScanner.h"
#include "client/RowStore.h"
#include "client/Server.h"
#include "client/StopSwitch.h"
#include "client/Worker.h"
#include "common/Error.h"

namespace talvane {

namespace {

// Both engines let a savepoint name repeat and act on the latest one, so a fixed name cannot clash
// with an outer savepoint.
const QString Savepoint = QStringLiteral("talvane_explain");

// The statement's first word, lower case: what kind of statement it is.
QString firstWord(const QString &sql)
{
    SqlTokenizer tokens(sql);
    Token token;
    while (tokens.next(token)) {
        if (token.kind == TokenKind::Keyword || token.kind == TokenKind::Word)
            return sql.mid(token.begin, token.end - token.begin).toLower();
        // Comments and punctuation are passed over; any other token ends the search with an empty
        // result, which sqlite() refuses for analyze and pg() counts as a change.
        if (token.kind != TokenKind::Comment && token.kind != TokenKind::Punctuation)
            break;
    }
    return QString();
}

void exec(Connection &connection, const QString &sql) { Cursor::open(connection, sql, {}); }

// SQLite leaves autocommit mode while a transaction or savepoint is open, hence the negation. For
// PostgreSQL a failed transaction is not idle either, so it counts as open.
bool inTransaction(const Connection &connection)
{
    if (sqlite3 *db = connection.sqliteHandle())
        return !sqlite3_get_autocommit(db);
    return PQtransactionStatus(connection.pgHandle()) != PQTRANS_IDLE;
}

// Undoes whatever the explained statement did: a transaction of its own, or a savepoint within
// the session's open transaction, so that what the user did before it stays.
class Undo {
public:
    Undo(Connection &connection, bool withinTransaction) : m_connection(connection), m_savepoint(withinTransaction)
    {
        exec(connection, m_savepoint ? QStringLiteral("SAVEPOINT ") + Savepoint : QStringLiteral("BEGIN"));
        // Set only once the statement succeeded: if exec throws, the object never comes to exist
        // and there is nothing to undo.
        m_open = true;
    }
    ~Undo()
    {
        try {
            rollback();
        } catch (...) {
            // Already failing: the first error is the one to tell.
        }
    }
    Undo(const Undo &) = delete;
    Undo &operator=(const Undo &) = delete;

    // A cancel that was on its way when the statement ended may still hit the first attempt, so
    // a failed rollback is tried again before the changes are reported as kept.
    void rollback()
    {
        // Cleared before trying, so the destructor does nothing after an explicit rollback(),
        // whether that one succeeded or threw.
        if (!std::exchange(m_open, false))
            return;
        QString message;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (m_savepoint) {
                    exec(m_connection, QStringLiteral("ROLLBACK TO SAVEPOINT ") + Savepoint);
                    // ROLLBACK TO leaves the savepoint itself in place, so it has to be released;
                    // a retry after a failed release can still roll back to it.
                    exec(m_connection, QStringLiteral("RELEASE SAVEPOINT ") + Savepoint);
                    return;
                }
                exec(m_connection, QStringLiteral("ROLLBACK"));
                // The rollback counts as done only once the session has left the transaction;
                // otherwise the loop goes round again.
                if (!inTransaction(m_connection))
                    return;
            } catch (const Error &e) {
                message = e.message();
            }
        }
        throw Error(QStringLiteral("The changes of the explained statement could not be rolled back: ") + message);
    }

private:
    Connection &m_connection;
    bool m_savepoint;
    bool m_open = false;
};

// Every row of a statement, handed to sink; the rows the statement returned.
qint64 readAll(Cursor &cursor, const Cursor::RowSink &sink)
{
    qint64 rows = 0;
    while (!cursor.atEnd())
        rows += cursor.stream(sink, 10000);
    return rows;
}

QString cellText(const RowStore::Cell *cells, int column)
{
    const RowStore::Cell &c = cells[column];
    switch (c.kind) {
    case RowStore::Kind::Text:
    case RowStore::Kind::Blob:
        return QString::fromUtf8(c.data, c.size);
    case RowStore::Kind::Int:
        return QString::number(c.integer);
    case RowStore::Kind::Real:
        return QString::number(c.real);
    default:
        return QString();
    }
}

// Text is converted too; text that is no number, and kinds cellText does not list, give 0.
qint64 cellInt(const RowStore::Cell *cells, int column)
{
    const RowStore::Cell &c = cells[column];
    return c.kind == RowStore::Kind::Int ? c.integer : cellText(cells, column).toLongLong();
}

class Explainer {
public:
    Explainer(WorkerContext &context, const ExplainRequest &request, Connection &connection)
        : m_context(context),
          m_request(request),
          m_connection(connection)
    {
        // toPositional also fills m_spans, which is declared after m_statement, so the call has to
        // wait for the body, where both members exist.
        m_statement =
            toPositional(request.sql, scanParams(request.sql, connection.engine()), connection.engine(), &m_spans);
    }

    Plan pg()
    {
        const QString prefix = m_request.analyze ? QStringLiteral("EXPLAIN (FORMAT JSON, VERBOSE, ANALYZE, BUFFERS) ")
                                                 : QStringLiteral("EXPLAIN (FORMAT JSON, VERBOSE) ");
        QString json;
        // Declared outside the block so that on an exception the cursor goes first, then the
        // scope, and the rollback comes last.
        std::optional<Undo> undo;
        {
            const StatementScope scope(m_context.stopSwitch(), m_connection, timeout());
            // Must come before the cursor opens, since EXPLAIN with ANALYZE really runs the
            // statement.
            if (m_request.analyze)
                undo.emplace(m_connection, inTransaction(m_connection));
            std::unique_ptr<Cursor> cursor = open(prefix, m_statement);
            readAll(*cursor, [&](const RowStore::Cell *cells) { json += cellText(cells, 0); });
        }
        if (undo)
            undo->rollback();
        Plan plan = parsePgPlan(json, m_request.analyze);
        if (m_request.analyze) {
            const QString word = firstWord(m_request.sql);
            bool changes = word != QLatin1String("select") && word != QLatin1String("with")
                           && word != QLatin1String("values") && word != QLatin1String("table");
            // A statement such as WITH d AS (DELETE ... RETURNING *) SELECT ... passes the word
            // test as a read; its ModifyTable node shows that it writes.
            for (const PlanNode &node : plan.nodes)
                changes = changes || node.nodeType.startsWith(QLatin1String("ModifyTable"));
            plan.changesRolledBack = changes;
        }
        return plan;
    }

    Plan sqlite()
    {
        const QString word = firstWord(m_request.sql);
        // Only statements whose effect a rollback undoes: COMMIT, VACUUM or a PRAGMA would not
        // wait for it.
        static const QStringList runnable{QStringLiteral("select"), QStringLiteral("with"),    QStringLiteral("values"),
                                          QStringLiteral("insert"), QStringLiteral("replace"), QStringLiteral("update"),
                                          QStringLiteral("delete")};
        if (m_request.analyze && !runnable.contains(word))
            throw Error(QStringLiteral("Explain analyze runs SELECT, INSERT, UPDATE and DELETE statements only"));
        QList<SqlitePlanRow> rows;
        std::optional<Undo> undo;
        Plan plan;
        {
            const StatementScope scope(m_context.stopSwitch(), m_connection, timeout());
            std::unique_ptr<Cursor> cursor = open(QStringLiteral("EXPLAIN QUERY PLAN "), m_statement);
            // SQLite returns id, parent, an unused column and the detail text, so column 2 is left
            // out.
            readAll(*cursor, [&](const RowStore::Cell *cells) {
                rows.append({cellInt(cells, 0), cellInt(cells, 1), cellText(cells, 3)});
            });
            cursor.reset();
            if (m_request.analyze) {
                sqlite3 *db = m_connection.sqliteHandle();
                undo.emplace(m_connection, inTransaction(m_connection));
                // A running total for the whole connection, so only the difference tells whether
                // this statement changed rows.
                const sqlite3_int64 changesBefore = sqlite3_total_changes64(db);
                QElapsedTimer clock;
                clock.start();
                cursor = open(QString(), m_statement);
                const qint64 returned = readAll(*cursor, [](const RowStore::Cell *) {});
                plan.executionMs = double(clock.nsecsElapsed()) / 1e6;
                // With result columns the rows read are counted, as for SELECT or INSERT ...
                // RETURNING; without them the affected rows are taken, or 0 if none are reported.
                plan.rows = cursor->columns().isEmpty() ? cursor->affectedRows().value_or(0) : returned;
                // An UPDATE that matches no row still sets the flag through its first word; a WITH
                // ... DELETE is caught by the grown total.
                plan.changesRolledBack = sqlite3_total_changes64(db) != changesBefore || word == QLatin1String("insert")
                                         || word == QLatin1String("replace") || word == QLatin1String("update")
                                         || word == QLatin1String("delete");
                // A statement still open would keep the rollback from ending the transaction.
                cursor.reset();
            }
        }
        if (undo)
            undo->rollback();
        Plan parsed = parseSqlitePlan(rows);
        parsed.json = sqlitePlanJson(rows);
        parsed.analyzed = m_request.analyze;
        // parseSqlitePlan saw only the plan rows, so what the real run measured is copied over;
        // without analyze these are Plan's defaults.
        parsed.executionMs = plan.executionMs;
        parsed.rows = plan.rows;
        parsed.changesRolledBack = plan.changesRolledBack;
        return parsed;
    }

private:
    static int timeout() { return Server::instance().config().statementTimeoutSeconds; }

    // The engine counts an error's position in what was sent; the user knows the text.
    std::unique_ptr<Cursor> open(const QString &prefix, const QString &statement)
    {
        try {
            return Cursor::open(m_connection, prefix + statement, m_request.values, m_request.types);
        } catch (const Error &e) {
            if (e.position() < 0)
                throw;
            // The prefix "EXPLAIN QUERY PLAN " has 19 characters, so position 26 is index 7 of the
            // sent statement, which m_spans maps back to the user's text. A position inside the
            // prefix becomes -1.
            const qsizetype sent = e.position() - prefix.size();
            throw Error(e.message(), sent < 0 ? -1 : textIndexFromSent(m_spans, sent));
        }
    }

    WorkerContext &m_context;
    const ExplainRequest &m_request;
    Connection &m_connection;
    QString m_statement;
    QList<PlaceholderSpan> m_spans;
};

} // namespace

Plan explainOnWorker(WorkerContext &context, const ExplainRequest &request)
{
    // One statement only: a second one behind it would run outside the rollback (or end it).
    qsizetype statements = 0;
    // Ranges without code do not count. Two statements are refused, and so is text that holds
    // none, before a session is asked for.
    for (const StatementRange &range : splitStatements(request.sql, configuredEngine()))
        statements += range.hasCode() ? 1 : 0;
    if (statements != 1)
        throw Error(QStringLiteral("Explain takes one statement"));
    bool reconnected = false;
    Connection &connection = context.session(request.database, &reconnected);
    Explainer explainer(context, request, connection);
    return connection.engine() == Engine::Postgres ? explainer.pg() : explainer.sqlite();
}

} // namespace talvane
