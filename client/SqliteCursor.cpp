/*
 * Runs one SQLite statement and hands out its result row by row through the Cursor interface.
 * openSqliteCursor creates the cursor and calls start, which prepares the text, refuses a second
 * statement, binds the values and takes the first step. From then on advance steps to the next
 * row, heldCells describes the row SQLite holds, and releaseRow gives it up. The members share one
 * prepared statement, so a row's cells last only until the next step or reset.
 */
#include "client/SqliteCursor.h"
#include <cctype>
#include <cstring>
#include <sqlite3.h>
#include <vector>
#include "client/ErrorPosition.h"
#include "client/RowStore.h"
#include "common/Error.h"

namespace talvane {

namespace {

// Whether a SQLite statement is an INSERT, UPDATE, DELETE or REPLACE, also after a WITH clause:
// sqlite3_changes64 keeps the count of the last such statement, so only these may report it.
bool changesRows(const char *sql)
{
    // Compares without regard to case by setting bit 0x20, so w must be given in lower case. The
    // end of the text never matches a letter, which stops the loop there. The character after the
    // match must not continue the word: inserted_at is not insert.
    const auto word = [](const char *p, const char *w) {
        for (; *w; ++p, ++w)
            if ((*p | 0x20) != *w)
                return false;
        return !(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_');
    };
    // Words inside brackets belong to subqueries or to the parts of a WITH clause. In WITH t AS
    // (SELECT 1) DELETE FROM x the SELECT stands at depth 1 and is passed over, so DELETE decides.
    int depth = 0;
    bool first = true;
    for (const char *p = sql; *p;) {
        const char c = *p;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++p;
        } else if (c == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (c == '/' && p[1] == '*') {
            const char *close = std::strstr(p + 2, "*/");
            p = close ? close + 2 : p + std::strlen(p);
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char end = c == '[' ? ']' : c;
            // A doubled quote needs no case of its own: 'it''s' is read as two quoted pieces side
            // by side, which covers the same text.
            for (++p; *p && *p != end; ++p) {}
            if (*p)
                ++p;
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            ++p;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            // The first word, or after a WITH clause the first of these words outside brackets.
            if (depth == 0
                && (first || word(p, "select") || word(p, "values") || word(p, "insert") || word(p, "update")
                    || word(p, "delete") || word(p, "replace"))) {
                // A leading WITH settles nothing and the scan goes on to the main verb; another
                // first word settles it at once, so EXPLAIN DELETE gives false.
                if (!(first && word(p, "with")))
                    return word(p, "insert") || word(p, "update") || word(p, "delete") || word(p, "replace");
            }
            first = false;
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$')
                ++p;
        } else {
            first = false;
            ++p;
        }
    }
    return false;
}

// Owns the prepared statement but borrows the database handle from its connection, which must
// therefore outlive the cursor.
class SqliteCursor final : public Cursor {
public:
    explicit SqliteCursor(Connection &connection) : Cursor(connection) {}
    ~SqliteCursor() override
    {
        // The statement goes before its connection closes.
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }

    void start(const QString &statement, const QList<QVariant> &values)
    {
        m_db = m_connection.sqliteHandle();
        if (!m_db)
            throw Error(QStringLiteral("The database connection is not open"));
        // SQLite works on UTF-8, so the pointers and error offsets below count bytes and not the
        // characters of the QString.
        const QByteArray sql = statement.toUtf8();
        const char *begin = sql.constData();
        const char *end = begin + sql.size();
        const char *tail = begin;
        // Leading empty statements (a lone ";", comments) are skipped.
        while (!m_stmt && tail < end) {
            const char *from = tail;
            if (sqlite3_prepare_v2(m_db, from, int(end - from), &m_stmt, &tail) != SQLITE_OK) {
                // The offset counts bytes from where this prepare began.
                const int offset = sqlite3_error_offset(m_db);
                // For ";SELEC 1" the first prepare takes the semicolon, so the second starts at
                // byte 1; an error at its offset 0 is then reported for byte 1 of the whole text.
                // A negative offset means SQLite names no place.
                throw Error(lastError(),
                            offset < 0 ? -1 : sentIndexFromSqliteOffset(statement, (from - begin) + offset));
            }
        }
        // Text of nothing but comments, blanks and semicolons is no error: the cursor is simply at
        // its end, without columns.
        if (!m_stmt) {
            m_atEnd = true;
            return;
        }
        // The rest of the text may hold comments and semicolons, which prepare to a null
        // statement: "SELECT 1; -- done" passes, "SELECT 1; SELECT 2" does not. This comes before
        // the first step, so refused text has changed nothing.
        sqlite3_stmt *extra = nullptr;
        while (tail < end && !extra) {
            if (sqlite3_prepare_v2(m_db, tail, int(end - tail), &extra, &tail) != SQLITE_OK)
                break;
        }
        if (extra || tail < end) {
            sqlite3_finalize(extra);
            throw Error(QStringLiteral("Unable to execute multiple statements at a time"));
        }

        const int placeholders = sqlite3_bind_parameter_count(m_stmt);
        // SQLite numbers its parameters from 1. Surplus values are ignored, and a placeholder
        // without a value stays NULL.
        for (int i = 0; i < values.size() && i < placeholders; ++i)
            bind(i + 1, values[i]);

        const int columns = sqlite3_column_count(m_stmt);
        for (int c = 0; c < columns; ++c) {
            const char *name = sqlite3_column_name(m_stmt, c);
            m_columns.append({QString::fromUtf8(name ? name : ""), kindOf(sqlite3_column_decltype(m_stmt, c))});
        }
        m_cells.resize(std::size_t(columns));
        // The first step is taken here so that an error in it is thrown from start, and so that a
        // statement without a result runs even if nobody fetches.
        advance();
        // A statement without result columns has done its work in that one step.
        while (columns == 0 && !m_atEnd && m_error.isEmpty()) {
            m_hasRow = false;
            advance();
        }
        if (!m_error.isEmpty())
            throw Error(m_error);
        // sqlite3_changes64 would still give the count of an earlier statement after, say, a
        // CREATE TABLE. A statement with a RETURNING clause has columns and so sets no count here.
        if (columns == 0 && changesRows(sqlite3_sql(m_stmt)))
            m_affected = sqlite3_changes64(m_db);
    }

    // Resetting a statement that changes nothing undoes nothing, inside a transaction or not.
    bool canEndEarly() const override { return !m_stmt || sqlite3_stmt_readonly(m_stmt); }

    // The reset ends the execution and makes the held cells invalid, hence the cleared row; the
    // statement itself stays prepared until the destructor.
    void cancelRest() override
    {
        if (m_stmt)
            sqlite3_reset(m_stmt);
        m_hasRow = false;
        m_atEnd = true;
    }

private:
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    bool hasRow() const override { return m_hasRow; }
    // Only the mark is dropped; SQLite frees or reuses the row's buffers at the next step.
    void releaseRow() override { m_hasRow = false; }

    // Advances to the next row. An error is kept: the rows before it are handed out first.
    void advance() override
    {
        // Does not clear m_hasRow, so the row before must have been released. After an error
        // neither m_hasRow nor m_atEnd is set here; m_error alone tells of it.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            m_hasRow = true;
        else if (rc == SQLITE_DONE)
            m_atEnd = true;
        else
            m_error = lastError();
    }

    // The step's values as they stand: text and blobs stay in SQLite's buffers until the next step.
    const RowStore::Cell *heldCells() override
    {
        for (int c = 0, n = int(m_cells.size()); c < n; ++c) {
            RowStore::Cell cell;
            switch (sqlite3_column_type(m_stmt, c)) {
            case SQLITE_INTEGER:
                cell.kind = RowStore::Kind::Int;
                cell.integer = sqlite3_column_int64(m_stmt, c);
                break;
            case SQLITE_FLOAT:
                cell.kind = RowStore::Kind::Real;
                cell.real = sqlite3_column_double(m_stmt, c);
                break;
            case SQLITE_TEXT:
                cell.kind = RowStore::Kind::Text;
                cell.data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
                // The size is asked for after the text, because fetching the text may convert the
                // value to UTF-8 and change its byte count.
                cell.size = sqlite3_column_bytes(m_stmt, c);
                break;
            case SQLITE_BLOB:
                cell.kind = RowStore::Kind::Blob;
                cell.data = static_cast<const char *>(sqlite3_column_blob(m_stmt, c));
                cell.size = sqlite3_column_bytes(m_stmt, c);
                break;
            // A NULL leaves the cell as it was constructed.
            default:
                break;
            }
            m_cells[std::size_t(c)] = cell;
        }
        return m_cells.data();
    }

    // SQLite keeps dates as ISO text; the declared type says how to show them.
    static ColumnKind kindOf(const char *declared)
    {
        // SQLite gives no declared type for an expression such as count(*), which therefore ends
        // up Plain.
        const QByteArray type = QByteArray(declared ? declared : "").trimmed().toUpper();
        if (type == "DATE")
            return ColumnKind::Date;
        if (type == "TIME")
            return ColumnKind::Time;
        // A prefix is enough here, so that DATETIME(6) and TIMESTAMP WITH TIME ZONE count too.
        // TIME above has to match whole, or it would also take TIMESTAMP.
        if (type.startsWith("DATETIME") || type.startsWith("TIMESTAMP"))
            return ColumnKind::DateTime;
        return ColumnKind::Plain;
    }

    void bind(int slot, const QVariant &v)
    {
        if (isNullValue(v)) {
            sqlite3_bind_null(m_stmt, slot);
            return;
        }
        const auto text = [&](const QByteArray &bytes) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone by the time the
            // statement is stepped.
            sqlite3_bind_text(m_stmt, slot, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        };
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            // SQLite has no boolean type: true is bound as 1 and false as 0.
            sqlite3_bind_int64(m_stmt, slot, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(m_stmt, slot, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // An empty array is bound as a blob of length zero and not as NULL, since constData
            // never returns a null pointer.
            sqlite3_bind_blob(m_stmt, slot, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
            text(isoDate(v.toDate()));
            break;
        case QMetaType::QTime:
            text(isoTime(v.toTime()));
            break;
        case QMetaType::QDateTime:
            text(isoDateTime(v.toDateTime()));
            break;
        // Whatever has no case above goes in as the text QVariant makes of it.
        default:
            text(v.toString().toUtf8());
            break;
        }
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_hasRow = false;
    std::vector<RowStore::Cell> m_cells; // the row held
};

} // namespace

std::unique_ptr<Cursor> openSqliteCursor(Connection &connection, const QString &statement,
                                         const QList<QVariant> &values)
{
    auto cursor = std::make_unique<SqliteCursor>(connection);
    // If start throws, the unique_ptr destroys the cursor, and with it a statement already
    // prepared.
    cursor->start(statement, values);
    return cursor;
}

} // namespace talvane
