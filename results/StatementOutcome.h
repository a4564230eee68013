#pragma once
#include <QLocale>
#include <QString>
#include <optional>

namespace talvane {

// What one statement did, as the label under the grid says it.
struct StatementOutcome {
    bool hasColumns = false; // it gave a result set (a SELECT, ... RETURNING)
    qint64 rowsFetched = 0;
    bool allFetched = false;            // the last row has been read
    bool failedMidStream = false;       // an error ended the fetch after rows had come
    bool stopped = false;               // the user stopped the fetch after rows had come
    bool heldOpen = false;              // the rest waits on the database past the read-ahead
    std::optional<qint64> rowsAffected; // the engine's count for a statement without columns
    std::optional<qint64> elapsedMs;    // unknown: the text says no time
};

// "1,000 rows fetched in 0.043 s", "25,000 rows (all fetched) in 0.310 s", "3 rows affected in
// 0.004 s", "Done in 0.012 s", "4,999 rows fetched, then stopped by an error", "4,999 rows
// fetched, then stopped" (the user stopped it), "11,000 rows read; the database keeps this result
// open". Numbers in the locale's digits and separators.
QString outcomeText(const StatementOutcome &outcome, const QLocale &locale = QLocale());

// "Running 0:00:05 –", while a statement runs: hours, minutes, seconds; the Stop link follows.
QString runningText(qint64 elapsedMs);

// "Exporting: 120,000 rows written", while an export runs.
QString exportProgressText(qint64 written, const QLocale &locale = QLocale());

// "Exported 1,000 rows to /tmp/a.csv", once an export has ended.
QString exportedText(qint64 written, const QString &path, const QLocale &locale = QLocale());

// "12 of 1,000 rows": the rows a filter shows of those fetched.
QString filteredCountText(qint64 shown, qint64 total, const QLocale &locale = QLocale());

} // namespace talvane
