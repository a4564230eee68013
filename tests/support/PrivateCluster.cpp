/*
 * Runs a PostgreSQL cluster for one test by driving bash, pg_ctl and libpq with blocking calls.
 * The constructor has the script start a cluster in a temporary folder, reads the port from the
 * env file found there, and only then points the environment variables at it. Stopping, starting
 * and restarting go through pg_ctl on the same data folder and port, so the variables stay right
 * across them. Failed programs and failed statements leave their text in m_error.
 */
#include "support/PrivateCluster.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <libpq-fe.h>
#include <unistd.h>

namespace testenv {

namespace {

const QString PgBin = QStringLiteral("/usr/lib/postgresql/15/bin");

QString scriptPath()
{
    // This file lives in tests/support; the script in scripts/ of the same tree.
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                           + QStringLiteral("/../../scripts/pg-server.sh"));
}

// The PostgreSQL server refuses to run as root, so pgCtl() has to change user in that case.
bool asRoot() { return ::geteuid() == 0; }

} // namespace

bool PrivateCluster::available()
{
    return QFileInfo(PgBin + QStringLiteral("/initdb")).isExecutable() && QFileInfo(scriptPath()).isFile();
}

PrivateCluster::PrivateCluster()
{
    // Saved before anything can fail, since the destructor restores them even after an early
    // return below. The flags tell an unset variable from an empty one; qgetenv gives an empty
    // array for both.
    m_hadHost = qEnvironmentVariableIsSet("TALVANE_TEST_PGHOST");
    m_hadPort = qEnvironmentVariableIsSet("TALVANE_TEST_PGPORT");
    m_hadUser = qEnvironmentVariableIsSet("TALVANE_TEST_PGUSER");
    m_savedHost = qgetenv("TALVANE_TEST_PGHOST");
    m_savedPort = qgetenv("TALVANE_TEST_PGPORT");
    m_savedUser = qgetenv("TALVANE_TEST_PGUSER");
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!run(QStringLiteral("bash"), {scriptPath(), QStringLiteral("start"), m_dir.path()}))
        return;
    QFile env(m_dir.filePath(QStringLiteral("env")));
    if (!env.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("pg-server.sh wrote no env file");
        return;
    }
    for (const QByteArray &line : env.readAll().split('\n')) {
        // "export TALVANE_TEST_PGPORT=5433" loses its first 7 characters, is cut at the '=' and
        // gives 5433. A value that is not a number gives 0, which the check after the loop turns
        // into an error.
        const QByteArray assignment = line.startsWith("export ") ? line.mid(7) : line;
        const qsizetype eq = assignment.indexOf('=');
        if (eq > 0 && assignment.left(eq) == "TALVANE_TEST_PGPORT")
            m_port = assignment.mid(eq + 1).trimmed().toInt();
    }
    if (m_port <= 0) {
        m_error = QStringLiteral("no port in the env file");
        return;
    }
    qputenv("TALVANE_TEST_PGHOST", "127.0.0.1");
    qputenv("TALVANE_TEST_PGPORT", QByteArray::number(m_port));
    qputenv("TALVANE_TEST_PGUSER", "postgres");
    m_ok = true;
}

PrivateCluster::~PrivateCluster()
{
    // Done in the body because m_dir deletes the folder when the members are destroyed afterwards.
    // It also runs when the constructor gave up after the folder was made.
    if (m_dir.isValid())
        run(QStringLiteral("bash"), {scriptPath(), QStringLiteral("stop"), m_dir.path()});
    const auto restore = [](const char *name, bool had, const QByteArray &value) {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    restore("TALVANE_TEST_PGHOST", m_hadHost, m_savedHost);
    restore("TALVANE_TEST_PGPORT", m_hadPort, m_savedPort);
    restore("TALVANE_TEST_PGUSER", m_hadUser, m_savedUser);
}

bool PrivateCluster::run(const QString &program, const QStringList &args)
{
    QProcess process;
    // Standard error is merged into the output, so the text put into m_error below includes what
    // the program complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // The program has three minutes to end. After that it is killed and waited for, so no running
    // child is left when the QProcess is destroyed.
    if (!process.waitForStarted() || !process.waitForFinished(180000)) {
        m_error = program + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + u' ' + args.join(u' ') + QStringLiteral(" failed: ")
                  + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

// pg_ctl as the cluster's owner: the postgres user when we are root, as pg-server.sh does it.
bool PrivateCluster::pgCtl(const QStringList &args)
{
    // With -w pg_ctl returns only when the server is up or down, so callers need no wait of their
    // own.
    const QStringList all =
        QStringList{QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-w")} + args;
    // The "--" ends runuser's own options; what follows it belongs to pg_ctl.
    if (asRoot())
        return run(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                          QStringLiteral("--"), PgBin + QStringLiteral("/pg_ctl")}
                                                  + all);
    return run(PgBin + QStringLiteral("/pg_ctl"), all);
}

// A fast stop: the cluster runs with asynchronous commit, so an immediate one could drop the
// tests' own last statements.
bool PrivateCluster::stop() { return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")}); }

bool PrivateCluster::start()
{
    // The port is the one already published in the environment. With -l below, the server writes
    // to a file and not to the pipe that run() reads.
    const QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path());
    return pgCtl({QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                  QStringLiteral("start")});
}

bool PrivateCluster::restart()
{
    // No -o here: pg_ctl restart takes over the options the server was last started with, the port
    // among them.
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("restart")});
}

bool PrivateCluster::exec(const QString &database, const QString &sql)
{
    // Kept in locals because the arrays below hold bare pointers into them during the connect.
    // Each call makes a connection of its own, so a restart in between does not matter.
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray db = database.toUtf8();
    const char *keys[] = {"host", "port", "user", "dbname", nullptr};
    const char *values[] = {"127.0.0.1", port.constData(), "postgres", db.constData(), nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    bool done = PQstatus(conn) == CONNECTION_OK;
    if (done) {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        // A SELECT counts as success too; its rows are dropped.
        done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!done)
            m_error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    } else {
        m_error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    }
    PQfinish(conn);
    return done;
}

} // namespace testenv
