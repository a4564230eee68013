#include "client/CursorBatch.h"
#include <QElapsedTimer>
#include <vector>
#include "client/RowStore.h"
#include "client/StopSwitch.h"
#include "client/Worker.h"
#include "common/Error.h"

namespace talvane {

namespace {

// Reads from the cursor under the stop switch. An error met while reading ends the result now,
// after the rows before it; a result at its end lets go of its cursor.
template <typename Read>
void readEndingOnError(WorkerContext &context, quint64 cursorId, CursorBatch &batch, const Read &read)
{
    Cursor &cursor = context.cursor(cursorId);
    try {
        const StatementScope scope(context.stopSwitch(), cursor.connection());
        read(cursor);
        if (!cursor.pendingError().isEmpty())
            throw Error(cursor.pendingError());
    } catch (const Error &error) {
        batch.error = error.message();
        batch.stopped = context.stopRequested();
    }
    batch.atEnd = cursor.atEnd() || !batch.error.isEmpty();
    if (batch.atEnd)
        context.dropCursor(cursorId);
}

} // namespace

CursorBatch readCursorBatch(WorkerContext &context, quint64 cursorId, qsizetype maxRows, const std::atomic<bool> *letGo)
{
    CursorBatch batch;
    batch.rows = std::make_shared<RowStore>();
    readEndingOnError(context, cursorId, batch, [&](Cursor &cursor) { cursor.fetch(*batch.rows, maxRows, letGo); });
    return batch;
}

CursorBatch readCursorChunk(WorkerContext &context, quint64 cursorId, const std::atomic<bool> *letGo)
{
    CursorBatch batch;
    batch.rows = std::make_shared<RowStore>();
    QElapsedTimer clock;
    clock.start();
    readEndingOnError(context, cursorId, batch, [&](Cursor &cursor) {
        do {
            cursor.fetch(*batch.rows,
                         qMin(CursorBatch::LaterRows, CursorBatch::ToEndChunkRows - batch.rows->rowCount()), letGo);
        } while (!cursor.atEnd() && !context.stopRequested() && !(letGo && letGo->load(std::memory_order_relaxed))
                 && batch.rows->rowCount() < CursorBatch::ToEndChunkRows
                 && batch.rows->bytesHeld() < Cursor::MaxBatchBytes && clock.elapsed() < CursorBatch::ToEndChunkMs);
    });
    return batch;
}

CursorBatch streamCursorBatch(WorkerContext &context, quint64 cursorId, const Cursor::RowSink &sink,
                              const HeldRows &held, const std::function<void()> *last)
{
    // Rows between two looks at the stop switch: a stop reaches rows already received too.
    constexpr qsizetype StopStep = 4096;
    CursorBatch batch;
    QElapsedTimer clock;
    clock.start();
    if (held.rows && held.first < held.rows->rowCount()) {
        // The rows the grid holds go first, a chunk at a time as the cursor's do.
        try {
            std::vector<RowStore::Cell> cells(std::size_t(qMax(held.columns, 1)));
            qsizetype row = held.first;
            const qsizetype end = qMin(held.rows->rowCount(), held.first + CursorBatch::StreamChunkRows);
            while (row < end && clock.elapsed() < CursorBatch::StreamChunkMs) {
                if (context.stopRequested())
                    throw Error(QStringLiteral("Stopped"));
                for (const qsizetype stop = qMin(end, row + StopStep); row < stop; ++row) {
                    held.rows->cells(row, cells.data(), held.columns);
                    sink(cells.data());
                }
            }
            batch.storedStreamed = row - held.first;
        } catch (const Error &error) {
            // Ends the result now, as an error while reading would: under a stop the statement is
            // cancelled, not read to its end.
            batch.error = error.message();
            batch.stopped = context.stopRequested();
            batch.atEnd = true;
            if (cursorId)
                context.dropCursor(cursorId);
            return batch;
        }
        if (held.first + batch.storedStreamed < held.rows->rowCount())
            return batch;
    }
    if (cursorId) {
        readEndingOnError(context, cursorId, batch, [&](Cursor &cursor) {
            do {
                if (context.stopRequested())
                    throw Error(QStringLiteral("Stopped"));
                batch.streamed += cursor.stream(sink, qMin(StopStep, CursorBatch::StreamChunkRows - batch.streamed));
            } while (!cursor.atEnd() && batch.streamed < CursorBatch::StreamChunkRows
                     && clock.elapsed() < CursorBatch::StreamChunkMs);
            // A stop that came while the rows were handed over has cancelled the statement: the
            // next chunk would meet the server's cancel as if it were a failure.
            if (context.stopRequested())
                throw Error(QStringLiteral("Stopped"));
        });
    } else {
        batch.atEnd = true;
    }
    if (batch.atEnd && batch.error.isEmpty() && last && *last) {
        try {
            (*last)();
        } catch (const Error &error) {
            batch.error = error.message();
        }
    }
    return batch;
}

} // namespace talvane
