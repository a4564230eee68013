/*
 * Turns the settings of Client.ini, or a choice standing in for some of them, into open SQLite or
 * PostgreSQL connections through Qt's SQL module. ServerConfig::load checks the settings; Server
 * shares one loaded copy, the log-on handler and the kept credentials between threads under a
 * mutex. An alias passes through open(), which looks up a file for openSqlite() or hands the name
 * to openPostgres(); the resulting Connection owns a registered Qt connection name until it is
 * closed. The mutex covers copying that state and loading the settings, but no connection attempt
 * and no log-on dialog, so a slow server or user does not block other threads.
 */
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
#include "client/EngineCalls.h"
#include "client/LogOnPrompt.h"
#include "client/PgLogOn.h"
#include "client/ServerChoice.h"
#include "common/Error.h"
#include "common/IniSection.h"
#include "common/Settings.h"

namespace talvane {

namespace {

const QString ClientIni = QStringLiteral("Client.ini");

// An absolute path passes through with only its dots cleaned up. A relative one starts at
// appFolder: "../data" in "/opt/app" gives "/opt/data".
QString absoluteIn(const QString &appFolder, const QString &path)
{
    return QDir::cleanPath(QDir(appFolder).absoluteFilePath(path));
}

bool isAliasFile(const QFileInfo &info)
{
    // suffix() is the part after the last dot, so "sales.db.bak" is not taken, while "SALES.DB"
    // is.
    static const QStringList extensions = {QStringLiteral("db"), QStringLiteral("sqlite"), QStringLiteral("sqlite3"),
                                           QStringLiteral("db3")};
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

// Qt's connection registry is shared by the whole process, and adding a name twice replaces the
// earlier connection. The atomic counter keeps names distinct when several threads connect at
// once.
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
    // Failure and success leave the registry differently: on success the name stays registered for
    // a Connection to take over, on failure it is removed here so that the caller may use the same
    // name again.
    QString failure;
    {
        // The inner block ends the life of db before removeDatabase() runs; Qt wants no
        // QSqlDatabase copy left when a connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (!db.isValid()) {
            failure = QStringLiteral("The %1 database driver is not available").arg(driver);
        } else {
            // The database name and options take effect only when set before open().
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

ServerConfig ServerConfig::load(const QString &appFolder, const ServerChoice *choice)
{
    // Starts from the defaults in the struct; the numeric keys below pass these on as the value
    // for an empty entry.
    ServerConfig config;
    // Read once for its dozen keys.
    const QList<QPair<QString, QString>> server = readIniSection(appFolder, ClientIni, QStringLiteral("Server"));
    const auto read = [&](const QString &key, const QString &defaultValue) {
        return iniEntryValue(server, key, defaultValue);
    };
    // A choice replaces the file's value even where its own text is empty: an empty folder in the
    // choice means "aliases", not the Folder= of the file.
    const QString protocol = choice ? protocolName(choice->protocol)
                                    : read(QStringLiteral("Protocol"), QStringLiteral("Single User")).trimmed();
    if (const auto named = protocolNamed(protocol))
        config.protocol = *named == ServerChoice::Protocol::TcpIp ? Protocol::TcpIp : Protocol::SingleUser;
    else
        throw Error(QStringLiteral("Unknown protocol \"%1\" in %2 (use \"Single User\" or \"TCP/IP\")")
                        .arg(protocol, ClientIni));

    const QString folder = choice ? choice->folder : read(QStringLiteral("Folder"), QString()).trimmed();
    config.folder = absoluteIn(appFolder, folder.isEmpty() ? QStringLiteral("aliases") : folder);
    config.host = choice ? choice->host : read(QStringLiteral("Host"), QString()).trimmed();
    // An empty port, like a missing one, is the client library's; Single User has no use for it.
    if (const QString port = choice ? choice->port : read(QStringLiteral("Port"), QString()).trimmed();
        !port.isEmpty() && config.protocol == Protocol::TcpIp) {
        // The port must be a whole number from 1 to 65535. A written 0 is refused like 70000,
        // because config.port uses 0 to mean that no port was given.
        bool ok = false;
        const int portNumber = port.toInt(&ok);
        if (!ok || portNumber <= 0 || portNumber > 65535)
            throw Error(QStringLiteral("Invalid port \"%1\" in %2").arg(port, ClientIni));
        config.port = portNumber;
    }
    config.user = choice ? choice->user : read(QStringLiteral("User"), QString()).trimmed();
    // Compares in lower case and returns that form, so "Verify-Full" is stored as "verify-full".
    // The allowed lists begin with an empty entry, which lets a missing key through; mid(1) leaves
    // it out of the message.
    const auto oneOf = [&](const QString &key, const QString &text, const QStringList &allowed) {
        const QString value = text.trimmed().toLower();
        if (!allowed.contains(value))
            throw Error(QStringLiteral("Invalid %1 \"%2\" in %3 (use %4)")
                            .arg(key, text.trimmed(), ClientIni, allowed.mid(1).join(QStringLiteral(", "))));
        return value;
    };
    config.sslMode = oneOf(QStringLiteral("SSLMode"),
                           choice ? choice->sslMode : read(QStringLiteral("SSLMode"), QString()), sslModes());
    // Read from the file even when there is a choice, as are all the settings from here on.
    config.channelBinding =
        oneOf(QStringLiteral("ChannelBinding"), read(QStringLiteral("ChannelBinding"), QString()), channelBindings());
    config.database = read(QStringLiteral("Database"), QString()).trimmed();
    // Each limit is refused here with its range, rather than later in a library's or server's
    // words (a keepalive past the kernel's limit, a timeout past what fits in milliseconds).
    const auto number = [&](const QString &key, int defaultValue, int minimum, int maximum, const QString &unit) {
        // An empty entry takes the default without a range check. Otherwise the text must be a
        // whole number within the limits, both ends included.
        const QString text = read(key, QString()).trimmed();
        if (text.isEmpty())
            return defaultValue;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < minimum || value > maximum)
            throw Error(QStringLiteral("Invalid %1 \"%2\" in %3 (%4 from %5 to %6)")
                            .arg(key, text, ClientIni, unit)
                            .arg(minimum)
                            .arg(maximum));
        return value;
    };
    const QString seconds = QStringLiteral("seconds");
    // A timeout is sent in milliseconds as a 32-bit number.
    constexpr int MaxTimeoutSeconds = 2147483;
    // Linux refuses longer keepalive times and more probes.
    constexpr int MaxKeepaliveSeconds = 32767;
    constexpr int MaxKeepaliveProbes = 127;
    // The largest timeout, 2147483 seconds, is 2147483000 ms and fits below the 32-bit limit of
    // 2147483647; one second more would be 2147484000 and overflow. The minimum of 1 means waiting
    // for a log-on cannot be switched off, unlike the statement timeout, where 0 means none.
    config.connectTimeoutSeconds =
        number(QStringLiteral("ConnectTimeout"), config.connectTimeoutSeconds, 1, MaxTimeoutSeconds, seconds);
    config.statementTimeoutSeconds = number(QStringLiteral("StatementTimeout"), 0, 0, MaxTimeoutSeconds, seconds);
    config.keepalivesIdle =
        number(QStringLiteral("KeepalivesIdle"), config.keepalivesIdle, 1, MaxKeepaliveSeconds, seconds);
    config.keepalivesInterval =
        number(QStringLiteral("KeepalivesInterval"), config.keepalivesInterval, 1, MaxKeepaliveSeconds, seconds);
    config.keepalivesCount = number(QStringLiteral("KeepalivesCount"), config.keepalivesCount, 1, MaxKeepaliveProbes,
                                    QStringLiteral("probes"));
    // A terabyte of rows held in memory is past any machine this runs on.
    config.resultMemoryMB =
        number(QStringLiteral("ResultMemoryMB"), config.resultMemoryMB, 0, 1 << 20, QStringLiteral("megabytes"));

    // Entries without a path are skipped. Relative paths start at appFolder, not at the alias
    // folder.
    for (const auto &[name, path] : readIniSection(appFolder, ClientIni, QStringLiteral("Aliases")))
        if (!path.trimmed().isEmpty())
            config.extraAliases.append({name, absoluteIn(appFolder, path.trimmed())});
    return config;
}

// ---------------------------------------------------------------------------------------------

Connection::Connection(const QString &connectionName, Engine engine) : m_name(connectionName), m_engine(engine)
{
    // The handles are looked up once, on the thread that opened the connection.
    const QVariant handle = QSqlDatabase::database(m_name, false).driver()->handle();
    // Passing false to database() above keeps it from opening the connection, so it must already
    // be open. The variant holds a pointer to the library's handle, hence the double dereference,
    // and the type name is checked first because a cast from any other type would read garbage.
    // Without a match the pointer stays null.
    if (engine == Engine::Sqlite && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    if (engine == Engine::Postgres && handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0)
        m_pg = *static_cast<pg_conn *const *>(handle.constData());
}

// Takes the name away from other, which makes its close() return early; otherwise its destructor
// would unregister the connection that now lives here.
Connection::Connection(Connection &&other) noexcept
    : m_name(std::exchange(other.m_name, QString())),
      m_engine(other.m_engine),
      m_sqlite(std::exchange(other.m_sqlite, nullptr)),
      m_pg(std::exchange(other.m_pg, nullptr))
{}

Connection &Connection::operator=(Connection &&other) noexcept
{
    // Moving an object onto itself would close the connection and then copy back an empty name.
    // For any other source, the connection held so far must be closed before its name is
    // overwritten.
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

QString Connection::databaseName() const
{
    if (m_sqlite) {
        // "main" is the file the connection was opened on, as opposed to attached ones. The text
        // belongs to SQLite, so it is copied into a QString.
        const char *file = sqlite3_db_filename(m_sqlite, "main");
        return file ? QString::fromUtf8(file) : QString();
    }
    return m_pg ? QString::fromUtf8(PQdb(m_pg)) : QString();
}

void Connection::close()
{
    // Both handles belong to Qt's driver, which frees them in db.close(); they are cleared first
    // so that nobody gets a dangling pointer from this object.
    m_sqlite = nullptr;
    m_pg = nullptr;
    if (m_name.isEmpty())
        return;
    {
        // As in openRegistered(), db must go out of scope before the name is removed. Clearing the
        // name afterwards makes a second close(), such as the destructor's, do nothing.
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

// Kept credentials outlive a reload; only forgetCredentials() drops them.
void Server::reloadConfig()
{
    const QMutexLocker lock(&m_mutex);
    // A file that no longer loads must not leave the previous server in use.
    m_config.reset();
    // If this throws, m_config stays empty and the next config() call tries the file again.
    m_config = ServerConfig::load(appFolder());
}

Engine configuredEngine()
{
    try {
        return Server::instance().engine();
    } catch (const Error &) {
        return Engine::Sqlite;
    }
}

// Returns a copy, so a caller can go on using it without the lock while another thread reloads.
// Throws the Error of load() if the file has not been loaded and does not read.
ServerConfig Server::config()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_config)
        m_config = ServerConfig::load(appFolder());
    return *m_config;
}

void Server::setLogOnHandler(LogOnHandler handler)
{
    const QMutexLocker lock(&m_mutex);
    m_logOn = std::move(handler);
}

// The next PostgreSQL connection then starts again from the configured user with an empty
// password.
void Server::forgetCredentials()
{
    const QMutexLocker lock(&m_mutex);
    m_credentials.reset();
}

std::optional<Credentials> Server::askLogOn(const LogOnRequest &request)
{
    // The handler is copied under the lock and called without it: the mutex is not recursive, so a
    // handler calling back into Server would deadlock.
    LogOnHandler handler;
    {
        const QMutexLocker lock(&m_mutex);
        handler = m_logOn;
    }
    // Without a handler the log-on counts as cancelled.
    if (!handler)
        return std::nullopt;
    QCoreApplication *app = QCoreApplication::instance();
    // On the main thread the handler must run directly; a queued call could not start while this
    // same thread waited for it.
    if (!app || QThread::currentThread() == app->thread())
        return handler(request);

    // The dialog belongs to the main thread; this thread waits for its answer, never the other way
    // round.
    struct Answer {
        QMutex mutex;
        QWaitCondition ready;
        bool answered = false;
        bool abandoned = false;
        std::optional<Credentials> credentials;
    };
    // Shared with the queued call, since this function may give up and return before that call has
    // run.
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, handler, request] {
            {
                // The lock is released again before the handler runs, so that the waiting thread
                // can wake up and notice an interruption while the dialog is open.
                const QMutexLocker lock(&answer->mutex);
                if (answer->abandoned)
                    return;
            }
            std::optional<Credentials> given = handler(request);
            const QMutexLocker lock(&answer->mutex);
            answer->credentials = std::move(given);
            answer->answered = true;
            answer->ready.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&answer->mutex);
    // The flag is tested under the mutex, so an answer given before the wait begins is not missed.
    while (!answer->answered) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            // A dialog not yet shown is then skipped; one already open stays, and its answer is
            // dropped.
            answer->abandoned = true;
            return std::nullopt;
        }
        // An interruption request does not signal the condition, so the wait ends after 50 ms at
        // most to look for one.
        answer->ready.wait(&answer->mutex, 50);
    }
    return std::move(answer->credentials);
}

void Server::useCredentials(const Credentials &credentials)
{
    const QMutexLocker lock(&m_mutex);
    m_credentials = credentials;
}

QStringList Server::listAliases() { return listAliases(config(), nullptr); }

QStringList Server::probeAliases(const ServerConfig &cfg, std::optional<Credentials> &credentials)
{
    // The caller's optional takes the place of m_credentials, so trying out another server leaves
    // the kept log-on alone.
    return listAliases(cfg, &credentials);
}

QStringList Server::listAliases(const ServerConfig &cfg, std::optional<Credentials> *credentials)
{
    QStringList names;
    if (cfg.engine() == Engine::Sqlite) {
        // completeBaseName() cuts only the last suffix: "sales.2024.db" is listed as "sales.2024".
        // A missing folder throws here, even when there are extra aliases.
        for (const QFileInfo &info : aliasFiles(cfg.folder))
            names.append(info.completeBaseName());
        for (const auto &alias : cfg.extraAliases)
            names.append(alias.first);
        return names;
    }

    // Hardened servers revoke CONNECT on "postgres"; any database that lets the user in can list
    // them all. Only a refusal naming the database moves on to the next one.
    QStringList databases;
    // The configured database goes first and duplicates are dropped: Database=postgres leaves
    // "postgres" and "template1" to try.
    for (const QString &database : {cfg.database, QStringLiteral("postgres"), QStringLiteral("template1")})
        if (!database.isEmpty() && !databases.contains(database))
            databases.append(database);
    std::optional<Connection> connection;
    QString firstFailure;
    for (const QString &database : std::as_const(databases)) {
        QString failure;
        // A cancelled log-on throws out of openPostgres(), so the user is not asked again for each
        // remaining database.
        connection = openPostgres(cfg, credentials, database, &failure);
        if (connection)
            break;
        // A failure without the quoted name, such as an unreachable host, would meet the next
        // database as well, so it ends the search.
        if (!failure.contains(u'"' + database + u'"'))
            throw Error(failure);
        // The first refusal is the one reported, as it concerns the preferred database.
        if (firstFailure.isEmpty())
            firstFailure = failure;
    }
    if (!connection)
        throw Error(
            firstFailure
            + QStringLiteral("\n(Database= in %1 may name a database this user may connect to.)").arg(ClientIni));
    // Templates are left out, as are databases that accept no connections. The "C" collation sorts
    // by bytes, like the sort in aliasFiles().
    const PgResult result = pgExec(connection->pgHandle(),
                                   "SELECT datname FROM pg_catalog.pg_database "
                                   "WHERE datallowconn AND NOT datistemplate "
                                   "ORDER BY datname COLLATE \"C\"",
                                   {});
    for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
        names.append(pgText(result.get(), r, 0));
    return names;
}

std::optional<QPair<QString, QString>> Server::sqliteAlias(const QString &alias)
{
    const ServerConfig cfg = config();
    // A missing folder only matters when no [Aliases] entry names the alias.
    if (QDir(cfg.folder).exists()) {
        // Files in the folder win over [Aliases] entries, and among files the sort order decides:
        // with "Sales.db" and "sales.sqlite", the alias "SALES" finds "Sales.db".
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
    // PostgreSQL can hold both "Sales" and "sales", so an exact match is looked for before the
    // first one that differs only in case.
    if (names.contains(alias))
        return alias;
    for (const QString &name : names)
        if (sameAlias(name, alias))
            return name;
    return std::nullopt;
}

// An empty result from open() comes with its reason in notOffered, which becomes the Error here;
// other failures have already been thrown.
Connection Server::connect(const QString &alias, int busyTimeoutMs)
{
    QString notOffered;
    std::optional<Connection> connection = open(alias, busyTimeoutMs, &notOffered);
    if (!connection)
        throw Error(notOffered);
    return std::move(*connection);
}

// Only an alias that is not offered gives an empty result. A refused log-on, an unreachable server
// or a missing SQLite file still throws.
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
        // The alias is known at this point, so a file that has gone missing is an Error and not an
        // alias that is not offered.
        return openSqlite(entry->second, busyTimeoutMs);
    }

