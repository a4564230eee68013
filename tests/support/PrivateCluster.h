#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// A PostgreSQL cluster of one test's own (scripts/pg-server.sh in a temporary folder), for faults
// that must not touch the shared cluster: stopping, restarting, killing backends. While it lives,
// the TALVANE_TEST_PG* variables point at it, so TestServer and the admin helpers use it.
class PrivateCluster {
public:
    PrivateCluster();  // starts it; check ok() (and error()) before use
    ~PrivateCluster(); // stops it, removes it, restores the variables
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    // The cluster's binaries are installed (the tests skip without them).
    static bool available();

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    bool stop();    // every connection is ended, the server goes away
    bool start();   // again, on the same port
    bool restart(); // a clean restart: every connection is ended

    // Runs one statement as the superuser in the database; false and error() on failure.
    bool exec(const QString &database, const QString &sql);

private:
    bool run(const QString &program, const QStringList &args);
    bool pgCtl(const QStringList &args);

    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error;
    int m_port = 0;
    QByteArray m_savedHost, m_savedPort, m_savedUser;
    bool m_hadHost = false, m_hadPort = false, m_hadUser = false;
};

} // namespace testenv
