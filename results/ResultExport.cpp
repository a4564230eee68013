/*
 * Writes a result to a file row by row as CSV, TSV or JSON Lines. begin() opens the file and
 * prepares the header or the JSON keys, each writeRow() formats one row into a shared buffer, and
 * finish() writes the remainder and commits. The buffer goes to the file whenever it reaches about
 * a megabyte, so memory does not grow with the number of rows. Every failure passes through one
 * function that drops the open file before it throws, and without an open file writeRow() and
 * finish() refuse to work.
 */
#include "results/ResultExport.h"
#include <QSet>
#include <cmath>
#include "client/RowStore.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "results/CellText.h"
#include "results/DelimitedText.h"

namespace talvane {

namespace {

// Written to the file in pieces of about this size.
constexpr qsizetype FlushBytes = 1 << 20;

// Copies the text in runs: bytes that need no escape are only stepped over, and the run so far is
// appended when an escape interrupts it or the text ends. Bytes from 0x80 up pass unchanged, as
// JSON allows raw UTF-8.
void appendJsonString(QByteArray &out, const char *data, qsizetype size)
{
    // Declared out here because data may point into it until the end of the function.
    QByteArray valid;
    if (!isValidUtf8(data, size)) {
        valid = QString::fromUtf8(data, size).toUtf8();
        data = valid.constData();
        size = valid.size();
    }
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char *run = data;
    const char *end = data + size;
    for (const char *p = data; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escape, sizeof escape);
            break;
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

// A number as JSON writes one: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
bool isJsonNumber(const char *p, qsizetype n)
{
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && p[i] == '-')
        ++i;
    // A leading zero must be the whole integer part. For "007" the first zero is taken, no point
    // or exponent follows, and the test at the end fails with i at 1 of 3.
    if (i < n && p[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < n && p[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

} // namespace

QString exportFileFilters() { return QStringLiteral("CSV (*.csv);;TSV (*.tsv *.txt);;JSON Lines (*.jsonl *.ndjson)"); }

ExportFormat exportFormatFor(const QString &selectedFilter, const QString &fileName)
{
    // Looks only at how the text starts, so the entries of exportFileFilters() have to keep
    // beginning with their format's name.
    const auto named = [](const QString &text) -> std::optional<ExportFormat> {
        if (text.startsWith(QLatin1String("JSON"), Qt::CaseInsensitive))
            return ExportFormat::JsonLines;
        if (text.startsWith(QLatin1String("TSV"), Qt::CaseInsensitive))
            return ExportFormat::Tsv;
        if (text.startsWith(QLatin1String("CSV"), Qt::CaseInsensitive))
            return ExportFormat::Csv;
        return std::nullopt;
    };
    if (const auto format = named(selectedFilter))
        return *format;
    const QString suffix = fileName.section(u'.', -1).toLower();
    // section() gives the whole name when there is no dot, so without this test a file called just
    // "tsv" would pass for one with that extension.
    if (fileName.contains(u'.')) {
        if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("ndjson"))
            return ExportFormat::JsonLines;
        if (suffix == QLatin1String("tsv") || suffix == QLatin1String("txt") || suffix == QLatin1String("tab"))
            return ExportFormat::Tsv;
    }
    return ExportFormat::Csv;
}

ResultExporter::ResultExporter(const QString &path, ExportFormat format) : m_path(path), m_format(format) {}

// Defined here, where AtomicFile is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
ResultExporter::~ResultExporter() = default;

// Gives up the temporary file first, so the exporter holds no open file by the time the caller
// sees the exception.
void ResultExporter::fail(const QString &why)
{
    abort();
    throw Error(QStringLiteral("Cannot create file %1: %2").arg(m_path, why));
}

void ResultExporter::begin(const QList<ColumnInfo> &columns, Engine engine)
{
    m_columns = columns;
    // One slot a column, which append() indexes for each row.
    m_repaired = QList<QByteArray>(columns.size());
    m_engine = engine;
    m_rows = 0;
    m_buffer.clear();
    // A row is added before the size is checked, so the buffer passes the limit by up to one row;
    // the extra quarter spares most results a reallocation.
    m_buffer.reserve(FlushBytes + FlushBytes / 4);
    m_file = std::make_unique<AtomicFile>(m_path);
    QString why;
    if (!m_file->open(&why))
        fail(why);
    if (m_format == ExportFormat::JsonLines) {
        QSet<QString> taken;
        m_keys.clear();
        for (const ColumnInfo &column : columns) {
            QString key = column.name;
            // The suffix is tried against every key already given out, not just the column names:
            // columns a, a, a_2 become a, a_2, a_2_2, because the second column has already taken
            // a_2.
            for (int n = 2; taken.contains(key); ++n)
                key = QStringLiteral("%1_%2").arg(column.name).arg(n);
            taken.insert(key);
            QByteArray quoted;
            const QByteArray utf8 = key.toUtf8();
            appendJsonString(quoted, utf8.constData(), utf8.size());
            // Escaped once here, so each row only appends the finished key.
            m_keys.append(quoted + ':');
        }
        return;
    }
    const char delimiter = m_format == ExportFormat::Csv ? ',' : '\t';
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (c)
            m_buffer.append(delimiter);
        const QByteArray name = columns[c].name.toUtf8();
        appendDelimitedField(m_buffer, name.constData(), name.size(), delimiter, m_format == ExportFormat::Csv);
    }
    m_buffer.append(m_format == ExportFormat::Csv ? "\r\n" : "\n");
}

void ResultExporter::append(const RowStore::Cell *cells)
{
    const int columns = int(m_columns.size());
    if (m_format == ExportFormat::JsonLines) {
        m_buffer.append('{');
        for (int c = 0; c < columns; ++c) {
            if (c)
                m_buffer.append(',');
            m_buffer.append(m_keys[c]);
            const RowStore::Cell &cell = cells[c];
            const ColumnKind kind = m_columns[c].kind;
            switch (cell.kind) {
            case RowStore::Kind::Null:
                m_buffer.append("null");
                break;
            case RowStore::Kind::Int:
                appendRawText(m_buffer, cell, kind, m_engine);
                break;
            case RowStore::Kind::Real:
                if (std::isfinite(cell.real)) {
                    appendRawText(m_buffer, cell, kind, m_engine);
                } else {
                    // JSON has no number for NaN or the infinities, so they go as strings.
                    m_buffer.append('"');
                    appendRawText(m_buffer, cell, kind, m_engine);
                    m_buffer.append('"');
                }
                break;
            case RowStore::Kind::Blob:
            case RowStore::Kind::Text: {
                const QByteArrayView value = rawTextView(cell, kind, m_engine, m_value);
                // Text goes out bare only when its column says number or boolean and the text
                // itself fits JSON. A PostgreSQL NaN, or SQLite text such as "007" in a number
                // column, becomes a string and the line stays valid JSON.
                if (cell.kind == RowStore::Kind::Text
                    && ((kind == ColumnKind::Number && isJsonNumber(value.data(), value.size()))
                        || (kind == ColumnKind::Bool && (value == "true" || value == "false"))))
                    m_buffer.append(value);
                else
                    appendJsonString(m_buffer, value.data(), value.size());
                break;
            }
            }
        }
        m_buffer.append("}\n");
        return;
    }
    // The row is written straight into the buffer, which first grows to hold its longest form.
    const bool csv = m_format == ExportFormat::Csv;
    const char delimiter = csv ? ',' : '\t';
    // Starts with room for CR LF; each column then adds one byte for its delimiter and the longest
    // quoted form of its text. A single valid five-byte text column whose raw bound is 5 makes 2 +
    // 1 + 12 = 15. The writes below check no limits, so anything new they write must be counted
    // here.
    qsizetype bound = 2;
    for (int c = 0; c < columns; ++c) {
        const RowStore::Cell &cell = cells[c];
        QByteArray &repaired = m_repaired[c];
        // Set back to null for every row, since null tells the second loop to use the cell itself;
        // a leftover would write an earlier row's text.
        repaired = QByteArray();
        if (cell.kind == RowStore::Kind::Text && !isValidUtf8(cell.data, cell.size))
            repaired = QString::fromUtf8(cell.data, cell.size).toUtf8();
        bound += 1 + delimitedFieldBound(repaired.isNull() ? rawTextBound(cell) : repaired.size());
    }
    const qsizetype start = m_buffer.size();
    m_buffer.resize(start + bound);
    // Taken after the resize, which may have moved the buffer.
    char *const begin = m_buffer.data();
    char *p = begin + start;
    for (int c = 0; c < columns; ++c) {
        if (c)
            *p++ = delimiter;
        const RowStore::Cell &cell = cells[c];
        const ColumnKind kind = m_columns[c].kind;
        if (!m_repaired[c].isNull())
            p = writeDelimitedField(p, m_repaired[c].constData(), m_repaired[c].size(), delimiter, csv);
        else if (cell.kind == RowStore::Kind::Text && !isBoolText(cell, kind))
            p = writeDelimitedField(p, cell.data, cell.size, delimiter, csv);
        else
            p = writeRawText(p, cell, kind, m_engine); // nothing in it to quote
    }
    if (csv)
        *p++ = '\r';
    *p++ = '\n';
    // Gives back the part of the bound that was not used.
    m_buffer.resize(p - begin);
}

void ResultExporter::writeRow(const RowStore::Cell *cells)
{
    if (!m_file)
        fail(QStringLiteral("the export has not begun"));
    append(cells);
    // A separate load and store is enough because rows are never written by two threads at once.
    // Other threads read only the count, so no ordering with the row data is needed.
    m_rows.store(m_rows.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    flush(false);
}

void ResultExporter::flush(bool force)
{
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < FlushBytes))
        return;
    QString why;
    if (!m_file->write(m_buffer, &why))
        fail(why);
    // Emptied only after a successful write.
    m_buffer.resize(0); // keeps its capacity for the next piece
}

void ResultExporter::finish()
{
    if (!m_file)
        fail(QStringLiteral("the export has not begun"));
    // The rest of the buffer has to reach the file before the commit puts it in place of the
    // target.
    flush(true);
    QString why;
    const bool committed = m_file->commit(&why);
    // Dropped whether or not the commit worked, so a later writeRow() or finish() fails until
    // begin() is called again.
    m_file.reset();
    if (!committed)
        fail(why);
}

void ResultExporter::abort()
{
    m_file.reset(); // cancels: the temporary file goes, the target stays as it was
    m_buffer.clear();
}

} // namespace talvane
