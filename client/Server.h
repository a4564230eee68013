#pragma once
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "client/Engine.h"
#include "common/Credentials.h"

struct sqlite3;
struct pg_conn;

namespace talvane {

struct ServerChoice;

// The client's own configuration, read from Client.ini in the settings folder:
//   [Server] Protocol=Single User|TCP/IP, Folder=, Host=, Port=, User=, SSLMode=, ChannelBinding=,
//            Database=, ConnectTimeout= (seconds, PostgreSQL: for the log-on, and again for the
//            answer to a first statement), StatementTimeout= (seconds, runs;
//            empty: none), KeepalivesIdle=, KeepalivesInterval= (seconds), KeepalivesCount=
//            (PostgreSQL's TCP keepalives), ResultMemoryMB= (how much of a result is read ahead;
//            0: rows come only as the grid asks for them)
//   [Aliases] Name=path   (Single User only; adds files outside the folder)
// What is left empty goes to the PostgreSQL client library's own defaults, as in psql: PGHOST,
// PGPORT, PGUSER, PGSSLMODE, PGCHANNELBINDING, a service named by PGSERVICE, ~/.pgpass.
struct ServerConfig {
    enum class Protocol { SingleUser, TcpIp };
    Protocol protocol = Protocol::SingleUser;
    QString folder;                              // absolute path of the alias folder
    QList<QPair<QString, QString>> extraAliases; // name, absolute file path, in file order
    QString host;                                // empty: the library's (the local socket)
    int port = 0;                                // 0: the library's (5432)
    QString user;                                // empty: the library's (the login name)
    QString sslMode;                             // empty, or one of sslModes()
    QString channelBinding;                      // empty, disable, prefer or require
    QString database;                            // lists the aliases when it accepts the connection
    int connectTimeoutSeconds = 10;              // a server that accepts, or logs on, and never answers
    int statementTimeoutSeconds = 0;             // 0: statements run as long as they take
    int keepalivesIdle = 30;
    int keepalivesInterval = 10;
    int keepalivesCount = 3;
    // A result is read to its end in the background, so that its statement ends and lets go of
    // its locks, until its rows hold this much; a larger one keeps its statement open.
    int resultMemoryMB = 1024;

    // No Client.ini: Single User over "aliases" beside the executable. With a choice, its keys
    // stand in for those of the file (what the "Server Selection" dialog shows). Throws Error for a
    // protocol, port, SSL mode or channel binding it does not know: a misspelt "verify-full" must
    // not quietly connect without the check.
    static ServerConfig load(const QString &appFolder, const ServerChoice *choice = nullptr);
    Engine engine() const { return protocol == Protocol::TcpIp ? Engine::Postgres : Engine::Sqlite; }
};

// Asked when the server wants a password: the proposed user name, a sentence saying which server
// asks (or that it refused the password given) and the server's own words; an empty optional
// means the user cancelled.
using LogOnHandler = std::function<std::optional<Credentials>(const LogOnRequest &request)>;

// One open database connection, closed and unregistered when the object goes away. It belongs to
// the thread that opened it: only that thread may use or close it.
class Connection {
public:
    Connection() = default;
    Connection(const QString &connectionName, Engine engine);
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    bool isValid() const { return !m_name.isEmpty(); }
    Engine engine() const { return m_engine; }
    sqlite3 *sqliteHandle() const { return m_sqlite; } // null unless Sqlite
    pg_conn *pgHandle() const { return m_pg; }         // null unless Postgres
    // What the connection reached: the SQLite file's absolute path, or the PostgreSQL database's
    // name as the server spells it.
    QString databaseName() const;
    void close();

private:
    QString m_name;
    Engine m_engine = Engine::Sqlite;
    sqlite3 *m_sqlite = nullptr;
    pg_conn *m_pg = nullptr;
};

// Process-wide access to the configured server. Credentials given at log-on live here, in memory
// only, for the life of the process; they are never written, logged or shown. Any thread may
// connect; the log-on handler always runs on the application's main thread.
// The engine of the configured server, for reading SQL text the way it will: SQLite when
// Client.ini does not read (nothing can run then anyway).
Engine configuredEngine();

class Server {
public:
    static Server &instance();

    // Reads Client.ini from appFolder() again.
    void reloadConfig();
    ServerConfig config();
    Engine engine() { return config().engine(); }

    // Called on the main thread. A connection made on another thread waits for the answer there;
    // when that thread is asked to stop (QThread::requestInterruption) it stops waiting and the
    // log-on counts as cancelled.
    void setLogOnHandler(LogOnHandler handler);
    void forgetCredentials();
    // A log-on the user gave while trying the configured server out (see probeAliases).
    void useCredentials(const Credentials &credentials);

    // The server's alias names in its own order (not de-duplicated). A server lists them through
    // the first of Database=, "postgres" and "template1" that lets the user in. Throws Error.
    QStringList listAliases();

    // The same for a configuration that is not (yet) the configured one, with a log-on of its own:
    // credentials starts empty or with an earlier answer, and keeps what the user gives meanwhile.
    QStringList probeAliases(const ServerConfig &config, std::optional<Credentials> &credentials);

    // The name to connect to the alias with: the configured alias (Single User) or the server's
    // database (TCP/IP) that matches it without regard to case, its own spelling first. None when
    // the server offers no such alias. Throws Error when the server cannot be asked.
    std::optional<QString> resolveAlias(const QString &alias);

    // A new connection of its own to the alias, for the calling thread. A missing SQLite file or an
    // unknown database is an error, never a new empty database. Asks for a log-on through the
    // handler when the server wants a password. busyTimeoutMs: how long SQLite waits for a lock;
    // PostgreSQL logs on within ConnectTimeout and then answers within ConnectTimeout, or the
    // connection fails. Throws Error with the driver's message.
    Connection connect(const QString &alias, int busyTimeoutMs = 10000);

    // Like connect(), but an alias the server does not offer gives none instead of an error.
    std::optional<Connection> connectIfOffered(const QString &alias, int busyTimeoutMs = 10000);

private:
    Server() = default;
    // An alias name with its file: the first whose name matches without regard to case.
    std::optional<QPair<QString, QString>> sqliteAlias(const QString &alias);
    // None when the server does not offer the alias, with the message in *notOffered.
    std::optional<Connection> open(const QString &alias, int busyTimeoutMs, QString *notOffered);
    Connection openSqlite(const QString &path, int busyTimeoutMs);
    QStringList listAliases(const ServerConfig &cfg, std::optional<Credentials> *credentials);
    // Asks for a log-on when the server wants one, again after a refused password until the user
    // cancels. credentials: the log-on to use and keep; null: the server's own. None on failure,
    // with the server's message in *failure.
    std::optional<Connection> openPostgres(const ServerConfig &cfg, std::optional<Credentials> *credentials,
                                           const QString &database, QString *failure);
    std::optional<Credentials> askLogOn(const LogOnRequest &request);

    QMutex m_mutex; // guards the members below
    std::optional<ServerConfig> m_config;
    LogOnHandler m_logOn;
    std::optional<Credentials> m_credentials;
};

} // namespace talvane
