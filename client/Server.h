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

// The client's own configuration, read from Client.ini beside the executable:
//   [Server] Protocol=Single User|TCP/IP, Folder=, Host=, Port=, User=,
//            ConnectTimeout= (seconds, PostgreSQL), StatementTimeout= (seconds, runs; empty: none)
//   [Aliases] Name=path   (Single User only; adds files outside the folder)
struct ServerConfig {
    enum class Protocol { SingleUser, TcpIp };
    Protocol protocol = Protocol::SingleUser;
    QString folder;                            // absolute path of the alias folder
    QList<QPair<QString, QString>> extraAliases; // name, absolute file path, in file order
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString user;
    int connectTimeoutSeconds = 10;            // a server that accepts and never answers
    int statementTimeoutSeconds = 0;           // 0: statements run as long as they take

    // No Client.ini: Single User over "aliases" beside the executable.
    // Throws Error for a protocol it does not know.
    static ServerConfig load(const QString &appFolder);
    Engine engine() const { return protocol == Protocol::TcpIp ? Engine::Postgres : Engine::Sqlite; }
};

// Asked when the server wants a password. Gets the proposed user name and the server's message;
// an empty optional means the user cancelled.
using LogOnHandler = std::function<std::optional<Credentials>(const QString &user, const QString &message)>;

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
    sqlite3 *sqliteHandle() const { return m_sqlite; }   // null unless Sqlite
    pg_conn *pgHandle() const { return m_pg; }           // null unless Postgres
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
class Server {
public:
    static Server &instance();

    // Reads Client.ini from AppFolder() again.
    void reloadConfig();
    ServerConfig config();
    Engine engine() { return config().engine(); }

    // Called on the main thread. A connection made on another thread waits for the answer there;
    // when that thread is asked to stop (QThread::requestInterruption) it stops waiting and the
    // log-on counts as cancelled.
    void setLogOnHandler(LogOnHandler handler);
    void forgetCredentials();

    // The server's alias names in its own order (not de-duplicated). Throws Error.
    QStringList listAliases();

    // The name to connect to the alias with: the configured alias (Single User) or the server's
    // database (TCP/IP) that matches it without regard to case, its own spelling first. None when
    // the server offers no such alias. Throws Error when the server cannot be asked.
    std::optional<QString> resolveAlias(const QString &alias);

    // A new connection of its own to the alias, for the calling thread. A missing SQLite file or an
    // unknown database is an error, never a new empty database. Asks for a log-on through the
    // handler when the server wants a password. busyTimeoutMs: how long SQLite waits for a lock;
    // PostgreSQL connects within ConnectTimeout. Throws Error with the driver's message.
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
    // Asks for a log-on when the server wants one. None on failure, with the server's message in
    // *failure.
    std::optional<Connection> openPostgres(const QString &database, QString *failure);
    std::optional<Credentials> askLogOn(const QString &user, const QString &message);

    QMutex m_mutex;   // guards the members below
    std::optional<ServerConfig> m_config;
    LogOnHandler m_logOn;
    std::optional<Credentials> m_credentials;
};

} // namespace talvane
