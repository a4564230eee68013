#pragma once
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include "client/Cursor.h"

namespace talvane {

class RowStore;
class WorkerContext;

// One batch of a kept cursor as the worker reads it: rows, then the end of the result or what
// ended it.
struct CursorBatch {
    // Rows read by a statement's first batch, and by each later one.
    static constexpr qsizetype FirstRows = 1000;
    static constexpr qsizetype LaterRows = 10000;
    // Reading a result to its end: fewer, larger batches, each read for about this long or up to
    // this many rows, so that the window takes rows at a human rate.
    static constexpr int ToEndChunkMs = 100;
    static constexpr qsizetype ToEndChunkRows = 250000;
    // A streamed batch hands rows over for about this long, or up to this many rows.
    static constexpr int StreamChunkMs = 200;
    static constexpr qsizetype StreamChunkRows = qsizetype(1) << 20;

    std::shared_ptr<RowStore> rows;
    bool atEnd = false;
    QString error;                // a failure after the rows of the batch
    bool stopped = false;         // the user stopped the statement
    qsizetype streamed = 0;       // rows of the cursor handed to a sink in place of rows
    qsizetype storedStreamed = 0; // held rows handed to a sink
};

// Rows already read that a stream hands to its sink before those of the cursor: from first on.
struct HeldRows {
    std::shared_ptr<const RowStore> rows;
    qsizetype first = 0;
    int columns = 0;
};

// Reads up to maxRows rows of the cursor kept under cursorId, which is let go at the end. Runs on
// the worker thread. Once *letGo is set (from any thread) the batch ends at the next row: nobody
// waits for its rows any more, and the next request should not wait for them either.
CursorBatch readCursorBatch(WorkerContext &context, quint64 cursorId, qsizetype maxRows,
                            const std::atomic<bool> *letGo = nullptr);
// The same, reading LaterRows at a time for about ToEndChunkMs, or up to ToEndChunkRows.
CursorBatch readCursorChunk(WorkerContext &context, quint64 cursorId, const std::atomic<bool> *letGo = nullptr);

// The same, handing rows to sink for about StreamChunkMs (or up to StreamChunkRows) instead of
// keeping them: the held rows first, then the cursor's (cursorId 0: none). What sink throws ends
// the result as a failure of the server would. At the end, last() if given, and what it throws
// is the failure.
CursorBatch streamCursorBatch(WorkerContext &context, quint64 cursorId, const Cursor::RowSink &sink,
                              const HeldRows &held, const std::function<void()> *last);

} // namespace talvane
