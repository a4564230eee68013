#pragma once

namespace talvane {

// The database engine behind an alias: SQLite files (Single User) or a PostgreSQL server (TCP/IP).
enum class Engine { Sqlite, Postgres };

} // namespace talvane
