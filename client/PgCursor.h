#pragma once
#include "client/Cursor.h"

namespace talvane {

// Cursor::open for a PostgreSQL connection: a query that only reads and has no parameters streamed
// as COPY text, any other statement in single-row mode.
std::unique_ptr<Cursor> openPgCursor(Connection &connection, const QString &statement, const QList<QVariant> &values,
                                     const QList<DataType> &types);

} // namespace talvane
