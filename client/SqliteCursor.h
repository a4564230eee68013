#pragma once
#include "client/Cursor.h"

namespace talvane {

// Cursor::open for a SQLite connection: the statement stepped one row ahead.
std::unique_ptr<Cursor> openSqliteCursor(Connection &connection, const QString &statement,
                                         const QList<QVariant> &values);

} // namespace talvane
