/*
 * Reads and writes the [Server] keys of Client.ini that make up a ServerChoice, and defines the
 * protocol names, SSL modes and channel bindings that the settings accept. Writing and parsing a
 * protocol both go through protocolName(), so a written name reads back as the same value. Where
 * ServerConfig::load() throws on an unknown protocol or SSL mode, readServerChoice() falls back to
 * a default, so it still returns a choice.
 */
#include "client/ServerChoice.h"
#include "common/Settings.h"

namespace talvane {

namespace {

const QString ClientIni = QStringLiteral("Client.ini");
const QString ServerSection = QStringLiteral("Server");

} // namespace

QString protocolName(ServerChoice::Protocol protocol)
{
    return protocol == ServerChoice::Protocol::TcpIp ? QStringLiteral("TCP/IP") : QStringLiteral("Single User");
}

std::optional<ServerChoice::Protocol> protocolNamed(const QString &name)
{
    // Spaces and case are ignored: " tcp/ip " gives TcpIp. Empty or unknown text gives none, and
    // the caller decides what that means.
    for (const auto protocol : {ServerChoice::Protocol::SingleUser, ServerChoice::Protocol::TcpIp})
        if (name.trimmed().compare(protocolName(protocol), Qt::CaseInsensitive) == 0)
            return protocol;
    return std::nullopt;
}

const QStringList &sslModes()
{
    // The empty entry must stay first: it stands for a key left unset, and ServerConfig::load()
    // skips the first entry when it lists the valid values in an error.
    static const QStringList modes = {QString(),
                                      QStringLiteral("disable"),
                                      QStringLiteral("allow"),
                                      QStringLiteral("prefer"),
                                      QStringLiteral("require"),
                                      QStringLiteral("verify-ca"),
                                      QStringLiteral("verify-full")};
    return modes;
}

const QStringList &channelBindings()
{
    static const QStringList settings = {QString(), QStringLiteral("disable"), QStringLiteral("prefer"),
                                         QStringLiteral("require")};
    return settings;
}

ServerChoice readServerChoice(const QString &settingsFolder)
{
    const auto read = [&](const QString &key) {
        return ReadIniValue(settingsFolder, ClientIni, ServerSection, key, QString()).trimmed();
    };
    ServerChoice choice;
    choice.protocol = protocolNamed(read(QStringLiteral("Protocol"))).value_or(ServerChoice::Protocol::SingleUser);
    choice.folder = read(QStringLiteral("Folder"));
    choice.host = read(QStringLiteral("Host"));
    choice.port = read(QStringLiteral("Port"));
    choice.user = read(QStringLiteral("User"));
    const QString sslMode = read(QStringLiteral("SSLMode")).toLower();
    // The list holds lower-case names, hence toLower() above.
    choice.sslMode = sslModes().contains(sslMode) ? sslMode : QString();
    return choice;
}

void writeServerChoice(const QString &settingsFolder, const ServerChoice &choice)
{
    writeIniValues(settingsFolder, ClientIni, ServerSection,
                   {{QStringLiteral("Protocol"), protocolName(choice.protocol)},
                    {QStringLiteral("Folder"), choice.folder},
                    {QStringLiteral("Host"), choice.host},
                    {QStringLiteral("Port"), choice.port},
                    {QStringLiteral("User"), choice.user},
                    {QStringLiteral("SSLMode"), choice.sslMode}});
}

} // namespace talvane
