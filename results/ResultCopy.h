#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>
#include "client/SqlName.h"
#include "results/CellText.h"

namespace talvane {

// Copy of grid cells. storeRows are rows of the store in the order they are shown (a sort or a
// filter maps them); columns are in the order shown.

// Tab-separated lines of raw values (see appendRawText), NULL as an empty field, a field with a
// tab, a line break or a quote in double quotes with its quotes doubled, so that a paste into a
// spreadsheet gives the same cells; lines end in '\n' but for the last. With headers, the
// column names come first. Text that is not valid UTF-8 becomes U+FFFD, as any clipboard text.
QString copyAsTsv(const FetchedRows &rows, const std::vector<std::uint32_t> &storeRows, const QList<int> &columns,
                  bool withHeaders);

// One INSERT statement a row, on lines of their own:
//   INSERT INTO t (id, name, "Odd name") VALUES (1, 'it''s', NULL);
// Values as the engine's literals: numbers exact, text in single quotes with quotes doubled,
// binary as X'00ff' (SQLite) or '\x00ff'::bytea (PostgreSQL), booleans true and false, NaN and
// the infinities as PostgreSQL casts them. SQLite text that is not valid UTF-8 or holds a NUL
// goes as CAST(X'..' AS TEXT), so its bytes come back exact. Names are quoted where they would
// not read back as themselves.
QString copyAsInserts(const FetchedRows &rows, const std::vector<std::uint32_t> &storeRows, const QList<int> &columns,
                      const QString &table);

// The table for copied INSERT statements: the one table a plain SELECT reads, as written there
// ("sales.orders"); "result" for any other statement (joins, subqueries, several tables).
QString insertTableName(const QString &sql);

} // namespace talvane
