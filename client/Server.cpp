#include "client/Server.h"
#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>
#include "common/Error.h"
#include "common/IniSection.h"
#include "common/Settings.h"

namespace talvane {

namespace {

const QString ClientIni = QStringLiteral("Client.ini");

QString absoluteIn(const QString &appFolder, const QString &path)
{
    return QDir::cleanPath(QDir(appFolder).absoluteFilePath(path));
}

bool isAliasFile(const QFileInfo &info)
{
    static const QStringList extensions = {"db", "sqlite", "sqlite3", "db3"};
    return info.isFile() && extensions.contains(info.suffix(), Qt::CaseInsensitive);
}

// SQLite files of the folder, sorted by file name. Throws when the folder is missing.
QFileInfoList aliasFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw Error(QStringLiteral("Alias folder not found: %1").arg(QDir::toNativeSeparators(folder)));
    QFileInfoList files;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort))
        if (isAliasFile(info))
            files.append(info);
    // Code-point order of the file names: the same on every machine and locale.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName().toUtf8() < b.fileName().toUtf8(); });
    return files;
}

// Alias names match without regard to case.
bool sameAlias(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("talvane-client-%1").arg(++counter);
}

QString errorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unable to connect") : text;
}

bool wantsPassword(const QString &message)
{
    return message.contains(QLatin1String("no password supplied"))
        || message.contains(QLatin1String("password authentication failed"));
}

// Registers a connection and opens it; on failure the registration is undone and the driver's
// message returned.
std::optional<QString> openRegistered(const QString &name, const std::function<void(QSqlDatabase &)> &setUp,
                                      const QString &driver)
{
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (!db.isValid()) {
            failure = QStringLiteral("The %1 database driver is not available").arg(driver);
        } else {
            setUp(db);
            if (db.open())
                return std::nullopt;
            failure = errorText(db.lastError());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ServerConfig ServerConfig::load(const QString &appFolder)
{
    ServerConfig config;
    const auto read = [&](const QString &key, const QString &defaultValue) {
        return ReadIniValue(appFolder, ClientIni, QStringLiteral("Server"), key, defaultValue);
    };
    const QString protocol = read(QStringLiteral("Protocol"), QStringLiteral("Single User")).trimmed();
    if (protocol.compare(QLatin1String("Single User"), Qt::CaseInsensitive) == 0)
        config.protocol = Protocol::SingleUser;
    else if (protocol.compare(QLatin1String("TCP/IP"), Qt::CaseInsensitive) == 0)
        config.protocol = Protocol::TcpIp;
    else
        throw Error(QStringLiteral("Unknown protocol \"%1\" in %2 (use \"Single User\" or \"TCP/IP\")")
                        .arg(protocol, ClientIni));

    const QString folder = read(QStringLiteral("Folder"), QString()).trimmed();
    config.folder = absoluteIn(appFolder, folder.isEmpty() ? QStringLiteral("aliases") : folder);
    // An empty value, like a missing one, keeps the default.
    if (const QString host = read(QStringLiteral("Host"), QString()).trimmed(); !host.isEmpty())
        config.host = host;
    if (const QString port = read(QStringLiteral("Port"), QString()).trimmed(); !port.isEmpty()) {
        bool ok = false;
        const int portNumber = port.toInt(&ok);
        if (!ok || portNumber <= 0 || portNumber > 65535)
            throw Error(QStringLiteral("Invalid port \"%1\" in %2").arg(port, ClientIni));
        config.port = portNumber;
    }
    config.user = read(QStringLiteral("User"), QString()).trimmed();

    for (const auto &[name, path] : ReadIniSection(appFolder, ClientIni, QStringLiteral("Aliases")))
        if (!path.trimmed().isEmpty())
            config.extraAliases.append({name, absoluteIn(appFolder, path.trimmed())});
    return config;
}

// ---------------------------------------------------------------------------------------------

Connection::Connection(const QString &connectionName, Engine engine) : m_name(connectionName), m_engine(engine) {}

Connection::Connection(Connection &&other) noexcept
    : m_name(std::exchange(other.m_name, QString())), m_engine(other.m_engine)
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        m_name = std::exchange(other.m_name, QString());
        m_engine = other.m_engine;
    }
    return *this;
}

Connection::~Connection() { close(); }

QSqlDatabase Connection::database() const
{
    return m_name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_name, false);
}