    // Database names are case-sensitive, alias names are not. The name as given is tried first, so
    // that the usual connection costs no listing of the server's databases.
    QString failure;
    // For the alias "SALES" on a server holding "sales", this attempt fails with a message quoting
    // "SALES", resolveAlias() finds "sales", and the second attempt below uses that spelling.
    if (std::optional<Connection> connection = openPostgres(config(), nullptr, alias, &failure))
        return connection;
    // The server names a database it does not know in quotes; any other failure stands.
    if (!failure.contains(u'"' + alias + u'"'))
        throw Error(failure);
    std::optional<QString> spelled;
    try {
        spelled = resolveAlias(alias);
    } catch (const Error &) {
        // The listing is only a help in finding the spelling; if it fails, the message of the
        // actual connection attempt is the useful one.
        throw Error(failure);
    }
    if (!spelled) {
        *notOffered = failure;
        return std::nullopt;
    }
    // The server lists exactly this name yet refused it, so the refusal is a real error, and
    // trying the same name again would gain nothing.
    if (*spelled == alias)
        throw Error(failure);
    if (std::optional<Connection> connection = openPostgres(config(), nullptr, *spelled, &failure))
        return connection;
    throw Error(failure);
}

Connection Server::openSqlite(const QString &path, int busyTimeoutMs)
{
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Database file not found: %1").arg(QDir::toNativeSeparators(path)));
    const QString name = nextConnectionName();
    // mode=rw: opening never creates a database, even if the file vanished a moment ago.
    const QString uri =
        QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + QStringLiteral("?mode=rw");
    const auto failure = openRegistered(
        name,
        [&](QSqlDatabase &db) {
            // The path in the URI is percent-encoded except for its slashes. A file named "a?b.db"
            // becomes "a%3Fb.db", so its question mark cannot start the URI's parameters.
            db.setDatabaseName(uri);
            // Without QSQLITE_OPEN_URI the whole "file:" text would be taken as a plain file name.
            // A negative timeout counts as 0, which means no waiting for a lock.
            db.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyTimeoutMs)));
        },
        QStringLiteral("QSQLITE"));
    if (failure)
        throw Error(*failure + QStringLiteral(" (") + QDir::toNativeSeparators(path) + u')');
    return Connection(name, Engine::Sqlite);
}

