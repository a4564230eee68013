#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <vector>
#include "results/CellText.h"

namespace talvane {

// Finds the rows in which some cell's display text (see displayText; a long text is searched
// whole, not only the part the grid shows) contains a text, ignoring case. Cheap to build; the
// rows are read once, cell by cell, without building a text per cell where the kind cannot
// match (a word never matches a number).
class RowFilter {
public:
    RowFilter(const FetchedRows &rows, const QString &needle, QChar decimalPoint = u'.');

    // An empty text matches every row.
    bool matchesEverything() const { return m_needle.isEmpty(); }
    bool matches(qsizetype row) const;

    // Appends the matching rows among first .. first + count - 1, in store order; a caller that
    // shows progress or may stop goes in pieces.
    void collect(qsizetype first, qsizetype count, std::vector<std::uint32_t> &out) const;
    // Appends the matching rows of order (a sorted order), keeping that order.
    void collect(const std::vector<std::uint32_t> &order, std::size_t first, std::size_t count,
                 std::vector<std::uint32_t> &out) const;

private:
    bool cellMatches(const RowStore::Cell &cell, ColumnKind kind) const;
    bool containsBytes(const char *data, qsizetype size) const;

    FetchedRows m_rows;
    QString m_needle;
    QByteArray m_folded; // ASCII needle, lowercase; empty when the needle is not ASCII
    std::array<std::uint8_t, 256> m_fold{};
    std::array<qsizetype, 256> m_shift{};
    QByteArray m_decimalPoint; // UTF-8
    bool m_numbersMayMatch = false;
    bool m_hexMayMatch = false;
    mutable std::vector<RowStore::Cell> m_cells;
    mutable QByteArray m_scratch;
};

} // namespace talvane
