#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include "client/Params.h"
#include "client/RowStore.h"
#include "client/Server.h"

namespace talvane {

// How a column's values are shown.
enum class ColumnKind { Plain, Number, Bool, Date, Time, DateTime, DateTimeTz };

struct ColumnInfo {
    QString name;
    ColumnKind kind = ColumnKind::Plain;
};

// A forward-only statement over a connection that outlives it, read straight from the native
// client library: SQLite stepping; PostgreSQL a query without parameters as COPY text, any other
// statement in single-row mode. Values travel only as bound parameters.
class Cursor {
public:
    virtual ~Cursor() = default;

    // Runs the statement with values bound to its placeholders in order (?N / $N); a null value
    // binds NULL, of the parameter's type where types gives one. Throws Error with the server's
    // message; nothing stays open then.
    static std::unique_ptr<Cursor> open(Connection &connection, const QString &statement, const QList<QVariant> &values,
                                        const QList<DataType> &types = {});

    const Connection &connection() const { return m_connection; }

    const QList<ColumnInfo> &columns() const { return m_columns; }
    bool atEnd() const { return m_atEnd; }
    // An error met while reading ahead, which the next fetch reports.
    QString pendingError() const { return m_error; }
    // What a statement without result columns did: the rows it changed as the engine counts them
    // (SQLite: INSERT, UPDATE, DELETE; PostgreSQL: the count of its command tag), empty when the
    // engine counts none; and PostgreSQL's command tag ("INSERT 0 3"), empty on SQLite.
    std::optional<qint64> affectedRows() const { return m_affected; }
    QString commandTag() const { return m_commandTag; }

    // A batch ends at its row count or once its rows hold this many bytes, whichever comes first.
    static constexpr std::size_t MaxBatchBytes = std::size_t(64) << 20;

    // Appends up to maxRows rows (fewer at the end, past MaxBatchBytes, or once *letGo is set: the
    // result was let go meanwhile). Throws Error on a failure of the server; the rows appended
    // before it stay and the cursor is then at its end.
    qsizetype fetch(RowStore &store, qsizetype maxRows, const std::atomic<bool> *letGo = nullptr);

    // Receives the cells of one row, one a column, which hold only during the call.
    using RowSink = std::function<void(const RowStore::Cell *cells)>;
    // As fetch, but hands each row to sink as the engine gives it, without keeping it. What sink
    // throws ends the call; that row stays held for the next read. A number that the engine sends
    // as text comes as that text (a Text cell), which is what its own client writes.
    qsizetype stream(const RowSink &sink, qsizetype maxRows);

    // Ends a statement that was not read to its end, leaving the connection ready for the next
    // one: PostgreSQL cancels it and drops what was still on its way.
    virtual void cancelRest() {}

    // Whether ending the statement before its last row (cancelRest) leaves nothing half done and
    // nothing else changed: it only reads (see statementOnlyReads); on PostgreSQL inside a
    // transaction only when the savepoint set before it was made.
    virtual bool canEndEarly() const { return false; }

protected:
    explicit Cursor(Connection &connection) : m_connection(connection) {}

    // The engine's row ahead: whether one is held, reading the next (or the end, or an error into
    // m_error), its cells (valid until it is let go, pointing into the engine's own buffers where
    // they can), and letting it go.
    virtual bool hasRow() const = 0;
    virtual void advance() = 0;
    virtual const RowStore::Cell *heldCells() = 0;
    virtual void releaseRow() = 0;

    // Ends the cursor with the error kept from an earlier read, if any.
    void throwPendingError();

    // How both engines take a bound value: ISO text for dates and times; an invalid date or time
    // binds NULL.
    static QByteArray isoDate(QDate d);
    static QByteArray isoTime(QTime t);
    static QByteArray isoDateTime(const QDateTime &dt);
    static bool isNullValue(const QVariant &v);

    Connection &m_connection;
    QList<ColumnInfo> m_columns;
    bool m_atEnd = false;
    // Set while rows are streamed: they are written out, not kept, so numbers need not be read
    // into numbers and formatted back.
    bool m_numbersAsText = false;
    QString m_error;
    std::optional<qint64> m_affected;
    QString m_commandTag;

private:
    template <typename Take, typename Full>
    qsizetype read(qsizetype maxRows, Take take, Full full);
};

} // namespace talvane