std::optional<Connection> Server::openPostgres(const ServerConfig &cfg, std::optional<Credentials> *known,
                                               const QString &database, QString *failure)
{
    // One name serves all the attempts, because openRegistered() removes it again after a failure.
    const QString name = nextConnectionName();
    const auto attempt = [&](const Credentials &credentials) -> std::optional<QString> {
        const PgOptions options = pgOptions(cfg, database, credentials);
        // The driver's own set-up statements would wait for ever on a server that falls silent
        // after the log-on; our look ends in an error after the timeout instead.
        if (std::optional<QString> failure = pgAnswersAfterLogOn(options, pgTimeoutSeconds(cfg)))
            return failure;
        return openRegistered(
            name, [&](QSqlDatabase &db) { applyPgOptions(db, options); }, QStringLiteral("QPSQL"));
    };

    // The first attempt goes ahead without asking: the server may want no password, or ~/.pgpass
    // may supply it. Kept credentials, the caller's or the server's own, replace the configured
    // user when there are any.
    Credentials credentials;
    if (known) {
        credentials = known->value_or(Credentials{cfg.user, QString()});
    } else {
        const QMutexLocker lock(&m_mutex);
        credentials = m_credentials.value_or(Credentials{cfg.user, QString()});
    }
    std::optional<QString> error = attempt(credentials);
    QString prompt;
    // Ends on success, on a failure that is not about the password, or by the throw when the user
    // cancels.
    while (error && wantsPassword(*error)) {
        // A port of 0 is passed on as empty text, since it stands for the library's choice and not
        // for a number to show.
        const PgTarget target =
            effectiveTarget(cfg.host, cfg.port > 0 ? QString::number(cfg.port) : QString(), credentials.user);
        // A password the server turned down (typed, kept or from ~/.pgpass) is said to be wrong.
        if (prompt.isEmpty() && !error->contains(QLatin1String("password authentication failed")))
            prompt = asksForPassword(target);
        else
            prompt = refusedPassword(target);
        const std::optional<Credentials> answer = askLogOn(LogOnRequest{target.user, prompt, logOnDetails(*error)});
        // Thrown and not put in *failure, because callers may answer a returned failure by trying
        // another database, which could bring the prompt straight back.
        if (!answer)
            throw Error(*error);
        credentials = *answer;
        error = attempt(credentials);
        // The server checks the password before it looks for the database.
        if (!error || !wantsPassword(*error)) {
            // Credentials are kept once the password is no longer the complaint, even if the
            // database was refused. That way listAliases() can try its next database without
            // another prompt.
            if (known) {
                *known = credentials;
            } else {
                const QMutexLocker lock(&m_mutex);
                m_credentials = credentials;
            }
        }
    }
    if (error) {
        *failure = *error;
        return std::nullopt;
    }
    return Connection(name, Engine::Postgres);
}

} // namespace talvane
