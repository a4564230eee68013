// The PostgreSQL client library's conventions: what Client.ini leaves empty comes from the
// environment, a service file or a password file, as for psql; SSL mode and channel binding pass
// through; a hardened server still lists its databases; the log-on says plainly what it wants.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>
#include <utility>
#include <vector>
#include "client/LogOnPrompt.h"
#include "client/PgLogOn.h"
#include "client/Server.h"
#include "client/ServerChoice.h"
#include "support/PrivateCluster.h"
#include "support/TcpProxy.h"
#include "support/TestEnv.h"

using namespace talvane;
using testenv::errorOf;
using testenv::TestServer;

namespace {

// Environment variables set (or, for an empty value, removed) while it lives.
class EnvOverride {
public:
    EnvOverride(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        for (const auto &[name, value] : values) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    EnvOverride(const EnvOverride &) = delete;
    EnvOverride &operator=(const EnvOverride &) = delete;
    ~EnvOverride()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    QVERIFY(QFile::setPermissions(path, permissions));
}

QString serverAt() { return QStringLiteral("The server at %1:%2").arg(testenv::pgHost()).arg(testenv::pgPort()); }

// Answers the log-on dialog with the given passwords in turn, then cancels; keeps what it was asked.
struct LogOnAnswers {
    QStringList passwords;
    QList<LogOnRequest> asked;

