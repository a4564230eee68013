#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace talvane {

// The [Server] keys of Client.ini that the "Server Selection" dialog shows and writes, as texts.
// An empty Host, Port or User is left to the PostgreSQL client library's own defaults (PGHOST,
// PGPORT, PGUSER, a service file), as psql does; an empty SSLMode to PGSSLMODE or "prefer".
struct ServerChoice {
    enum class Protocol { SingleUser, TcpIp };
    Protocol protocol = Protocol::SingleUser;
    QString folder; // as written: relative to the settings folder, or absolute; empty: aliases
    QString host;
    QString port;
    QString user;
    QString sslMode; // empty or one of libpq's modes: disable ... verify-full

    bool operator==(const ServerChoice &) const = default;
};

// "Single User" and "TCP/IP", as Client.ini spells them; a name read back matches without regard
// to case and blanks around it.
QString protocolName(ServerChoice::Protocol protocol);
std::optional<ServerChoice::Protocol> protocolNamed(const QString &name);

// The choice Client.ini in the settings folder holds. Whatever cannot be read is left at its
// default: the dialog opens on a file with junk in it.
ServerChoice readServerChoice(const QString &settingsFolder);

// Writes the choice into Client.ini in one step, keeping every other key, section and comment.
// Throws Error("Unable to write to <path>").
void writeServerChoice(const QString &settingsFolder, const ServerChoice &choice);

// libpq's SSL modes and channel binding settings, the empty default first.
const QStringList &sslModes();
const QStringList &channelBindings();

} // namespace talvane
