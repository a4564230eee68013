/*
 * Finds the rows in which some cell's displayed text contains a search text, ignoring case. The
 * constructor prepares everything that depends on the search text alone: a folding table, the skip
 * distances of a byte search, and flags that rule out whole kinds of cells. Each row is then
 * loaded into a reused cell array and tested until one cell matches. These scratch members change
 * even in const methods, so one filter must not serve two threads at once.
 */
#include "results/ResultFilter.h"
#include <charconv>
#include <cstring>

namespace talvane {

RowFilter::RowFilter(const FetchedRows &rows, const QString &needle, QChar decimalPoint)
    : m_rows(rows),
      m_needle(needle),
      m_decimalPoint(QString(decimalPoint).toUtf8())
{
    // Folds ASCII letters only. Bytes from 0x80 up map to themselves and so cannot match an ASCII
    // search text.
    for (int c = 0; c < 256; ++c)
        m_fold[std::size_t(c)] = std::uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    bool ascii = true;
    for (const QChar c : needle)
        ascii = ascii && c.unicode() < 0x80;
    // Otherwise m_folded stays empty, which sends containsBytes() through QString.
    if (ascii && !needle.isEmpty()) {
        m_folded = needle.toLatin1();
        for (char &c : m_folded)
            c = char(m_fold[std::uint8_t(c)]);
        // Horspool's shifts over the folded needle.
        const qsizetype n = m_folded.size();
        m_shift.fill(n);
        // For "abca" the shifts are a 3, b 2, c 1 and 4 for any other byte. The last byte is left
        // out, as it would give a shift of 0 and the search would stand still. Capitals get the
        // same shift because the lookup uses the unfolded byte.
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const auto c = std::uint8_t(m_folded[i]);
            m_shift[c] = n - 1 - i;
            if (c >= 'a' && c <= 'z')
                m_shift[std::size_t(c - 32)] = n - 1 - i;
        }
    }
    // Which display texts could hold the needle at all.
    const QString lower = needle.toLower();
    const QString numberChars =
        QStringLiteral("0123456789-+.e") + QString(decimalPoint).toLower() + QStringLiteral("nafity"); // NaN, Infinity
    const QString hexChars = QStringLiteral("\\x0123456789abcdef");
    // Only a quick refusal: "12x" can be in no number because of the x, but may be in hex text.
    // Passing proves nothing yet, and the cell is still searched.
    m_numbersMayMatch = m_hexMayMatch = true;
    for (const QChar c : lower) {
        m_numbersMayMatch = m_numbersMayMatch && numberChars.contains(c);
        m_hexMayMatch = m_hexMayMatch && hexChars.contains(c);
    }
    m_cells.resize(std::size_t(rows.columns.size()));
}

bool RowFilter::containsBytes(const char *data, qsizetype size) const
{
    if (m_folded.isEmpty()) {
        // A needle beyond ASCII: Unicode's case folding, through QString.
        return QString::fromUtf8(data, size).contains(m_needle, Qt::CaseInsensitive);
    }
    const qsizetype n = m_folded.size();
    const auto *needle = reinterpret_cast<const std::uint8_t *>(m_folded.constData());
    const auto *hay = reinterpret_cast<const std::uint8_t *>(data);
    for (qsizetype at = 0; at + n <= size;) {
        qsizetype i = n - 1;
        while (m_fold[hay[at + i]] == needle[i]) {
            if (i == 0)
                return true;
            --i;
        }
        // The shift depends on the byte under the needle's last position, wherever the comparison
        // failed.
        at += m_shift[hay[at + n - 1]];
    }
    return false;
}

bool RowFilter::cellMatches(const RowStore::Cell &cell, ColumnKind kind) const
{
    switch (cell.kind) {
    case RowStore::Kind::Null:
        return false;
    case RowStore::Kind::Int: {
        if (!m_numbersMayMatch)
            return false;
        // Enough for any 64-bit integer, which takes at most 20 characters with its sign.
        char buffer[24];
        return containsBytes(buffer, std::to_chars(buffer, buffer + sizeof buffer, cell.integer).ptr - buffer);
    }
    case RowStore::Kind::Real: {
        if (!m_numbersMayMatch)
            return false;
        char buffer[RealTextCapacity];
        const int length = formatReal(buffer, cell.real, m_rows.engine, RealStyle::Display);
        if (m_decimalPoint != ".") {
            m_scratch = QByteArray(buffer, length).replace('.', m_decimalPoint);
            return containsBytes(m_scratch.constData(), m_scratch.size());
        }
        return containsBytes(buffer, length);
    }
    case RowStore::Kind::Blob:
        if (!m_hexMayMatch)
            return false;
        m_scratch.clear();
        appendHex(m_scratch, cell.data, cell.size);
        return containsBytes(m_scratch.constData(), m_scratch.size());
    case RowStore::Kind::Text:
        break;
    }
    // PostgreSQL sends booleans as t and f; searching the full words lets "tru" find them.
    if (kind == ColumnKind::Bool && cell.size == 1 && (*cell.data == 't' || *cell.data == 'f'))
        return *cell.data == 't' ? containsBytes("true", 4) : containsBytes("false", 5);
    if (kind == ColumnKind::Number && m_decimalPoint != ".") {
        m_scratch = QByteArray(cell.data, cell.size).replace('.', m_decimalPoint);
        return containsBytes(m_scratch.constData(), m_scratch.size());
    }
    return containsBytes(cell.data, cell.size);
}

bool RowFilter::matches(qsizetype row) const
{
    if (matchesEverything())
        return true;
    const int columns = int(m_cells.size());
    m_rows.store->cells(row, m_cells.data(), columns);
    for (int c = 0; c < columns; ++c)
        if (cellMatches(m_cells[std::size_t(c)], m_rows.columns[c].kind))
            return true;
    return false;
}

// Adds to out without clearing it, so a caller can go through the rows in portions.
void RowFilter::collect(qsizetype first, qsizetype count, std::vector<std::uint32_t> &out) const
{
    for (qsizetype row = first; row < first + count; ++row)
        if (matches(row))
            out.push_back(std::uint32_t(row));
}

// Keeps the given order, and a range that runs past its end is cut short.
void RowFilter::collect(const std::vector<std::uint32_t> &order, std::size_t first, std::size_t count,
                        std::vector<std::uint32_t> &out) const
{
    for (std::size_t i = first; i < first + count && i < order.size(); ++i)
        if (matches(order[i]))
            out.push_back(order[i]);
}

} // namespace talvane
