#pragma once
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include "client/Cursor.h"
#include "client/RowStore.h"

namespace talvane {

class AtomicFile;

enum class ExportFormat { Csv, Tsv, JsonLines };

// The save dialog's filters, one for each format.
QString exportFileFilters();
// The format the dialog's chosen filter names; without one, the file name's extension; CSV
// when neither says.
ExportFormat exportFormatFor(const QString &selectedFilter, const QString &fileName);

// Writes a result to a file in chunks of rows, so that no more than a chunk is held at a time:
// begin(), write() as often as rows come, then finish(). The target is replaced only by finish();
// abort(), a failure (read-only folder, full disk) or destruction before finish() leave the file
// that was there untouched. Failures throw Error("Cannot create file <path>: <reason>").
//   CSV:  RFC 4180, UTF-8, a header line, CR LF line ends; NULL as an empty field and an empty
//         text as "", so the two read apart.
//   TSV:  a header line, LF line ends, quoting as copy does (see copyAsTsv).
//   JSON Lines: one object a row, {"column": value, ...}, keys in column order (a repeated name
//         gets "_2", "_3"...); numbers as numbers, NULL as null, booleans as true and false,
//         text as strings, binary as a "\\x00ff" string, NaN and the infinities as strings.
// Every format is UTF-8: bytes of a text that are not UTF-8 (only SQLite stores such text) are
// written as U+FFFD, as the grid shows them.
class ResultExporter {
public:
    ResultExporter(const QString &path, ExportFormat format);
    ~ResultExporter();
    ResultExporter(const ResultExporter &) = delete;
    ResultExporter &operator=(const ResultExporter &) = delete;

    void begin(const QList<ColumnInfo> &columns, Engine engine);
    // One row, a cell a column, as a cursor or a store gives it. May run on another thread than
    // the rest, never at the same time.
    void writeRow(const RowStore::Cell *cells);
    void finish();
    void abort();

    // For a progress count; read from any thread.
    qint64 rowsWritten() const { return m_rows.load(std::memory_order_relaxed); }

private:
    void append(const RowStore::Cell *cells);
    void flush(bool force);
    [[noreturn]] void fail(const QString &why);

    QString m_path;
    ExportFormat m_format;
    std::unique_ptr<AtomicFile> m_file;
    QList<ColumnInfo> m_columns;
    QList<QByteArray> m_keys; // JSON Lines: each column's key, quoted, with its colon
    Engine m_engine = Engine::Sqlite;
    QByteArray m_buffer;
    QByteArray m_value;
    QList<QByteArray> m_repaired; // a row's texts that were not UTF-8, made so; null where they were
    std::atomic<qint64> m_rows = 0;
};

} // namespace talvane