sqlite3 *Connection::sqliteHandle() const
{
    if (m_engine != Engine::Sqlite || m_name.isEmpty())
        return nullptr;
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

pg_conn *Connection::pgHandle() const
{
    if (m_engine != Engine::Postgres || m_name.isEmpty())
        return nullptr;
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<pg_conn *const *>(handle.constData());
}

void Connection::close()
{
    if (m_name.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

// ---------------------------------------------------------------------------------------------

Server &Server::instance()
{
    static Server server;
    return server;
}

void Server::reloadConfig()
{
    // A file that no longer loads must not leave the previous server in use.
    m_config.reset();
    m_config = ServerConfig::load(AppFolder());
}

const ServerConfig &Server::config()
{
    if (!m_config)
        m_config = ServerConfig::load(AppFolder());
    return *m_config;
}

void Server::setLogOnHandler(LogOnHandler handler) { m_logOn = std::move(handler); }

void Server::forgetCredentials() { m_credentials.reset(); }

QStringList Server::listAliases()
{
    const ServerConfig &cfg = config();
    QStringList names;
    if (cfg.engine() == Engine::Sqlite) {
        for (const QFileInfo &info : aliasFiles(cfg.folder))
            names.append(info.completeBaseName());
        for (const auto &alias : cfg.extraAliases)
            names.append(alias.first);
        return names;
    }

    QString failure;
    std::optional<Connection> connection = openPostgres(QStringLiteral("postgres"), 10000, &failure);
    if (!connection)
        throw Error(failure);
    QSqlQuery query(connection->database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT datname FROM pg_catalog.pg_database "
                                   "WHERE datallowconn AND NOT datistemplate "
                                   "ORDER BY datname COLLATE \"C\"")))
        throw Error(errorText(query.lastError()));
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

std::optional<QPair<QString, QString>> Server::sqliteAlias(const QString &alias)
{
    const ServerConfig &cfg = config();
    // A missing folder only matters when no [Aliases] entry names the alias.
    if (QDir(cfg.folder).exists()) {
        for (const QFileInfo &info : aliasFiles(cfg.folder))
            if (sameAlias(info.completeBaseName(), alias))
                return QPair<QString, QString>(info.completeBaseName(), info.absoluteFilePath());
    }
    for (const auto &entry : cfg.extraAliases)
        if (sameAlias(entry.first, alias))
            return entry;
    return std::nullopt;
}

std::optional<QString> Server::resolveAlias(const QString &alias)
{
    if (alias.trimmed().isEmpty())
        return std::nullopt;
    if (engine() == Engine::Sqlite) {
        if (const auto entry = sqliteAlias(alias))
            return entry->first;
        return std::nullopt;
    }
    const QStringList names = listAliases();
    if (names.contains(alias))
        return alias;
    for (const QString &name : names)
        if (sameAlias(name, alias))
            return name;
    return std::nullopt;
}

Connection Server::connect(const QString &alias, int timeoutMs)
{
    QString notOffered;
    std::optional<Connection> connection = open(alias, timeoutMs, &notOffered);
    if (!connection)
        throw Error(notOffered);
    return std::move(*connection);
}

std::optional<Connection> Server::connectIfOffered(const QString &alias, int timeoutMs)
{
    QString notOffered;
    return open(alias, timeoutMs, &notOffered);
}

std::optional<Connection> Server::open(const QString &alias, int timeoutMs, QString *notOffered)
{
    const Engine serverEngine = engine();
    // An empty name would reach the server's default database.
    if (alias.trimmed().isEmpty()) {
        *notOffered = QStringLiteral("No database name given");
        return std::nullopt;
    }
    if (serverEngine == Engine::Sqlite) {
        const auto entry = sqliteAlias(alias);
        if (!entry) {
            *notOffered = QStringLiteral("Alias \"%1\" not found").arg(alias);
            return std::nullopt;
        }
        return openSqlite(entry->second, timeoutMs);
    }

    // Database names are case-sensitive, alias names are not. The name as given is tried first, so
    // that the usual connection costs no listing of the server's databases.
    QString failure;
    if (std::optional<Connection> connection = openPostgres(alias, timeoutMs, &failure))
        return connection;
    // The server names a database it does not know in quotes; any other failure stands.
    if (!failure.contains(u'"' + alias + u'"'))
        throw Error(failure);
    std::optional<QString> spelled;
    try {
        spelled = resolveAlias(alias);
    } catch (const Error &) {
        throw Error(failure);
    }
    if (!spelled) {
        *notOffered = failure;
        return std::nullopt;
    }
    if (*spelled == alias)
        throw Error(failure);
    if (std::optional<Connection> connection = openPostgres(*spelled, timeoutMs, &failure))
        return connection;
    throw Error(failure);
}

Connection Server::openSqlite(const QString &path, int timeoutMs)
{
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Database file not found: %1").arg(QDir::toNativeSeparators(path)));
    const QString name = nextConnectionName();
    // mode=rw: opening never creates a database, even if the file vanished a moment ago.
    const QString uri = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))
                        + QStringLiteral("?mode=rw");
    const auto failure = openRegistered(
        name,
        [&](QSqlDatabase &db) {
            db.setDatabaseName(uri);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, timeoutMs)));
        },
        QStringLiteral("QSQLITE"));
    if (failure)
        throw Error(*failure + QStringLiteral(" (") + QDir::toNativeSeparators(path) + u')');
    return Connection(name, Engine::Sqlite);
}

std::optional<Connection> Server::openPostgres(const QString &database, int timeoutMs, QString *failure)
{
    const ServerConfig &cfg = config();
    const QString name = nextConnectionName();
    // libpq counts whole seconds, and takes less than two as two.
    const int timeoutSeconds = std::max(2, (timeoutMs + 999) / 1000);
    const auto attempt = [&](const Credentials &credentials) {
        return openRegistered(
            name,
            [&](QSqlDatabase &db) {
                db.setHostName(cfg.host);
                db.setPort(cfg.port);
                db.setDatabaseName(database);
                db.setUserName(credentials.user);
                db.setPassword(credentials.password);
                db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(timeoutSeconds));
            },
            QStringLiteral("QPSQL"));
    };

    Credentials credentials = m_credentials.value_or(Credentials{cfg.user, QString()});
    std::optional<QString> error = attempt(credentials);
    if (error && wantsPassword(*error)) {
        const std::optional<Credentials> answer = m_logOn ? m_logOn(credentials.user, *error) : std::nullopt;
        if (!answer)
            throw Error(*error);
        credentials = *answer;
        error = attempt(credentials);
        // The server checks the password before it looks for the database.
        if (!error || !wantsPassword(*error))
            m_credentials = credentials;
    }
    if (error) {
        *failure = *error;
        return std::nullopt;
    }
    return Connection(name, Engine::Postgres);
}

} // namespace talvane
