#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include "common/Credentials.h"

namespace talvane {

struct ServerConfig;

// One keyword of a PostgreSQL connection and its value, as the client library takes them.
struct PgOption {
    const char *keyword;
    QString value;
};
using PgOptions = QList<PgOption>;

// How long a PostgreSQL server may take to log on, and then to answer: ConnectTimeout, at least
// two seconds (the client library takes less as two).
int pgTimeoutSeconds(const ServerConfig &cfg);

// Every option of a connection to the database as the user, what is empty left out so that the
// client library fills it in from the environment, a service file and ~/.pgpass as for psql. The
// one list both our first look and the database driver connect with.
PgOptions pgOptions(const ServerConfig &cfg, const QString &database, const Credentials &credentials);

// Hands the options to a connection of the database driver before it opens.
void applyPgOptions(QSqlDatabase &db, const PgOptions &options);

// Logs on with the options and waits at most timeoutSeconds for the answer to one statement. The
// database driver's own set-up statements wait for ever, so a server that logs on and then falls
// silent would hold whoever opens a connection; this look ends in an error instead. None when the
// server answered, else the failure as the driver words its own.
std::optional<QString> pgAnswersAfterLogOn(const PgOptions &options, int timeoutSeconds);

} // namespace talvane