    void install()
    {
        Server::instance().setLogOnHandler([this](const LogOnRequest &request) -> std::optional<Credentials> {
            asked.append(request);
            if (passwords.isEmpty())
                return std::nullopt;
            return Credentials{request.user, passwords.takeFirst()};
        });
    }
};

} // namespace

class TestClientLibpq : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing of the person running the tests may reach the server: no service, no password
        // file, no settings of their own.
        for (const char *name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGSERVICE",
                                 "PGSERVICEFILE", "PGSSLMODE", "PGCHANNELBINDING", "PGCONNECT_TIMEOUT"})
            qunsetenv(name);
        qputenv("PGPASSFILE", QFile::encodeName(m_home.filePath("no-such-pgpass")));
        qputenv("PGSYSCONFDIR", QFile::encodeName(m_home.path()));
    }

    void cleanup()
    {
        Server::instance().setLogOnHandler({});
        Server::instance().forgetCredentials();
    }

    // An empty Client.ini leaves host, port and user to the client library: the environment or a
    // service file reach the server as they do for psql.
    void emptyKeysLeftToTheLibrary_data()
    {
        QTest::addColumn<bool>("service");
        QTest::newRow("PGHOST, PGPORT, PGUSER") << false;
        QTest::newRow("PGSERVICE and its file") << true;
    }
    void emptyKeysLeftToTheLibrary()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        QFETCH(bool, service);
        TestServer server(testenv::Engine::Postgres);
        server.writeClientIni("[Server]\r\nProtocol=TCP/IP\r\nHost=\r\nPort=\r\nUser=\r\n");
        const ServerConfig config = Server::instance().config();
        QCOMPARE(QStringList({config.host, QString::number(config.port), config.user}), QStringList({"", "0", ""}));

        const QByteArray host = testenv::pgHost().toUtf8(), port = QByteArray::number(testenv::pgPort()),
                         user = testenv::pgPasswordRole().toUtf8();
        const QString serviceFile = m_home.filePath("pg_service.conf");
        writeFile(serviceFile, "[talvane_test]\nhost=" + host + "\nport=" + port + "\nuser=" + user + "\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        const EnvOverride env =
            service ? EnvOverride{{"PGSERVICE", "talvane_test"}, {"PGSERVICEFILE", QFile::encodeName(serviceFile)}}
                    : EnvOverride{{"PGHOST", host}, {"PGPORT", port}, {"PGUSER", user}};
        // The role asks for a password: the question shows that the user name arrived too.
        LogOnAnswers answers{{testenv::pgPasswordRolePassword()}, {}};
        answers.install();
        QStringList aliases;
        QCOMPARE(errorOf([&] { aliases = Server::instance().listAliases(); }), QString());
        QVERIFY(aliases.contains("postgres"));
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(answers.asked[0].user, testenv::pgPasswordRole());
        if (!service)
            QCOMPARE(answers.asked[0].prompt,
                     serverAt() + " asks for the password of user " + testenv::pgPasswordRole() + ".");
    }

    // A password in the password file logs on without a question, as in psql; a file that the
    // library ignores for its permissions is named, once, behind the dialog's details.
    void passwordFile_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("mode");        // octal permissions of the file
        QTest::addColumn<QString>("prompt");  // the dialog's sentence after the server at ...; empty: none
        QTest::addColumn<QString>("warning"); // in the dialog's details
        // clang-format off
        QTest::newRow("private file") << testenv::pgPasswordRolePassword() << 0600 << "" << "";
        QTest::newRow("readable by others") << testenv::pgPasswordRolePassword() << 0644
                                            << " asks for the password of user %1." << "has group or world access";
        QTest::newRow("wrong password in it") << "Not-The-Password" << 0600
                                              << " did not accept that password for user %1; please try again." << "";
        // clang-format on
    }
    void passwordFile()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        QFETCH(QString, password);
        QFETCH(int, mode);
        QFETCH(QString, prompt);
        QFETCH(QString, warning);
        TestServer server(testenv::Engine::Postgres, testenv::pgPasswordRole());
        const QString file = m_home.filePath("pgpass");
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (mode & 044)
            permissions |= QFile::ReadGroup | QFile::ReadOther;
        writeFile(file,
                  QString("%1:%2:*:%3:%4\n")
                      .arg(testenv::pgHost())
                      .arg(testenv::pgPort())
                      .arg(testenv::pgPasswordRole(), password)
                      .toUtf8(),
                  permissions);
        const EnvOverride env{{"PGPASSFILE", QFile::encodeName(file)}};
        LogOnAnswers answers{{testenv::pgPasswordRolePassword()}, {}};
        answers.install();

        QStringList aliases;
        QCOMPARE(errorOf([&] { aliases = Server::instance().listAliases(); }), QString());
        QVERIFY(aliases.contains("postgres"));
        if (prompt.isEmpty()) {
            QCOMPARE(answers.asked.size(), 0);
            return;
        }
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(answers.asked[0].prompt, serverAt() + prompt.arg(testenv::pgPasswordRole()));
        const QString details = answers.asked[0].details;
        QVERIFY2(!details.contains("QPSQL"), qPrintable(details));
        if (!warning.isEmpty()) {
            QCOMPARE(details.count(warning), 1);
            QVERIFY2(details.contains(file), qPrintable(details));
        }
    }

    // A wrong password is said to be wrong in one sentence, and another try is offered.
    void wrongPasswordThenRight()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        TestServer server(testenv::Engine::Postgres, testenv::pgPasswordRole());
        const QString wrong = "Wrong-Pw-0815";
        LogOnAnswers answers{{wrong, testenv::pgPasswordRolePassword()}, {}};
        answers.install();
        QStringList aliases;
        QCOMPARE(errorOf([&] { aliases = Server::instance().listAliases(); }), QString());
        QVERIFY(aliases.contains("postgres"));

        const QString user = testenv::pgPasswordRole();
        QCOMPARE(answers.asked.size(), 2);
        QCOMPARE(answers.asked[0].prompt, serverAt() + " asks for the password of user " + user + ".");
        QCOMPARE(answers.asked[1].prompt,
                 serverAt() + " did not accept that password for user " + user + "; please try again.");
        QVERIFY2(answers.asked[1].details.contains("password authentication failed"),
                 qPrintable(answers.asked[1].details));
        for (const LogOnRequest &r : std::as_const(answers.asked))
            QVERIFY(!r.prompt.contains(wrong) && !r.details.contains(wrong));
        // The right one is kept for the process: no third question.
        QVERIFY(!Server::instance().listAliases().isEmpty());
        QCOMPARE(answers.asked.size(), 2);
    }

    // SSLMode and ChannelBinding reach the client library as they stand; the test cluster speaks
    // no TLS, so asking for it fails, and a password is never offered to a server that cannot
    // prove it knows it.
    void connectionOptions_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("passwordRole");
        QTest::addColumn<QString>("error"); // part of the message; empty: lists the aliases
        QTest::newRow("SSLMode=disable") << "SSLMode=disable" << false << "";
        QTest::newRow("SSLMode=prefer") << "SSLMode=prefer" << false << "";
        QTest::newRow("SSLMode=require") << "SSLMode=require" << false << "SSL";
        QTest::newRow("SSLMode=verify-full") << "SSLMode=Verify-Full" << false << "SSL";
        QTest::newRow("ChannelBinding=prefer") << "ChannelBinding=prefer" << true << "";
        QTest::newRow("ChannelBinding=require, trusted") << "ChannelBinding=require" << false << "channel binding";
        QTest::newRow("ChannelBinding=require, password") << "ChannelBinding=require" << true << "channel binding";
    }
    void connectionOptions()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        QFETCH(QString, lines);
        QFETCH(bool, passwordRole);
        QFETCH(QString, error);
        TestServer server(testenv::Engine::Postgres);
        const QString user = passwordRole ? testenv::pgPasswordRole() : testenv::pgSuperUser();
        server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=%1\r\nPort=%2\r\nUser=%3\r\n%4\r\n")
                                  .arg(testenv::pgHost())
                                  .arg(testenv::pgPort())
                                  .arg(user, lines));
        LogOnAnswers answers{{testenv::pgPasswordRolePassword()}, {}};
        answers.install();
        QStringList aliases;
        const QString message = errorOf([&] { aliases = Server::instance().listAliases(); });
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QVERIFY(aliases.contains("postgres"));
            return;
        }
        QVERIFY2(message.contains(error, Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(answers.asked.size(), 0);
    }

    void badConnectionKeys_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("error");
        // clang-format off
        QTest::newRow("SSL mode misspelt") << "SSLMode=verify-ful" << "Invalid SSLMode \"verify-ful\" in Client.ini";
        QTest::newRow("channel binding unknown") << "ChannelBinding=always" << "Invalid ChannelBinding \"always\"";
        QTest::newRow("port") << "Port=5432x" << "Invalid port \"5432x\" in Client.ini";
        // clang-format on
    }
    void badConnectionKeys()
    {
        QFETCH(QString, lines);
        QFETCH(QString, error);
        QTemporaryDir dir;
        writeFile(dir.filePath("Client.ini"), ("[Server]\r\nProtocol=TCP/IP\r\n" + lines + "\r\n").toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner);
        const QString message = errorOf([&] { ServerConfig::load(dir.path()); });
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    // CONNECT on "postgres" revoked: the databases are listed through template1, or the database
    // Client.ini names.
    void hardenedServer()
    {
        if (!testenv::PrivateCluster::available())
            QSKIP("no PostgreSQL server binaries");
        testenv::PrivateCluster cluster;
        QVERIFY2(cluster.ok(), qPrintable(cluster.error()));
        QVERIFY2(cluster.exec("postgres", "CREATE ROLE clerk LOGIN")
                     && cluster.exec("postgres", "CREATE DATABASE sales")
                     && cluster.exec("postgres", "REVOKE CONNECT ON DATABASE postgres FROM PUBLIC"),
                 qPrintable(cluster.error()));
        TestServer server(testenv::Engine::Postgres, "clerk");
        const QStringList expected{"postgres", "sales"};
        QCOMPARE(Server::instance().listAliases(), expected);

        QVERIFY2(cluster.exec("postgres", "REVOKE CONNECT ON DATABASE template1 FROM PUBLIC"),
                 qPrintable(cluster.error()));
        const QString message = errorOf([] { Server::instance().listAliases(); });
        QVERIFY2(message.contains("permission denied for database \"postgres\"") && message.contains("Database="),
                 qPrintable(message));

        server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=clerk\r\n"
                                      "Database=sales\r\n")
                                  .arg(cluster.port()));
        QCOMPARE(Server::instance().listAliases(), expected);
        // A Database= that is gone is passed over like the others.
        QVERIFY2(cluster.exec("postgres", "GRANT CONNECT ON DATABASE template1 TO clerk"), qPrintable(cluster.error()));
        server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=clerk\r\n"
                                      "Database=archive\r\n")
                                  .arg(cluster.port()));
        QCOMPARE(Server::instance().listAliases(), expected);
    }

    // The dialog's "Test": a choice that is not the configured server is tried with a log-on of
    // its own, and the configured server is left as it was.
    void probeAnotherServer()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        TestServer server(testenv::Engine::Sqlite);
        server.createAlias("local");
        ServerChoice choice;
        choice.protocol = ServerChoice::Protocol::TcpIp;
        choice.host = testenv::pgHost();
        choice.port = QString::number(testenv::pgPort());
        choice.user = testenv::pgPasswordRole();
        LogOnAnswers answers{{testenv::pgPasswordRolePassword()}, {}};
        answers.install();

        std::optional<Credentials> credentials;
        const QStringList aliases =
            Server::instance().probeAliases(ServerConfig::load(server.appFolder(), &choice), credentials);
        QVERIFY(aliases.contains("postgres"));
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(credentials && credentials->password == testenv::pgPasswordRolePassword());
        QCOMPARE(Server::instance().listAliases(), QStringList{"local"});

        // Tried again with the log-on it got: no second question.
        QVERIFY(
            !Server::instance().probeAliases(ServerConfig::load(server.appFolder(), &choice), credentials).isEmpty());
        QCOMPARE(answers.asked.size(), 1);
    }

    // Every connection key of Client.ini reaches the connection the driver opens.
    void connectionKeysReachTheConnection()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        TestServer server(testenv::Engine::Postgres);
        server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=%1\r\nPort=%2\r\nUser=%3\r\n"
                                      "SSLMode=disable\r\nConnectTimeout=7\r\nKeepalivesIdle=11\r\n"
                                      "KeepalivesInterval=4\r\nKeepalivesCount=5\r\n")
                                  .arg(testenv::pgHost())
                                  .arg(testenv::pgPort())
                                  .arg(testenv::pgSuperUser()));
        const Connection connection = Server::instance().connect("postgres");
        QMap<QString, QString> used;
        PQconninfoOption *options = PQconninfo(connection.pgHandle());
        for (PQconninfoOption *o = options; o && o->keyword; ++o)
            if (o->val)
                used.insert(o->keyword, QString::fromUtf8(o->val));
        PQconninfoFree(options);
        const QMap<QString, QString> expected{{"host", testenv::pgHost()},
                                              {"port", QString::number(testenv::pgPort())},
                                              {"user", testenv::pgSuperUser()},
                                              {"dbname", "postgres"},
                                              {"sslmode", "disable"},
                                              {"connect_timeout", "7"},
                                              {"keepalives", "1"},
                                              {"keepalives_idle", "11"},
                                              {"keepalives_interval", "4"},
                                              {"keepalives_count", "5"}};
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(used.value(it.key()), it.value());
    }

    // The look before the driver opens: a server that answers passes, one that falls silent after
    // the log-on fails after the timeout, and a refusal reads exactly as the driver's own.
    void firstAnswerAfterLogOn_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("swallowing");
        QTest::addColumn<QString>("error"); // empty: answers; "silent"; "driver": the driver's own words
        QTest::newRow("answers") << "postgres" << testenv::pgSuperUser() << false << "";
        QTest::newRow("silent after log-on") << "postgres" << testenv::pgSuperUser() << true << "silent";
        QTest::newRow("unknown database") << "no_such_database_here" << testenv::pgSuperUser() << false << "driver";
        QTest::newRow("no password") << "postgres" << testenv::pgPasswordRole() << false << "driver";
    }
    void firstAnswerAfterLogOn()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(bool, swallowing);
        QFETCH(QString, error);
        testenv::TcpProxy proxy(testenv::pgPort(), testenv::TcpProxy::Mode::SilentAfterLogOn);
        ServerConfig config;
        config.protocol = ServerConfig::Protocol::TcpIp;
        config.host = testenv::pgHost();
        config.port = swallowing ? proxy.port() : testenv::pgPort();
        config.connectTimeoutSeconds = 2;
        const PgOptions options = pgOptions(config, database, Credentials{user, QString()});
        const std::optional<QString> failure = pgAnswersAfterLogOn(options, pgTimeoutSeconds(config));
        if (error.isEmpty()) {
            QCOMPARE(failure, std::nullopt);
            return;
        }
        QVERIFY(failure);
        if (error == "silent") {
            QCOMPARE(*failure, QString("The server at %1:%2 accepted the log-on but did not answer within 2 s "
                                       "(ConnectTimeout in Client.ini)")
                                   .arg(testenv::pgHost())
                                   .arg(proxy.port()));
            return;
        }
        QString driverMessage;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "driver-words");
            applyPgOptions(db, options);
            QVERIFY(!db.open());
            driverMessage = db.lastError().text().trimmed();
        }
        QSqlDatabase::removeDatabase("driver-words");
        QCOMPARE(*failure, driverMessage);
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestClientLibpq)
#include "tst_client_libpq.moc"
