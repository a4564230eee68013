#include "client/Cursor.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <cmath>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>
#include "client/Native.h"
#include "client/RowStore.h"
#include "common/Error.h"

namespace talvane {

namespace {

// Dates, times and timestamps travel as ISO text: SQLite keeps them as such text, and
// PostgreSQL reads ISO whatever its DateStyle.
QByteArray isoTime(QTime t)
{
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")).toLatin1();
}
QByteArray isoDate(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(); }
QByteArray isoDateTime(const QDateTime &dt) { return isoDate(dt.date()) + ' ' + isoTime(dt.time()); }

bool isNullValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    switch (v.typeId()) {
    case QMetaType::QDate:
        return !v.toDate().isValid();
    case QMetaType::QTime:
        return !v.toTime().isValid();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

class SqliteCursor final : public Cursor {
public:
    explicit SqliteCursor(Connection connection) : m_connection(std::move(connection)) {}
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
        const QByteArray sql = statement.toUtf8();
        const char *begin = sql.constData();
        const char *end = begin + sql.size();
        const char *tail = begin;
        // Leading empty statements (a lone ";", comments) are skipped.
        while (!m_stmt && tail < end) {
            if (sqlite3_prepare_v2(m_db, tail, int(end - tail), &m_stmt, &tail) != SQLITE_OK)
                throw Error(lastError());
        }
        if (!m_stmt) {
            m_atEnd = true;
            return;
        }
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
        for (int i = 0; i < values.size() && i < placeholders; ++i)
            bind(i + 1, values[i]);

        const int columns = sqlite3_column_count(m_stmt);
        for (int c = 0; c < columns; ++c) {
            const char *name = sqlite3_column_name(m_stmt, c);
            m_columns.append({QString::fromUtf8(name ? name : ""), kindOf(sqlite3_column_decltype(m_stmt, c))});
        }
        step();
        // A statement without result columns has done its work in that one step.
        while (columns == 0 && !m_atEnd && m_error.isEmpty()) {
            m_hasRow = false;
            step();
        }
        if (!m_error.isEmpty())
            throw Error(m_error);
    }

    qsizetype fetch(RowStore &store, qsizetype maxRows) override
    {
        throwPendingError();
        qsizetype count = 0;
        while (count < maxRows && !m_atEnd) {
            if (!m_hasRow) {
                step();
                if (!m_hasRow)
                    break;   // the end, or an error
            }
            append(store);
            m_hasRow = false;
            ++count;
        }
        // One step ahead, so that the end is known without another call.
        if (!m_atEnd && !m_hasRow && m_error.isEmpty())
            step();
        if (count == 0)
            throwPendingError();
        return count;
    }

private:
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // Advances to the next row. An error is kept: the rows before it are handed out first.
    void step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            m_hasRow = true;
        else if (rc == SQLITE_DONE)
            m_atEnd = true;
        else
            m_error = lastError();
    }

    void append(RowStore &store)
    {
        const int columns = int(m_columns.size());
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(m_stmt, c)) {
            case SQLITE_INTEGER:
                store.addInt(sqlite3_column_int64(m_stmt, c));
                break;
            case SQLITE_FLOAT:
                store.addReal(sqlite3_column_double(m_stmt, c));
                break;
            case SQLITE_TEXT:
                store.addText(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)),
                              sqlite3_column_bytes(m_stmt, c));
                break;
            case SQLITE_BLOB:
                store.addBlob(static_cast<const char *>(sqlite3_column_blob(m_stmt, c)),
                              sqlite3_column_bytes(m_stmt, c));
                break;
            default:
                store.addNull();
                break;
            }
        }
        store.endRow();
    }

    // SQLite keeps dates as ISO text; the declared type says how to show them.
    static ColumnKind kindOf(const char *declared)
    {
        const QByteArray type = QByteArray(declared ? declared : "").trimmed().toUpper();
        if (type == "DATE")
            return ColumnKind::Date;
        if (type == "TIME")
            return ColumnKind::Time;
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
            sqlite3_bind_int64(m_stmt, slot, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(m_stmt, slot, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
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
        default:
            text(v.toString().toUtf8());
            break;
        }
    }

    Connection m_connection;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_hasRow = false;
};

// ---------------------------------------------------------------------------------------------

namespace pgtype {
constexpr Oid Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Oid_ = 26, Float4 = 700,
              Float8 = 701, Numeric = 1700, Date = 1082, Time = 1083, Timestamp = 1114,
              TimestampTz = 1184, Unknown = 0;
}

