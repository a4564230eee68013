#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>

namespace testenv {

enum class Engine { Sqlite, Postgres };
QString engineName(Engine engine); // "sqlite" / "pg"

// The throwaway PostgreSQL cluster that scripts/pg-server.sh started (TALVANE_TEST_PG* variables).
bool pgAvailable();
QString pgHost();
int pgPort();
QString pgSuperUser();
// The role that must log on with a password, and its password.
QString pgPasswordRole();
QString pgPasswordRolePassword();

// A program folder of its own with a Client.ini for one engine: Param.ini, Client.ini and the
// SQLite aliases live there. Creating it points the program (appFolder, Server) at it.
class TestServer {
public:
    explicit TestServer(Engine engine, const QString &pgUser = {});
    ~TestServer(); // drops the PostgreSQL databases it created
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    Engine engine() const { return m_engine; }
    QString appFolder() const;   // with a closing '/'
    QString aliasFolder() const; // Single User folder

    // A new alias: a SQLite file in the alias folder or a PostgreSQL database, with the statements
    // run in it. PostgreSQL names get a prefix unique to this process; the alias name to use is
    // returned.
    QString createAlias(const QString &baseName, const QStringList &statements = {});
    // Runs statements in an alias as the administrator, outside the program's client.
    void exec(const QString &alias, const QStringList &statements);
    // The first value of one query's first row, read the same way (another connection).
    QVariant value(const QString &alias, const QString &sql);
    // Runs one statement from another connection that waits at most lockWaitMs for a lock (SQLite's
    // busy timeout, PostgreSQL's lock_timeout); the error message, empty when it succeeded.
    QString tryExec(const QString &alias, const QString &sql, int lockWaitMs);
    // Rewrites Client.ini with extra lines and reloads the server configuration.
    void writeClientIni(const QString &content);
    // Client.ini as the constructor wrote it, with more lines of [Server] after it.
    void addServerKeys(const QString &lines);

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_baseIni;
    QStringList m_pgDatabases;
};

// The message of the talvane::Error fn throws ("(empty message)" for an empty one); empty when
// it throws nothing.
QString errorOf(const std::function<void()> &fn);

// Rows of a data-driven test for both engines: adds column "engine" (testenv::Engine).
void addEngineColumn();
void addEngineRows(const char *prefix = "");
// Skips the current test function when the engine is PostgreSQL and no cluster is running.
#define TESTENV_REQUIRE(engine)                                                \
    do {                                                                       \
        if ((engine) == testenv::Engine::Postgres && !testenv::pgAvailable())  \
            QSKIP("no PostgreSQL test cluster (run through scripts/test.sh)"); \
    } while (0)

} // namespace testenv

Q_DECLARE_METATYPE(testenv::Engine)
