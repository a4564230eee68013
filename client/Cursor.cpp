/*
 * Turns an engine's one-row-ahead reading into batches, the part of a cursor that both engines
 * share. fetch and stream differ only in where a row goes and when a batch is full; both run
 * through read, which drives the engine's virtual methods. An error met after some rows waits in
 * m_error until the next call, so those rows still reach the caller.
 */
#include "client/Cursor.h"
#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QTime>
#include "client/PgCursor.h"
#include "client/RowStore.h"
#include "client/SqliteCursor.h"
#include "common/Error.h"

namespace talvane {

// Dates, times and timestamps travel as ISO text: SQLite keeps them as such text, and
// PostgreSQL reads ISO whatever its DateStyle.
QByteArray Cursor::isoTime(QTime t)
{
    // Milliseconds appear only when they are not zero: 09:05:07 stays "09:05:07", while 250 ms
    // more gives "09:05:07.250".
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")).toLatin1();
}

QByteArray Cursor::isoDate(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(); }

QByteArray Cursor::isoDateTime(const QDateTime &dt) { return isoDate(dt.date()) + ' ' + isoTime(dt.time()); }

bool Cursor::isNullValue(const QVariant &v) { return isNullParamValue(v); }

// m_error is not cleared, so a further read throws the same error again.
void Cursor::throwPendingError()
{
    if (m_error.isEmpty())
        return;
    m_atEnd = true;
    throw Error(m_error);
}

template <typename Take, typename Full>
qsizetype Cursor::read(qsizetype maxRows, Take take, Full full)
{
    throwPendingError();
    qsizetype count = 0;
    // full() is asked before each row, so a batch may pass its byte limit by the last row taken.
    while (count < maxRows && !m_atEnd && !full()) {
        if (!hasRow())
            advance();
        if (!hasRow())
            break; // the end, or an error
        // The row is released only after take returns. If take throws, it stays held and the next
        // read hands it over again.
        take(heldCells());
        releaseRow();
        ++count;
    }
    // One row ahead, so that the end is known without another call.
    if (!hasRow() && !m_atEnd && m_error.isEmpty())
        advance();
    // With no rows to deliver, the error is thrown now; otherwise it waits for the next call.
    if (count == 0)
        throwPendingError();
    return count;
}

qsizetype Cursor::fetch(RowStore &store, qsizetype maxRows, const std::atomic<bool> *letGo)
{
    const int columns = int(m_columns.size());
    // The limit counts this batch alone: a store already holding 100 MiB fills to about 164 MiB.
    const std::size_t bytesBefore = store.bytesHeld();
    return read(
        maxRows,
        [&](const RowStore::Cell *cells) {
            for (int c = 0; c < columns; ++c)
                store.addCell(cells[c]);
            store.endRow();
        },
        [&] {
            return (letGo && letGo->load(std::memory_order_relaxed))
                   || store.bytesHeld() - bytesBefore >= MaxBatchBytes;
        });
}

qsizetype Cursor::stream(const RowSink &sink, qsizetype maxRows)
{
    m_numbersAsText = true;
    // The guard resets the flag on an exception too, so a later fetch gets numbers as numbers
    // again.
    const auto kept = qScopeGuard([this] { m_numbersAsText = false; });
    return read(maxRows, sink, [] { return false; });
}

std::unique_ptr<Cursor> Cursor::open(Connection &connection, const QString &statement, const QList<QVariant> &values,
                                     const QList<DataType> &types)
{
    if (connection.engine() == Engine::Sqlite)
        return openSqliteCursor(connection, statement, values);
    return openPgCursor(connection, statement, values, types);
}

} // namespace talvane
