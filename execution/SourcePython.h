#pragma once
#include <QString>

namespace talvane {

struct SourceRun;

// A Python 3 program: the sqlite3 module, or psycopg 3 for PostgreSQL.
QString pythonSource(const SourceRun &run);
// A text as a Python string literal, in ASCII: every other character escaped.
QString pythonString(const QString &text);

} // namespace talvane
