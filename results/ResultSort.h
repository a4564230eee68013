#pragma once
#include <QLocale>
#include <QtGlobal>
#include <cstdint>
#include <vector>
#include "results/CellText.h"

namespace talvane {

// The fetched rows in the order of one column, as row indexes of the store (4 bytes a row); the
// stored rows never move, and the server's order needs no index at all.
// Typed: numbers by value (integers, doubles and decimal texts alike, exactly), dates, times and
// timestamps chronologically (an instant written with two offsets is one instant), text by the
// locale's collation (code point order for the C locale), binary byte by byte. NULLs come first
// in both directions; equal values keep the server's order. A column holding several kinds
// (SQLite) has numbers, then dates, then text, then binary, as SQLite orders them.
std::vector<std::uint32_t> sortedRows(const FetchedRows &rows, int column, Qt::SortOrder order,
                                      const QLocale &locale = QLocale());

} // namespace talvane
