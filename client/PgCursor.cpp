#include "client/PgCursor.h"
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include "client/EngineCalls.h"
#include "client/ErrorPosition.h"
#include "client/RowStore.h"
#include "client/StatementKind.h"
#include "common/Error.h"

namespace talvane {

namespace {

namespace pgtype {
constexpr Oid Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Oid_ = 26, Float4 = 700, Float8 = 701,
              Numeric = 1700, Date = 1082, Time = 1083, Timestamp = 1114, TimestampTz = 1184, Unknown = 0;
}

class PgCursor final : public Cursor {
public:
    explicit PgCursor(Connection &connection) : Cursor(connection) {}

    void start(const QString &statement, const QList<QVariant> &values, const QList<DataType> &dataTypes)
    {
        m_conn = m_connection.pgHandle();
        if (!m_conn)
            throw Error(QStringLiteral("The database connection is not open"));
        const qsizetype n = values.size();
        const auto count = std::size_t(n);
        std::vector<Oid> types(count, pgtype::Unknown);
        std::vector<QByteArray> texts(count);
        std::vector<const char *> pointers(count, nullptr);
        std::vector<int> lengths(count, 0);
        std::vector<int> formats(count, 0);
        for (qsizetype i = 0; i < n; ++i) {
            const std::size_t k = std::size_t(i);
            const DataType declared = i < dataTypes.size() ? dataTypes[i] : DataType::Unknown;
            if (!convert(values[i], declared, types[k], texts[k], formats[k]))
                continue; // NULL
            pointers[k] = texts[k].constData();
            lengths[k] = int(texts[k].size());
        }
        if (statementOnlyReads(statement)) {
            // Outside a transaction a cancel ends the statement and nothing else. Inside one it
            // would fail the transaction, so the read gets a savepoint to go back to.
            const PGTransactionStatusType state = PQtransactionStatus(m_conn);
            if (state == PQTRANS_IDLE) {
                m_endsEarly = true;
            } else if (state == PQTRANS_INTRANS) {
                PgResult set(PQexec(m_conn, "SAVEPOINT talvane_read"));
                m_savepoint = m_endsEarly = PQresultStatus(set.get()) == PGRES_COMMAND_OK;
            }
        }
        if (n == 0 && statementIsQuery(statement)) {
            startCopy(statement);
            return;
        }
        const QByteArray sql = statement.toUtf8();
        if (!PQsendQueryParams(m_conn, sql.constData(), int(n), types.data(), pointers.data(), lengths.data(),
                               formats.data(), 0))
            throw Error(pgErrorMessage(nullptr, m_conn));
        PQsetSingleRowMode(m_conn);

        m_pending.reset(PQgetResult(m_conn));
        switch (m_pending ? PQresultStatus(m_pending.get()) : PGRES_FATAL_ERROR) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            describe(m_pending.get());
            break;
        case PGRES_COMMAND_OK:
            m_commandTag = QString::fromUtf8(PQcmdStatus(m_pending.get()));
            if (const char *count = PQcmdTuples(m_pending.get()); count && *count)
                m_affected = QByteArray(count).toLongLong();
            Q_FALLTHROUGH();
        case PGRES_EMPTY_QUERY:
            m_pending.reset();
            drain();
            m_atEnd = true;
            releaseSavepoint();
            break;
        case PGRES_COPY_OUT:
            // Its lines, as psql prints them, in one text column.
            m_pending.reset();
            m_copyOut = true;
            m_columns.append({QStringLiteral("COPY"), ColumnKind::Plain});
            m_storage.push_back(Storage::Text);
            m_cells.resize(1);
            advance();
            break;
        case PGRES_COPY_IN: {
            // Nobody could type the data; the server ends the copy with this message.
            m_pending.reset();
            const QString refused =
                QStringLiteral("COPY FROM STDIN cannot be run from the editor; use COPY FROM a server file or INSERT");
            PQputCopyEnd(m_conn, refused.toUtf8().constData());
            drain();
            throw Error(refused);
        }
        default: {
            const QString message = pgErrorMessage(m_pending.get(), m_conn);
            const char *position =
                m_pending ? PQresultErrorField(m_pending.get(), PG_DIAG_STATEMENT_POSITION) : nullptr;
            const qsizetype index =
                position ? sentIndexFromPgPosition(statement, QByteArray(position).toLongLong()) : -1;
            m_pending.reset();
            drain();
            throw Error(message, index);
        }
        }
    }

private:
    // A query without parameters comes as COPY text: libpq hands over one buffer per row, where
    // single-row mode makes a whole result object per row, and the rows before an error still
    // come, which a cursor's failing FETCH would take with it. Its columns and their types come
    // from describing the statement first.
    void startCopy(const QString &statement)
    {
        const QByteArray sql = statement.toUtf8();
        PgResult prepared(PQprepare(m_conn, "", sql.constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            fail(prepared.get(), statement, 0);
        PgResult described(PQdescribePrepared(m_conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            fail(described.get(), statement, 0);
        describe(described.get());
        // On lines of their own: a comment at the statement's end stays a comment.
        const QByteArray prefix = "COPY (\n";
        const QByteArray copy = prefix + withoutFinalSemicolons(statement).toUtf8() + "\n) TO STDOUT";
        if (!PQsendQuery(m_conn, copy.constData()))
            throw Error(pgErrorMessage(nullptr, m_conn));
        PgResult started(PQgetResult(m_conn));
        if (PQresultStatus(started.get()) != PGRES_COPY_OUT)
            fail(started.get(), statement, int(prefix.size()));
        m_copyOut = m_copyRows = true;
        advance();
    }

    // Throws the server's error; its position counted in the statement, past what was put before it.
    [[noreturn]] void fail(const PGresult *result, const QString &statement, int prefixLength)
    {
        const QString message = pgErrorMessage(result, m_conn);
        const char *position = result ? PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION) : nullptr;
        const qint64 sent = position ? QByteArray(position).toLongLong() - prefixLength : -1;
        const qsizetype index = sent > 0 ? sentIndexFromPgPosition(statement, sent) : -1;
        drain();
        throw Error(message, index);
    }

    bool hasRow() const override { return bool(m_pending) || m_copyLine; }
    void releaseRow() override
    {
        m_pending.reset();
        m_copyLine.reset();
    }

    bool canEndEarly() const override { return m_endsEarly; }

    void cancelRest() override
    {
        if (m_atEnd || !m_conn)
            return;
        m_pending.reset();
        m_copyLine.reset();
        {
            // The cancel needs a connection of its own, for which the server starts a process:
            // milliseconds. Meanwhile the rows on their way are read and dropped, so the server
            // is not held in a write when the cancel comes (it looks at a cancel only between
            // writes) and little is left to read after it. The next statement goes once the
            // cancel has been delivered (the thread's end), so it can never end that statement;
            // or once the statement has been ended by it, after which the request's own
            // connection has only its end left, which nobody needs to wait for.
            PGcancel *const handle = PQgetCancel(m_conn);
            std::jthread cancel;
            try {
                cancel = std::jthread([handle] { sendCancel(handle); });
            } catch (const std::system_error &) {
                sendCancel(handle); // no thread to be had: first, then the rest is read
            }
            if (m_copyOut)
                drainCopy();
            if (drain() && cancel.joinable())
                cancel.detach();
        }
        m_atEnd = true;
        if (std::exchange(m_savepoint, false)) {
            // Whether or not the cancel came in time, the transaction is as it was before.
            PgResult back(PQexec(m_conn, "ROLLBACK TO SAVEPOINT talvane_read; RELEASE SAVEPOINT talvane_read"));
        }
    }

    static void sendCancel(PGcancel *handle)
    {
        if (!handle)
            return;
        char message[256];
        PQcancel(handle, message, int(sizeof message));
        PQfreeCancel(handle);
    }

    // Makes m_pending the next row, or marks the end. An error is kept: the rows before it are
    // handed out first.
    void advance() override
    {
        if (m_copyOut) {
            char *line = nullptr;
            const int length = PQgetCopyData(m_conn, &line, 0);
            if (length >= 0) {
                m_copyLine.reset(line);
                m_copyLength = length;
                return;
            }
            m_copyOut = false;
            if (length == -2) {
                m_error = pgErrorMessage(nullptr, m_conn);
                m_savepoint = false;
                drain();
                return;
            }
            // The copy's own result follows its last line.
        }
        for (;;) {
            PgResult result(PQgetResult(m_conn));
            if (!result) {
                m_atEnd = true;
                releaseSavepoint();
                return;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE) {
                m_pending = std::move(result);
                return;
            }
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
                continue; // the closing result; the next one is none
            m_error = pgErrorMessage(result.get(), m_conn);
            // The error fails the user's transaction wherever it came, as at the first row: the
            // savepoint is no way back from it.
            m_savepoint = false;
            drain();
            return;
        }
    }

    // The read ended by itself: its savepoint is no longer needed. After an error it stays, in
    // the failed transaction, as the user's rollback will end it.
    void releaseSavepoint()
    {
        if (std::exchange(m_savepoint, false) && m_error.isEmpty())
            PgResult(PQexec(m_conn, "RELEASE SAVEPOINT talvane_read"));
    }

    // Reads what is left of the statement; true when the server ended it for a cancel request.
    bool drain()
    {
        bool cancelled = false;
        while (PGresult *rest = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(rest);
            cancelled = cancelled || endedByCancelRequest(rest);
            PQclear(rest);
            // A copy state never ends by asking for results; it has to be ended.
            if (status == PGRES_COPY_IN)
                PQputCopyEnd(m_conn, "cancelled");
            else if (status == PGRES_COPY_OUT)
                drainCopy();
        }
        return cancelled;
    }

    // The server's own words for a cancel request, not those of statement_timeout, which has the
    // same code. In another language the two are not told apart, and none is taken for it.
    static bool endedByCancelRequest(const PGresult *result)
    {
        const char *code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const char *message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        return code && message && qstrcmp(code, "57014") == 0
               && qstrcmp(message, "canceling statement due to user request") == 0;
    }

    void drainCopy()
    {
        m_copyOut = false;
        char *line = nullptr;
        while (PQgetCopyData(m_conn, &line, 0) >= 0)
            PQfreemem(line);
    }

    void describe(const PGresult *result)
    {
        for (int c = 0, n = PQnfields(result); c < n; ++c) {
            const Oid type = PQftype(result, c);
            m_columns.append({QString::fromUtf8(PQfname(result, c)), kindOf(type)});
            m_storage.push_back(storageOf(type));
        }
        m_cells.resize(m_storage.size());
        m_bytes.resize(m_storage.size());
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            m_pending.reset();
            drain();
            m_atEnd = true;
        }
    }

    // The row's values, as libpq holds them where they stay text.
    const RowStore::Cell *heldCells() override
    {
        if (m_copyLine && m_copyRows)
            return copyRowCells();
        if (m_copyLine) {
            RowStore::Cell &line = m_cells.front();
            line.kind = RowStore::Kind::Text;
            line.data = m_copyLine.get();
            line.size = qstrlen(m_copyLine.get());
            if (line.size > 0 && line.data[line.size - 1] == '\n')
                --line.size;
            return m_cells.data();
        }
        const PGresult *row = m_pending.get();
        for (int c = 0, n = int(m_columns.size()); c < n; ++c) {
            RowStore::Cell &cell = m_cells[std::size_t(c)];
            cell = RowStore::Cell();
            if (!PQgetisnull(row, 0, c))
                setCell(cell, c, PQgetvalue(row, 0, c), PQgetlength(row, 0, c));
        }
        return m_cells.data();
    }

    // The cells of a row of COPY text: fields between tabs, \N for NULL, backslash escapes
    // decoded in place in libpq's buffer, which is ours until the row is let go.
    const RowStore::Cell *copyRowCells()
    {
        char *p = m_copyLine.get();
        char *const end = p + (m_copyLength > 0 && p[m_copyLength - 1] == '\n' ? m_copyLength - 1 : m_copyLength);
        bool more = true; // a field follows
        for (int c = 0, n = int(m_columns.size()); c < n; ++c) {
            RowStore::Cell &cell = m_cells[std::size_t(c)];
            cell = RowStore::Cell();
            if (!more)
                continue;
            // A tab inside a value comes escaped, so every tab ends a field.
            auto *tab = static_cast<char *>(std::memchr(p, '\t', std::size_t(end - p)));
            char *const fieldEnd = tab ? tab : end;
            char *const field = p;
            if (fieldEnd - p == 2 && p[0] == '\\' && p[1] == 'N') {
                // NULL
            } else if (auto *escape = static_cast<char *>(std::memchr(p, '\\', std::size_t(fieldEnd - p)))) {
                char *out = escape;
                p = escape;
                while (p < fieldEnd) {
                    if (*p != '\\' || p + 1 == fieldEnd) {
                        *out++ = *p++;
                        continue;
                    }
                    p += 1;
                    *out++ = unescape(p, fieldEnd);
                }
                setCell(cell, c, field, int(out - field));
            } else {
                setCell(cell, c, field, int(fieldEnd - field));
            }
            more = tab != nullptr;
            p = fieldEnd + 1; // past the tab
        }
        return m_cells.data();
    }

    // The character of the escape at p (past its backslash), moving p past it.
    static char unescape(char *&p, const char *end)
    {
        const char c = *p++;
        switch (c) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case 'x': {
            int value = 0, digits = 0;
            for (; digits < 2 && p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++digits, ++p)
                value = value * 16 + (*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
            return digits ? char(value) : 'x';
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int digits = 1; digits < 3 && p < end && *p >= '0' && *p <= '7'; ++digits, ++p)
                    value = value * 8 + (*p - '0');
                return char(value);
            }
            return c;
        }
    }

    // A value's cell from its text, which stays where it is while the cell is used.
    void setCell(RowStore::Cell &cell, int c, const char *text, int length)
    {
        // Whole and floating numbers are kept as numbers, which is smaller than their text;
        // anything that does not read back whole stays text. Streamed rows are not kept, and
        // the server's text is what psql writes: it goes on as it is.
        const Storage storage = m_storage[std::size_t(c)];
        if (storage == Storage::Integer && !m_numbersAsText) {
            if (readInteger(text, text + length, cell.integer)) {
                cell.kind = RowStore::Kind::Int;
                return;
            }
        } else if (storage == Storage::Real && !m_numbersAsText) {
            double v = 0;
            const auto [end, ec] = std::from_chars(text, text + length, v);
            if (ec == std::errc() && end == text + length) {
                cell.kind = RowStore::Kind::Real;
                cell.real = v;
                return;
            }
        } else if (storage == Storage::Bytes) {
            // Binary as its bytes: half the size of its hex text, and shown and copied alike on
            // both engines.
            std::string &bytes = m_bytes[std::size_t(c)];
            if (decodeBytea(text, length, bytes)) {
                cell.kind = RowStore::Kind::Blob;
                cell.data = bytes.data();
                cell.size = qsizetype(bytes.size());
                return;
            }
        }
        cell.kind = RowStore::Kind::Text;
        cell.data = text;
        cell.size = length;
    }

    // A whole number as the server writes it: an optional minus and at most 19 digits.
    static bool readInteger(const char *p, const char *end, qint64 &out)
    {
        const bool negative = p < end && *p == '-';
        p += negative;
        const std::ptrdiff_t digits = end - p;
        if (digits < 1 || digits > 19)
            return false;
        std::uint64_t value = 0;
        for (; p < end; ++p) {
            const unsigned digit = unsigned(*p) - '0';
            if (digit > 9)
                return false;
            value = value * 10 + digit; // 19 digits stay below 2^64
        }
        const std::uint64_t limit = std::uint64_t(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
        if (value > limit)
            return false;
        out = negative ? qint64(0 - value) : qint64(value);
        return true;
    }

    // bytea in either output format: \x and hex digits, or the escape format (\\ and \nnn).
    static bool decodeBytea(const char *text, int length, std::string &out)
    {
        out.clear();
        const auto hex = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
            if (length % 2)
                return false;
            out.reserve(std::size_t(length / 2 - 1));
            for (int i = 2; i < length; i += 2) {
                const int high = hex(text[i]), low = hex(text[i + 1]);
                if (high < 0 || low < 0)
                    return false;
                out.push_back(char(high << 4 | low));
            }
            return true;
        }
        for (int i = 0; i < length; ++i) {
            if (text[i] != '\\') {
                out.push_back(text[i]);
            } else if (i + 1 < length && text[i + 1] == '\\') {
                out.push_back('\\');
                ++i;
            } else if (i + 3 < length && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0'
                       && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
                out.push_back(char((text[i + 1] - '0') << 6 | (text[i + 2] - '0') << 3 | (text[i + 3] - '0')));
                i += 3;
            } else {
                return false;
            }
        }
        return true;
    }

    enum class Storage : std::uint8_t { Text, Integer, Real, Bytes };
    static Storage storageOf(Oid type)
    {
        switch (type) {
        case pgtype::Int2:
        case pgtype::Int4:
        case pgtype::Int8:
        case pgtype::Oid_:
            return Storage::Integer;
        // float4 stays text: its shortest text is float4's, which a double would not print back.
        case pgtype::Float8:
            return Storage::Real;
        case pgtype::Bytea:
            return Storage::Bytes;
        default:
            return Storage::Text;
        }
    }

    static ColumnKind kindOf(Oid type)
    {
        switch (type) {
        case pgtype::Int2:
        case pgtype::Int4:
        case pgtype::Int8:
        case pgtype::Oid_:
        case pgtype::Float4:
        case pgtype::Float8:
        case pgtype::Numeric:
            return ColumnKind::Number;
        case pgtype::Bool:
            return ColumnKind::Bool;
        case pgtype::Date:
            return ColumnKind::Date;
        case pgtype::Time:
            return ColumnKind::Time;
        case pgtype::Timestamp:
            return ColumnKind::DateTime;
        case pgtype::TimestampTz:
            return ColumnKind::DateTimeTz;
        default:
            return ColumnKind::Plain;
        }
    }

    static Oid oidOf(DataType declared)
    {
        switch (declared) {
        case DataType::Integer:
            return pgtype::Int4;
        case DataType::Smallint:
            return pgtype::Int2;
        case DataType::Float:
            return pgtype::Float8;
        case DataType::Date:
            return pgtype::Date;
        case DataType::Time:
            return pgtype::Time;
        case DataType::DateTime:
            return pgtype::Timestamp;
        case DataType::String:
        case DataType::Unknown:
            break;
        }
        return pgtype::Unknown;
    }

    // The parameter's type and text; false for NULL, which keeps the declared type so that the
    // server can place it. Texts go with type unknown: the server takes the type its context asks
    // for.
    static bool convert(const QVariant &v, DataType declared, Oid &type, QByteArray &text, int &format)
    {
        if (isNullValue(v)) {
            type = oidOf(declared);
            return false;
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
            type = declared == DataType::Smallint ? pgtype::Int2 : pgtype::Int4;
            text = QByteArray::number(v.toInt());
            return true;
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            type = pgtype::Int8;
            text = QByteArray::number(v.toLongLong());
            return true;
        case QMetaType::Bool:
            type = pgtype::Bool;
            text = v.toBool() ? "t" : "f";
            return true;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            type = pgtype::Float8;
            text = std::isnan(d)   ? QByteArray("NaN")
                   : std::isinf(d) ? QByteArray(d > 0 ? "Infinity" : "-Infinity")
                                   : QByteArray::number(d, 'g', 17);
            return true;
        }
        case QMetaType::QByteArray:
            type = pgtype::Bytea;
            text = v.toByteArray();
            format = 1;
            return true;
        case QMetaType::QDate:
            type = pgtype::Date;
            text = isoDate(v.toDate());
            return true;
        case QMetaType::QTime:
            type = pgtype::Time;
            text = isoTime(v.toTime());
            return true;
        case QMetaType::QDateTime:
            type = pgtype::Timestamp;
            text = isoDateTime(v.toDateTime());
            return true;
        default:
            type = pgtype::Unknown;
            text = v.toString().toUtf8();
            return true;
        }
    }

    struct PgFree {
        void operator()(char *p) const { PQfreemem(p); }
    };

    PGconn *m_conn = nullptr;
    PgResult m_pending;
    bool m_endsEarly = false;                 // see canEndEarly
    bool m_savepoint = false;                 // a read inside a transaction set one to go back to
    bool m_copyOut = false;                   // lines of COPY TO STDOUT are still coming
    bool m_copyRows = false;                  // which are the rows of a query
    std::unique_ptr<char, PgFree> m_copyLine; // the line ahead
    int m_copyLength = 0;
    std::vector<Storage> m_storage;      // per column
    std::vector<RowStore::Cell> m_cells; // the row held
    std::vector<std::string> m_bytes;    // per column: bytea decoded, keeping its capacity
};

} // namespace

std::unique_ptr<Cursor> openPgCursor(Connection &connection, const QString &statement, const QList<QVariant> &values,
                                     const QList<DataType> &types)
{
    auto cursor = std::make_unique<PgCursor>(connection);
    cursor->start(statement, values, types);
    return cursor;
}

} // namespace talvane
