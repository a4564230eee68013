#include "client/Server.h"
#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>
#include <algorithm>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include "client/Native.h"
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
    const auto seconds = [&](const QString &key, int defaultValue, int minimum) {
        const QString text = read(key, QString()).trimmed();
        if (text.isEmpty())
            return defaultValue;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < minimum)
            throw Error(QStringLiteral("Invalid %1 \"%2\" in %3 (seconds)").arg(key, text, ClientIni));
        return value;
    };
    config.connectTimeoutSeconds = seconds(QStringLiteral("ConnectTimeout"), config.connectTimeoutSeconds, 1);
    config.statementTimeoutSeconds = seconds(QStringLiteral("StatementTimeout"), 0, 0);

    for (const auto &[name, path] : ReadIniSection(appFolder, ClientIni, QStringLiteral("Aliases")))
        if (!path.trimmed().isEmpty())
            config.extraAliases.append({name, absoluteIn(appFolder, path.trimmed())});
    return config;
}

// ---------------------------------------------------------------------------------------------

Connection::Connection(const QString &connectionName, Engine engine) : m_name(connectionName), m_engine(engine)
{
    // The handles are looked up once, on the thread that opened the connection.
    const QVariant handle = QSqlDatabase::database(m_name, false).driver()->handle();
    if (engine == Engine::Sqlite && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    if (engine == Engine::Postgres && handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0)
        m_pg = *static_cast<pg_conn *const *>(handle.constData());
}

Connection::Connection(Connection &&other) noexcept
    : m_name(std::exchange(other.m_name, QString())), m_engine(other.m_engine),
      m_sqlite(std::exchange(other.m_sqlite, nullptr)), m_pg(std::exchange(other.m_pg, nullptr))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        m_name = std::exchange(other.m_name, QString());
        m_engine = other.m_engine;
        m_sqlite = std::exchange(other.m_sqlite, nullptr);
        m_pg = std::exchange(other.m_pg, nullptr);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close()
{
    m_sqlite = nullptr;
    m_pg = nullptr;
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
    const QMutexLocker lock(&m_mutex);
    // A file that no longer loads must not leave the previous server in use.
    m_config.reset();
    m_config = ServerConfig::load(AppFolder());
}

ServerConfig Server::config()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_config)
        m_config = ServerConfig::load(AppFolder());
    return *m_config;
}

void Server::setLogOnHandler(LogOnHandler handler)
{
    const QMutexLocker lock(&m_mutex);
    m_logOn = std::move(handler);
}

void Server::forgetCredentials()
{
    const QMutexLocker lock(&m_mutex);
    m_credentials.reset();
}

std::optional<Credentials> Server::askLogOn(const QString &user, const QString &message)
{
    LogOnHandler handler;
    {
        const QMutexLocker lock(&m_mutex);
        handler = m_logOn;
    }
    if (!handler)
        return std::nullopt;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return handler(user, message);

    // The dialog belongs to the main thread; this thread waits for its answer, never the other way
    // round.
    struct Answer {
        QMutex mutex;
        QWaitCondition ready;
        bool answered = false;
        bool abandoned = false;
        std::optional<Credentials> credentials;
    };
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, handler, user, message] {
            {
                const QMutexLocker lock(&answer->mutex);
                if (answer->abandoned)
                    return;
            }
            std::optional<Credentials> given = handler(user, message);
            const QMutexLocker lock(&answer->mutex);
            answer->credentials = std::move(given);
            answer->answered = true;
            answer->ready.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&answer->mutex);
    while (!answer->answered) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            answer->abandoned = true;
            return std::nullopt;
        }
        answer->ready.wait(&answer->mutex, 50);
    }
    return std::move(answer->credentials);
}

QStringList Server::listAliases()
{
    const ServerConfig cfg = config();
    QStringList names;
    if (cfg.engine() == Engine::Sqlite) {
        for (const QFileInfo &info : aliasFiles(cfg.folder))
            names.append(info.completeBaseName());
        for (const auto &alias : cfg.extraAliases)
            names.append(alias.first);
        return names;
    }

    QString failure;
    std::optional<Connection> connection = openPostgres(QStringLiteral("postgres"), &failure);
    if (!connection)
        throw Error(failure);
    const PgResult result = PgExec(connection->pgHandle(),
                                   "SELECT datname FROM pg_catalog.pg_database "
                                   "WHERE datallowconn AND NOT datistemplate "
                                   "ORDER BY datname COLLATE \"C\"",
                                   {});
    for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
        names.append(PgText(result.get(), r, 0));
    return names;
}

std::optional<QPair<QString, QString>> Server::sqliteAlias(const QString &alias)
{
    const ServerConfig cfg = config();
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

Connection Server::connect(const QString &alias, int busyTimeoutMs)
{
    QString notOffered;
    std::optional<Connection> connection = open(alias, busyTimeoutMs, &notOffered);
    if (!connection)
        throw Error(notOffered);
    return std::move(*connection);
}

std::optional<Connection> Server::connectIfOffered(const QString &alias, int busyTimeoutMs)
{
    QString notOffered;
    return open(alias, busyTimeoutMs, &notOffered);
}

std::optional<Connection> Server::open(const QString &alias, int busyTimeoutMs, QString *notOffered)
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
        return openSqlite(entry->second, busyTimeoutMs);
    }

    // Database names are case-sensitive, alias names are not. The name as given is tried first, so
    // that the usual connection costs no listing of the server's databases.
    QString failure;
    if (std::optional<Connection> connection = openPostgres(alias, &failure))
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
    if (std::optional<Connection> connection = openPostgres(*spelled, &failure))
        return connection;
    throw Error(failure);
}

Connection Server::openSqlite(const QString &path, int busyTimeoutMs)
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
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyTimeoutMs)));
        },
        QStringLiteral("QSQLITE"));
    if (failure)
        throw Error(*failure + QStringLiteral(" (") + QDir::toNativeSeparators(path) + u')');
    return Connection(name, Engine::Sqlite);
}

std::optional<Connection> Server::openPostgres(const QString &database, QString *failure)
{
    const ServerConfig cfg = config();
    const QString name = nextConnectionName();
    // libpq takes less than two seconds as two.
    const int timeoutSeconds = std::max(2, cfg.connectTimeoutSeconds);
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

    Credentials credentials;
    {
        const QMutexLocker lock(&m_mutex);
        credentials = m_credentials.value_or(Credentials{cfg.user, QString()});
    }
    std::optional<QString> error = attempt(credentials);
    if (error && wantsPassword(*error)) {
        const std::optional<Credentials> answer = askLogOn(credentials.user, *error);
        if (!answer)
            throw Error(*error);
        credentials = *answer;
        error = attempt(credentials);
        // The server checks the password before it looks for the database.
        if (!error || !wantsPassword(*error)) {
            const QMutexLocker lock(&m_mutex);
            m_credentials = credentials;
        }
    }
    if (error) {
        *failure = *error;
        return std::nullopt;
    }
    return Connection(name, Engine::Postgres);
}

} // namespace talvane
