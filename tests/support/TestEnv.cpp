/*
 * Sets up the world a test runs in: a temporary application folder with its Client.ini, and
 * databases made through Qt SQL connections apart from the program's own. A TestServer writes the
 * configuration and has the program reload it, after which aliases are created as files for SQLite
 * or as databases for PostgreSQL. The helpers pick the driver and the target by engine, so the
 * same test can run on both. A failure in this preparation ends the process with qFatal; only
 * tryExec() hands a statement's error back.
 */
#include "support/TestEnv.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include "client/Server.h"
#include "common/Error.h"
#include "common/Settings.h"

namespace testenv {

QString engineName(Engine engine) { return engine == Engine::Sqlite ? "sqlite" : "pg"; }

// Tells only that a port is configured, not that a server answers there. The values are read anew
// on each call, so a change of the environment takes effect at once.
bool pgAvailable() { return qEnvironmentVariableIsSet("TALVANE_TEST_PGPORT"); }
QString pgHost() { return qEnvironmentVariable("TALVANE_TEST_PGHOST", "127.0.0.1"); }
int pgPort() { return qEnvironmentVariableIntValue("TALVANE_TEST_PGPORT"); }
QString pgSuperUser() { return qEnvironmentVariable("TALVANE_TEST_PGUSER", "postgres"); }
QString pgPasswordRole() { return QStringLiteral("talvane_pw"); }
QString pgPasswordRolePassword() { return QStringLiteral("Secret-Pw-4711"); }

namespace {

// Runs statements on a database through an administrator connection of its own; the first value
// of the last one's first row comes back.
QVariant runAdmin(Engine engine, const QString &target, const QStringList &statements)
{
    QVariant first;
    // A fresh name for each call, because Qt replaces an existing connection when a name is added
    // again.
    const QString name = "testenv-admin-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The block ends the life of the database handle and the queries before removeDatabase()
        // below, which Qt requires; otherwise it warns that the connection is still in use.
        QSqlDatabase db = engine == Engine::Sqlite ? QSqlDatabase::addDatabase("QSQLITE", name)
                                                   : QSqlDatabase::addDatabase("QPSQL", name);
        if (engine == Engine::Sqlite) {
            db.setDatabaseName(target);
        } else {
            db.setHostName(pgHost());
            db.setPort(pgPort());
            db.setUserName(pgSuperUser());
            db.setDatabaseName(target);
        }
        if (!db.open())
            qFatal("testenv: cannot open %s: %s", qPrintable(target), qPrintable(db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                qFatal("testenv: %s\n-> %s", qPrintable(sql), qPrintable(q.lastError().text()));
            // Overwritten by each statement, so only the last one counts. For an INSERT followed
            // by SELECT count(*) the count comes back; a last statement without rows gives an
            // invalid QVariant.
            first = q.next() ? q.value(0) : QVariant();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return first;
}

QString quoteIdent(const QString &name)
{
    QString q = name;
    // A quote inside the name is doubled: a"b becomes "a""b".
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

} // namespace

TestServer::TestServer(Engine engine, const QString &pgUser) : m_engine(engine)
{
    QDir(m_dir.path()).mkpath("aliases");
    if (engine == Engine::Sqlite) {
        m_baseIni = "[Server]\r\nProtocol=Single User\r\nFolder=aliases\r\n";
    } else {
        const QString user = pgUser.isEmpty() ? pgSuperUser() : pgUser;
        m_baseIni = QString("[Server]\r\nProtocol=TCP/IP\r\nHost=%1\r\nPort=%2\r\nUser=%3\r\n")
                        .arg(pgHost())
                        .arg(pgPort())
                        .arg(user);
    }
    writeClientIni(m_baseIni);
}

TestServer::~TestServer()
{
    // The Server object is shared by the whole process, so credentials would otherwise carry over
    // into the next test.
    talvane::Server::instance().forgetCredentials();
    if (m_engine == Engine::Postgres && !m_pgDatabases.isEmpty()) {
        QStringList drops;
        // FORCE ends connections still open to the database, which would make the drop fail. The
        // drops run from the postgres database, since a database cannot be dropped by a connection
        // to itself.
        for (const QString &db : m_pgDatabases)
            drops << "DROP DATABASE IF EXISTS " + quoteIdent(db) + " WITH (FORCE)";
        runAdmin(Engine::Postgres, "postgres", drops);
    }
}

QString TestServer::appFolder() const { return m_dir.path() + '/'; }
QString TestServer::aliasFolder() const { return m_dir.path() + "/aliases"; }

void TestServer::writeClientIni(const QString &content)
{
    QFile f(m_dir.path() + "/Client.ini");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("testenv: cannot write Client.ini");
    f.write(content.toUtf8());
    f.close();
    // The file is closed and the folder set before the reload, so that the reload finds the
    // complete new content.
    talvane::setAppFolderForTesting(appFolder());
    talvane::Server::instance().reloadConfig();
}

// Starts from the base text each time, so a second call replaces the lines of the first and does
// not add to them. The lines land in the [Server] section, which the base text leaves open at its
// end.
void TestServer::addServerKeys(const QString &lines) { writeClientIni(m_baseIni + lines); }

QString TestServer::createAlias(const QString &baseName, const QStringList &statements)
{
    if (m_engine == Engine::Sqlite) {
        const QString path = aliasFolder() + '/' + baseName + ".db";
        QFile::remove(path);
        // SQLite writes nothing to a new file until something changes it. Setting user_version
        // makes it a real database even without statements.
        runAdmin(Engine::Sqlite, path, statements.isEmpty() ? QStringList{"PRAGMA user_version=1"} : statements);
        return baseName;
    }
    static int counter = 0;
    // Process 812 creating "orders" first gets "t812_1_orders". The process id keeps parallel test
    // programs apart, the counter repeated names within one. Callers must go on with the returned
    // name, which on PostgreSQL is not baseName.
    const QString name = QString("t%1_%2_%3").arg(QCoreApplication::applicationPid()).arg(++counter).arg(baseName);
    runAdmin(Engine::Postgres, "postgres", {"CREATE DATABASE " + quoteIdent(name)});
    m_pgDatabases << name;
    if (!statements.isEmpty())
        runAdmin(Engine::Postgres, name, statements);
    return name;
}

void TestServer::exec(const QString &alias, const QStringList &statements)
{
    if (m_engine == Engine::Sqlite)
        runAdmin(Engine::Sqlite, aliasFolder() + '/' + alias + ".db", statements);
    else
        runAdmin(Engine::Postgres, alias, statements);
}

QVariant TestServer::value(const QString &alias, const QString &sql)
{
    if (m_engine == Engine::Sqlite)
        return runAdmin(Engine::Sqlite, aliasFolder() + '/' + alias + ".db", {sql});
    return runAdmin(Engine::Postgres, alias, {sql});
}

QString TestServer::tryExec(const QString &alias, const QString &sql, int lockWaitMs)
{
    QString error;
    const QString name = "testenv-try-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = m_engine == Engine::Sqlite ? QSqlDatabase::addDatabase("QSQLITE", name)
                                                     : QSqlDatabase::addDatabase("QPSQL", name);
        if (m_engine == Engine::Sqlite) {
            db.setDatabaseName(aliasFolder() + '/' + alias + ".db");
            // Both engines get the wait in milliseconds: SQLite as an option set before opening,
            // PostgreSQL by a SET on the open connection. Zero differs: SQLite gives up at once,
            // while PostgreSQL then waits without a limit.
            db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(lockWaitMs));
        } else {
            db.setHostName(pgHost());
            db.setPort(pgPort());
            db.setUserName(pgSuperUser());
            db.setDatabaseName(alias);
        }
        if (!db.open())
            qFatal("testenv: cannot open %s: %s", qPrintable(alias), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (m_engine == Engine::Postgres && !q.exec(QString("SET lock_timeout = %1").arg(lockWaitMs)))
            qFatal("testenv: %s", qPrintable(q.lastError().text()));
        if (!q.exec(sql))
            error = q.lastError().text();
        // Ends the statement before the connection is closed, so a SELECT with unread rows holds
        // nothing open.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const talvane::Error &e) {
        // An empty result means that nothing was thrown, so an error without a text gets one.
        // Exceptions of other types pass through to the caller.
        return e.message().isEmpty() ? QStringLiteral("(empty message)") : e.message();
    }
    return {};
}

void addEngineColumn() { QTest::addColumn<Engine>("engine"); }

// The column must be added first, by addEngineColumn(). A prefix "open-" gives the rows
// "open-sqlite" and "open-pg".
void addEngineRows(const char *prefix)
{
    QTest::newRow(qPrintable(QString(prefix) + "sqlite")) << Engine::Sqlite;
    QTest::newRow(qPrintable(QString(prefix) + "pg")) << Engine::Postgres;
}

} // namespace testenv
