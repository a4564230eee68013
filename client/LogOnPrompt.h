#pragma once
#include <QString>
#include <optional>

namespace talvane {

// Where a PostgreSQL connection goes once the client library has filled in what Client.ini left
// empty (PGHOST, PGPORT, PGUSER, the service named by PGSERVICE, the login name).
struct PgTarget {
    QString host; // a host name, an address, or a socket folder; empty: the library's socket
    QString port;
    QString user;
};

PgTarget effectiveTarget(const QString &host, const QString &port, const QString &user);

// "The server at 127.0.0.1:5432", "The local server (port 5432)": the start of a sentence.
QString serverText(const PgTarget &target);

// The sentences of the log-on dialog.
QString asksForPassword(const PgTarget &target); // "The server at 127.0.0.1:5432 asks for ..."
QString refusedPassword(const PgTarget &target);

// What the dialog shows behind "Details": the server's and the client library's own words (without
// the database driver's "Unable to connect"), then the warning about the password file, if any.
QString logOnDetails(const QString &serverMessage);

// The client library's warning about the password file (PGPASSFILE, else ~/.pgpass) when it
// ignores that file for its permissions or its kind; it says so on stderr only.
std::optional<QString> passwordFileWarning();

} // namespace talvane