class PgCursor final : public Cursor {
public:
    explicit PgCursor(Connection connection) : m_connection(std::move(connection)) {}
    // Closing the connection ends a statement still streaming: the server stops at its next send.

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
                continue;   // NULL
            pointers[k] = texts[k].constData();
            lengths[k] = int(texts[k].size());
        }
        const QByteArray sql = statement.toUtf8();
        if (!PQsendQueryParams(m_conn, sql.constData(), int(n), types.data(), pointers.data(), lengths.data(),
                               formats.data(), 0))
            throw Error(PgErrorMessage(nullptr, m_conn));
        PQsetSingleRowMode(m_conn);

        m_pending.reset(PQgetResult(m_conn));
        switch (m_pending ? PQresultStatus(m_pending.get()) : PGRES_FATAL_ERROR) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            describe(m_pending.get());
            break;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            m_pending.reset();
            drain();
            m_atEnd = true;
            break;
        default: {
            const QString message = PgErrorMessage(m_pending.get(), m_conn);
            m_pending.reset();
            drain();
            throw Error(message);
        }
        }
    }

    qsizetype fetch(RowStore &store, qsizetype maxRows) override
    {
        throwPendingError();
        qsizetype count = 0;
        while (count < maxRows && !m_atEnd) {
            if (!m_pending)
                advance();
            if (!m_pending)
                break;   // the end, or an error
            append(store);
            ++count;
        }
        // One result ahead, so that the end is known without another call.
        if (!m_pending && !m_atEnd && m_error.isEmpty())
            advance();
        if (count == 0)
            throwPendingError();
        return count;
    }

private:
    // Makes m_pending the next row, or marks the end. An error is kept: the rows before it are
    // handed out first.
    void advance()
    {
        for (;;) {
            PgResult result(PQgetResult(m_conn));
            if (!result) {
                m_atEnd = true;
                return;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE) {
                m_pending = std::move(result);
                return;
            }
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
                continue;   // the closing result; the next one is none
            m_error = PgErrorMessage(result.get(), m_conn);
            drain();
            return;
        }
    }

    void drain()
    {
        while (PGresult *rest = PQgetResult(m_conn))
            PQclear(rest);
    }

    void describe(const PGresult *result)
    {
        for (int c = 0, n = PQnfields(result); c < n; ++c) {
            const Oid type = PQftype(result, c);
            m_columns.append({QString::fromUtf8(PQfname(result, c)), kindOf(type)});
            m_storage.push_back(storageOf(type));
        }
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            m_pending.reset();
            drain();
            m_atEnd = true;
        }
    }

    void append(RowStore &store)
    {
        const PGresult *row = m_pending.get();
        for (int c = 0, n = int(m_columns.size()); c < n; ++c) {
            if (PQgetisnull(row, 0, c)) {
                store.addNull();
                continue;
            }
            const char *text = PQgetvalue(row, 0, c);
            const int length = PQgetlength(row, 0, c);
            // Whole and floating numbers are kept as numbers, which is smaller than their text;
            // anything that does not read back whole stays text.
            if (m_storage[std::size_t(c)] == Storage::Integer) {
                qint64 v = 0;
                const auto [end, ec] = std::from_chars(text, text + length, v);
                if (ec == std::errc() && end == text + length) {
                    store.addInt(v);
                    continue;
                }
            } else if (m_storage[std::size_t(c)] == Storage::Real) {
                double v = 0;
                const auto [end, ec] = std::from_chars(text, text + length, v);
                if (ec == std::errc() && end == text + length) {
                    store.addReal(v);
                    continue;
                }
            }
            store.addText(text, length);
        }
        store.endRow();
        m_pending.reset();
    }

    enum class Storage : std::uint8_t { Text, Integer, Real };
    static Storage storageOf(Oid type)
    {
        switch (type) {
        case pgtype::Int2:
        case pgtype::Int4:
        case pgtype::Int8:
        case pgtype::Oid_:
            return Storage::Integer;
        case pgtype::Float4:
        case pgtype::Float8:
            return Storage::Real;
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
            text = std::isnan(d) ? QByteArray("NaN")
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

    Connection m_connection;
    PGconn *m_conn = nullptr;
    PgResult m_pending;
    std::vector<Storage> m_storage;   // per column
};

} // namespace

void Cursor::throwPendingError()
{
    if (m_error.isEmpty())
        return;
    m_atEnd = true;
    throw Error(m_error);
}

std::unique_ptr<Cursor> Cursor::open(Connection connection, const QString &statement, const QList<QVariant> &values,
                                     const QList<DataType> &types)
{
    if (connection.engine() == Engine::Sqlite) {
        auto cursor = std::make_unique<SqliteCursor>(std::move(connection));
        cursor->start(statement, values);
        return cursor;
    }
    auto cursor = std::make_unique<PgCursor>(std::move(connection));
    cursor->start(statement, values, types);
    return cursor;
}

} // namespace talvane
