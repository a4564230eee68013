// The database client's server side: configuration, aliases, connections, log-on, the whole
// schema of an alias and the table probe, on SQLite files and the PostgreSQL server.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <utility>
#include "client/CatalogueReader.h"
#include "client/Server.h"
#include "client/ServerChoice.h"
#include "client/Table.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/TestEnv.h"

using namespace talvane;
using testenv::errorOf;
using testenv::TestServer;

namespace {

// QVERIFY returns only from this helper: if the open fails, the test is marked as failed but its
// later lines still run. Existing content is replaced, and the file is closed when f goes out of
// scope, so callers can read it back at once.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Names that a careless client pastes into SQL or a menu mangles.
const QStringList HardNames = {"a\"b", "x'y", "t.d", "[q]", "a&b", "with blank"};

// Makes an SQL identifier from any name by doubling the quotes inside it: a"b becomes "a""b". Both
// engines accept this form, so the hard names can go into the DDL as they are.
QString quoted(const QString &name)
{
    QString q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

} // namespace

// QTest runs a slot once per row of the slot with the same name plus _data. The tests share one
// process-wide Server::instance(), while each TestServer sets up the configuration and databases
// that this instance then sees.
class TestClient : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and every data row, also after a failed check. The handler set in
    // pgLogOn captures that test's locals by reference, so it must not outlive the test, and
    // remembered credentials would stop the next row from being asked for a password.
    void cleanup()
    {
        Server::instance().setLogOnHandler({});
        Server::instance().forgetCredentials();
    }

    // A row with a non-empty error expects loading to fail, and its later columns are never looked
    // at; that is why they hold 0 and empty strings.
    void configLoad_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no Client.ini
        QTest::addColumn<QString>("error");  // part of the expected message, or empty
        // The enum is stored as int, which QTest can already handle as column data.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("folder"); // relative to the app folder
        // Joined as host:port:user. A port that isn't given is 0, so ":0:" stands for nothing set.
        QTest::addColumn<QString>("hostPortUser");
        QTest::addColumn<QStringList>("aliases"); // name=relative path, in file order

        // clang-format off
        QTest::newRow("no Client.ini") << QByteArray() << "" << int(ServerConfig::Protocol::SingleUser)
                                       << "aliases" << ":0:" << QStringList();
        // The section and key names differ in letter case from the other rows, the comment line
        // contains an equals sign but must not become an alias, and Zed stays ahead of Alpha
        // because aliases aren't sorted.
        QTest::newRow("single user, own folder, aliases in file order")
            << QByteArray("[server]\r\nprotocol=single user\r\nFolder=data/dbs\r\n"
                          "[Aliases]\r\nZed=more/z.db\r\n; a comment=no\r\nAlpha=a.sqlite\r\n")
            << "" << int(ServerConfig::Protocol::SingleUser) << "data/dbs" << ":0:"
            << QStringList{"Zed=more/z.db", "Alpha=a.sqlite"};
        QTest::newRow("tcp/ip in other letter case")
            << QByteArray("[Server]\nProtocol=tcp/IP\nHost=db.example\nPort=6543\nUser=ann\n") << ""
            << int(ServerConfig::Protocol::TcpIp) << "aliases" << "db.example:6543:ann" << QStringList();
        // An empty value counts as not given: the port becomes 0 and the folder falls back to
        // "aliases", as if the keys weren't there.
        QTest::newRow("empty values left to the client library")
            << QByteArray("[Server]\nProtocol=TCP/IP\nHost=\nPort=\nUser=\nFolder=\n") << ""
            << int(ServerConfig::Protocol::TcpIp) << "aliases" << ":0:" << QStringList();
        QTest::newRow("unknown protocol named") << QByteArray("[Server]\nProtocol=IPX/SPX\n") << "IPX/SPX" << 0
                                                << "" << "" << QStringList();
        // The whole value has to be a number; reading the leading 54 and dropping the x would be
        // wrong.
        QTest::newRow("bad port") << QByteArray("[Server]\nProtocol=TCP/IP\nPort=54x\n") << "54x" << 0 << ""
                                  << "" << QStringList();
        QTest::newRow("keepalive idle past the kernel's limit")
            << QByteArray("[Server]\nKeepalivesIdle=40000\n")
            << "Invalid KeepalivesIdle \"40000\" in Client.ini (seconds from 1 to 32767)" << 0 << "" << "" << QStringList();
        // The limit is the largest number of whole seconds that fits a signed 32-bit count of
        // milliseconds: 2147483 s is 2147483000 ms, below 2147483647, while 2147484 s would be
        // 2147484000 ms.
        QTest::newRow("statement timeout past milliseconds in 32 bits")
            << QByteArray("[Server]\nStatementTimeout=2147483647\n")
            << "Invalid StatementTimeout \"2147483647\" in Client.ini (seconds from 0 to 2147483)" << 0 << "" << ""
            << QStringList();
        // Zero is refused here although StatementTimeout takes it: the two ranges start at 1 and
        // 0.
        QTest::newRow("connect timeout of zero")
            << QByteArray("[Server]\nConnectTimeout=0\n")
            << "Invalid ConnectTimeout \"0\" in Client.ini (seconds from 1 to 2147483)" << 0 << "" << "" << QStringList();
        QTest::newRow("too many probes")
            << QByteArray("[Server]\nKeepalivesCount=128\n")
            << "Invalid KeepalivesCount \"128\" in Client.ini (probes from 1 to 127)" << 0 << "" << "" << QStringList();
        // The accepting side of the limits above, so a check that is off by one fails here. No
        // Protocol key is given, which leaves Single User.
        QTest::newRow("the largest values are taken")
            << QByteArray("[Server]\nKeepalivesIdle=32767\nKeepalivesInterval=32767\nKeepalivesCount=127\n"
                          "StatementTimeout=2147483\nConnectTimeout=2147483\nResultMemoryMB=0\n")
            << "" << int(ServerConfig::Protocol::SingleUser) << "aliases" << ":0:" << QStringList();
        // clang-format on
    }

    void configLoad()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // An empty column means no file at all, which is a different case from a file without
        // content.
        if (!ini.isEmpty())
            writeFile(dir.filePath("Client.ini"), ini);
        ServerConfig config;
        // errorOf gives the message of the error thrown inside the lambda, or an empty string if
        // there was none. When load throws, config keeps its default values, so nothing below may
        // look at it in that case.
        const QString message = errorOf([&] { config = ServerConfig::load(dir.path()); });
        if (!error.isEmpty()) {
            QVERIFY2(message.contains(error), qPrintable(message));
            return;
        }
        QCOMPARE(message, QString());
        QFETCH(int, protocol);
        QFETCH(QString, folder);
        QFETCH(QString, hostPortUser);
        QFETCH(QStringList, aliases);
        QCOMPARE(int(config.protocol), protocol);
        // The folder is loaded as a cleaned path under the app folder, even when the file gives a
        // relative one.
        QCOMPARE(config.folder, QDir::cleanPath(dir.filePath(folder)));
        QCOMPARE(QString("%1:%2:%3").arg(config.host).arg(config.port).arg(config.user), hostPortUser);
        QStringList got;
        // The loaded paths are made relative to the temporary folder again, so the rows can state
        // them without knowing its name: <dir>/more/z.db is compared as more/z.db.
        for (const auto &[name, path] : config.extraAliases)
            got << name + '=' + QDir(dir.path()).relativeFilePath(path);
        QCOMPARE(got, aliases);
    }

    // What the Server Selection dialog opens on: whatever a hand-edited file says that can be read.
    void serverChoiceRead_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // The port is text here, not a number as in ServerConfig, so that an unreadable one can
        // still be shown. Six fields give five separators, which makes "Single User|||||" a choice
        // with only the protocol set.
        QTest::addColumn<QString>("expected"); // protocol|folder|host|port|user|sslmode
        // clang-format off
        QTest::newRow("no file") << QByteArray() << "Single User|||||";
        // Values are brought to one spelling whatever the case in the file: tcp/ip reads as TCP/IP
        // and Verify-Full as verify-full.
        QTest::newRow("tcp/ip") << QByteArray("[Server]\r\nProtocol=tcp/ip\r\nHost=db\r\nPort=6543\r\nUser=ann\r\nSSLMode=Verify-Full\r\n")
                                << "TCP/IP||db|6543|ann|verify-full";
        // Lines that can't be parsed are skipped one by one without ending the section: the
        // unclosed header, the bare equals signs, the unknown key and the invalid bytes. Blanks
        // around the protocol and the quotes around the host are removed.
        QTest::newRow("junk lines and keys")
            << QByteArray("garbage\r\n[Server\r\n[Server]\r\n==\r\nProtocol = TCP/IP \r\nnonsense line\r\n"
                          "Colour=blue\r\nHost=\"db two\"\r\n\x01\xff\r\n")
            << "TCP/IP||db two|||";
        // ServerConfig::load refuses this protocol with an error; here it becomes Single User and
        // the unknown SSL mode becomes empty, while the readable Folder is still kept.
        QTest::newRow("unknown protocol and ssl mode") << QByteArray("[Server]\nProtocol=IPX/SPX\nSSLMode=paranoid\nFolder=x\n")
                                                        << "Single User|x||||";
        QTest::newRow("junk port kept for the dialog to refuse") << QByteArray("[Server]\nProtocol=TCP/IP\nPort=54x\n")
                                                                  << "TCP/IP|||54x||";
        // clang-format on
    }
    void serverChoiceRead()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!ini.isEmpty())
            writeFile(dir.filePath("Client.ini"), ini);
        // Called without errorOf, because reading must not throw for any of these rows.
        const ServerChoice c = readServerChoice(dir.path());
        QCOMPARE(QStringList({protocolName(c.protocol), c.folder, c.host, c.port, c.user, c.sslMode}).join('|'),
                 expected);
    }

    // The dialog's keys are written in one step; every other line stays as it was, byte for byte.
    void serverChoiceWrittenKeepingTheRest()
    {
        QTemporaryDir dir;
        // The \xe9 bytes aren't valid UTF-8 where they stand. Decoding the file and encoding it
        // again would change them, so this alias line shows whether untouched lines are really
        // copied as bytes.
        const QByteArray before = "; written by hand\r\n[Server]\r\nProtocol=Single User\r\nConnectTimeout=7\r\n"
                                  "ChannelBinding=require\r\nFolder=old\r\n\r\n[Aliases]\r\nx=\xe9t\xe9.db\r\n";
        writeFile(dir.filePath("Client.ini"), before);
        // Folder and port stay empty on purpose, to show what becomes of a key whose value is
        // cleared.
        ServerChoice choice;
        choice.protocol = ServerChoice::Protocol::TcpIp;
        choice.host = "db.example";
        choice.user = "ann";
        choice.sslMode = "verify-full";
        writeServerChoice(dir.path(), choice);

        QFile f(dir.filePath("Client.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        // Keys already in the section are changed where they stand, and the missing ones are added
        // after its last key, before the blank line. An empty field is written as an empty value
        // and not left out: Folder=old becomes "Folder=" and a new "Port=" appears.
        QCOMPARE(after, QByteArray("; written by hand\r\n[Server]\r\nProtocol=TCP/IP\r\nConnectTimeout=7\r\n"
                                   "ChannelBinding=require\r\nFolder=\r\nHost=db.example\r\nPort=\r\nUser=ann\r\n"
                                   "SSLMode=verify-full\r\n\r\n[Aliases]\r\nx=\xe9t\xe9.db\r\n"));
        QCOMPARE(readServerChoice(dir.path()), choice);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Client.ini"});
    }

    // Files of the folder sorted by name, then [Aliases]; a name listed twice (any letter case)
    // only once, at its first place.
    void sqliteAliasList()
    {
        TestServer server(testenv::Engine::Sqlite);
        // Covers the suffix filter: .db, .db3, .sqlite and .SQLITE3 count in any letter case, and
        // notes.txt doesn't. Two files share the base name b, to produce a duplicate alias.
        for (const char *name : {"b.db", "A.sqlite", "c.SQLITE3", "d.db3", "notes.txt", "b.sqlite"})
            writeFile(server.aliasFolder() + "/" + name, "");
        // A directory with a matching suffix must not be taken for a database.
        QDir(server.aliasFolder()).mkdir("dir.db");
        QTemporaryDir outside;
        writeFile(outside.filePath("x.db"), "");
        server.writeClientIni("[Server]\r\nProtocol=Single User\r\nFolder=aliases\r\n[Aliases]\r\nOutside="
                              + outside.filePath("x.db") + "\r\na=" + outside.filePath("x.db") + "\r\n");

        // The server lists all seven entries, duplicates included; CatalogueReader reduces them to
        // five. The second b goes, and so does the a from [Aliases], since A was there first.
        QCOMPARE(Server::instance().listAliases(), (QStringList{"A", "b", "b", "c", "d", "Outside", "a"}));
        CatalogueReader session;
        QCOMPARE(session.aliasNames(), (QStringList{"A", "b", "c", "d", "Outside"}));
        QVERIFY(!session.active());
    }

    // A file name that a URI or a connection string would take apart still names its file.
    void sqliteOddFileName()
    {
        TestServer server(testenv::Engine::Sqlite);
        // In an SQLite URI, # starts the fragment, ? starts the parameters and %20 is read as a
        // blank. An unescaped name would be cut off at the # and lead to another file.
        const QString odd = "odd name #1%20?x=y&z";
        server.createAlias(odd, {"CREATE TABLE inside (a INTEGER)"});
        QVERIFY(CatalogueReader().aliasNames().contains(odd));
        QCOMPARE(CatalogueReader().tableNames(odd), QStringList{"inside"});
        // Exactly one file may exist: a name taken apart on opening could have left a second
        // database under the shortened name.
        QCOMPARE(QDir(server.aliasFolder()).entryList(QDir::Files), QStringList{odd + ".db"});
    }

    // A configured folder that doesn't exist must give an error and not an empty alias list, which
    // would look like a server without databases.
    void sqliteMissingFolderIsNamed()
    {
        TestServer server(testenv::Engine::Sqlite);
        server.writeClientIni("[Server]\r\nProtocol=Single User\r\nFolder=nowhere\r\n");
        CatalogueReader session;
        const QString message = errorOf([&] { session.aliasNames(); });
        QVERIFY2(message.contains("nowhere"), qPrintable(message));
    }

    // An alias whose file is gone is an error, and opening never makes a new database.
    void sqliteMissingAliasFileNotCreated()
    {
        TestServer server(testenv::Engine::Sqlite);
        // The relative path in [Aliases] is resolved against the app folder, so this is where a
        // wrongly created database would turn up.
        const QString ghost = server.appFolder() + "ghost.db";
        server.writeClientIni("[Server]\r\nProtocol=Single User\r\n[Aliases]\r\nGhost=ghost.db\r\n");
        CatalogueReader session;
        // The missing file is tried through the catalogue, the table probe and a direct
        // connection. SQLite creates a missing database by default when it opens one, so the file
        // check comes last, after all three had the chance.
        QVERIFY(!errorOf([&] { session.tableNames("Ghost"); }).isEmpty());
        Table table;
        // Written in lower case although the alias is Ghost. The error names the file, which shows
        // that the alias was found and only its file is missing.
        table.setDatabaseName("ghost");
        table.setTableName("t");
        QVERIFY(errorOf([&] { table.open(); }).contains("ghost.db"));
        QVERIFY(!errorOf([&] { Server::instance().connect("Ghost"); }).isEmpty());
        QVERIFY(!QFile::exists(ghost));
    }

    void unknownAliasGivesNoTables_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // A name that isn't in the alias list gives empty results without an error, unlike a listed
    // alias whose file is gone. That covers the empty name and placeholder text such as "Pick
    // Alias".
    void unknownAliasGivesNoTables()
    {
        QFETCH(testenv::Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("known", {"CREATE TABLE t (a INTEGER)"});
        CatalogueReader session;
        QCOMPARE(session.tableNames("Pick Alias"), QStringList());
        QCOMPARE(session.schema("Pick Alias").size(), 0);
        QCOMPARE(session.tableNames(""), QStringList());
        // Alias names match without regard to case.
        QCOMPARE(session.tableNames(alias.toUpper()), QStringList{"t"});
        if (engine == testenv::Engine::Sqlite)
            QVERIFY(!QFile::exists(server.aliasFolder() + "/Pick Alias.db"));
    }

    // What the configuration lets through, the library and the server take: the largest
    // keepalives and statement timeout open a session that runs.
    void pgTakesTheLargestLimits()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        TestServer server(testenv::Engine::Postgres);
        const QString alias = server.createAlias("limits");
        server.addServerKeys("KeepalivesIdle=32767\r\nKeepalivesInterval=32767\r\nKeepalivesCount=127\r\n"
                             "StatementTimeout=2147483\r\n");
        talvane::Worker worker;
        talvane::Query query(worker);
        query.setDatabaseName(alias);
        // PostgreSQL shows a time setting in the largest unit that divides it evenly. 2147483 s
        // isn't a whole number of minutes, so the answer stays "2147483s".
        query.setSql("show statement_timeout");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(query.model()->index(0, 0).data(Qt::EditRole).toString(), QString("2147483s"));
    }

    void pgAliasesAreConnectableDatabases()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        TestServer server(testenv::Engine::Postgres);
        const QString alias = server.createAlias("listed");
        const QString closed = server.createAlias("closed");
        // Sent through the postgres database, so that the session doing the change isn't connected
        // to the one being closed.
        server.exec("postgres", {"ALTER DATABASE " + closed + " ALLOW_CONNECTIONS false"});
        const QStringList names = CatalogueReader().aliasNames();
        QVERIFY(names.contains(alias));
        QVERIFY(names.contains("postgres"));
        QVERIFY(!names.contains(closed));
        // template0 refuses connections by default but template1 accepts them, so leaving out
        // closed databases alone wouldn't hide both.
        QVERIFY(!names.contains("template0"));
        QVERIFY(!names.contains("template1"));
        // Undoes the change above, so the database takes connections again by the time the
        // TestServer is destroyed.
        server.exec("postgres", {"ALTER DATABASE " + closed + " ALLOW_CONNECTIONS true"});
    }

    void schema_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // Creates one set of awkward tables, then checks three views of it against each other: the
    // schema list, the plain table names and the table probe. All must agree on names, order and
    // fields.
    void schema()
    {
        QFETCH(testenv::Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == testenv::Engine::Postgres;
        TestServer server(engine);
        QStringList ddl;
        // Each hard name is also used inside a column name. zeta is declared before alpha, so
        // fields sorted by name would be noticed.
        for (const QString &name : HardNames)
            ddl << QString("CREATE TABLE %1 (zeta INTEGER, %2 TEXT, alpha TEXT)")
                       .arg(quoted(name), quoted("f " + name));
        // AUTOINCREMENT exists only in SQLite and makes it create its internal sqlite_sequence
        // table. The column gone is dropped later on PostgreSQL only.
        ddl << "CREATE TABLE plain (id INTEGER PRIMARY KEY" + QString(pg ? "" : " AUTOINCREMENT")
                   + ", gone TEXT, kept TEXT)"
            << "CREATE VIEW v AS SELECT kept, id FROM plain"
            << "CREATE TABLE \"Upper\" (x INTEGER)";
        QStringList expected = HardNames;
        expected << "plain"
                 << "v"
                 << "Upper";
        if (pg) {
            // PostgreSQL keeps a dropped column in its catalogue, marked as dropped, so a reader
            // must filter it out. The other statements add a table without columns, a second
            // schema, a materialized view and a partitioned table, which the catalogue records as
            // different kinds of relation.
            ddl << "ALTER TABLE plain DROP COLUMN gone"
                << "CREATE TABLE e ()"
                << "CREATE SCHEMA s"
                << "CREATE TABLE s.t (b INTEGER, a INTEGER)"
                << "CREATE TABLE s.plain (other INTEGER)"
                << "CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one"
                << "CREATE TABLE parted (k INTEGER) PARTITION BY RANGE (k)";
            // Tables outside the default schema carry their schema as a prefix. s.plain stands
            // beside plain to show that fields of equal table names aren't mixed, while t.d among
            // the hard names is a single name with a dot.
            expected << "e"
                     << "s.t"
                     << "s.plain"
                     << "mv"
                     << "parted";
        } else {
            ddl << "INSERT INTO plain (kept) VALUES ('x')"; // fills sqlite_sequence, which stays hidden
        }
        const QString alias = server.createAlias("schema", ddl);

        // Sorted by code point: upper case before lower case, punctuation by its code.
        std::sort(expected.begin(), expected.end(),
                  [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
        CatalogueReader session;
        const QList<TableSchema> tables = session.schema(alias);
        QStringList names;
        for (const TableSchema &t : tables)
            names << t.name;
        QCOMPARE(names, expected);
        QCOMPARE(session.tableNames(alias), expected);

        // The marker keeps a table that isn't listed apart from one that has no fields, such as e,
        // for which an empty list is the right answer.
        const auto fieldsOf = [&](const QString &name) {
            for (const TableSchema &t : tables)
                if (t.name == name)
                    return t.fields;
            return QStringList{"(missing)"};
        };
        for (const QString &name : HardNames)
            QCOMPARE(fieldsOf(name), (QStringList{"zeta", "f " + name, "alpha"}));
        QCOMPARE(fieldsOf("v"), (QStringList{"kept", "id"}));
        if (pg) {
            QCOMPARE(fieldsOf("plain"), (QStringList{"id", "kept"}));
            QCOMPARE(fieldsOf("e"), QStringList());
            QCOMPARE(fieldsOf("s.t"), (QStringList{"b", "a"}));
            QCOMPARE(fieldsOf("s.plain"), QStringList{"other"});
        }

        // The table probe reads each listed table under the same name, fields in the same order.
        Table table;
        table.setDatabaseName(alias);
        for (const TableSchema &t : tables) {
            // Setting a name closes the table: from the second round on it is still open from the
            // round before, and the check that follows would catch it staying active.
            table.setTableName(t.name);
            QVERIFY(!table.active());
            table.open();
            QVERIFY(table.active());
            QCOMPARE(table.fieldNames(), t.fields);
        }
        // Closing must also drop the field names, or those of the last table read would be
        // reported for plain.
        table.setTableName("plain");
        QVERIFY(!table.active());
        QCOMPARE(table.fieldNames(), QStringList());
    }

    void emptyDatabase_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // System tables must not show up: a new PostgreSQL database already has its catalogue, yet the
    // alias has to count as empty.
    void emptyDatabase()
    {
        QFETCH(testenv::Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("empty");
        QCOMPARE(CatalogueReader().schema(alias).size(), 0);
        QCOMPARE(CatalogueReader().tableNames(alias), QStringList());
    }

    void tableOpenFailure_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void tableOpenFailure()
    {
        QFETCH(testenv::Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("probe", {"CREATE TABLE t (a INTEGER)"});
        Table table;
        table.setDatabaseName(alias);
        // Three ways to miss: a name that doesn't exist, one that would end a string literal and
        // run a DROP if pasted into SQL, and pg_class, which does exist on PostgreSQL but isn't a
        // table of the alias.
        for (const QString &name : {QString("nope"), QString("t'; DROP TABLE t; --"), QString("pg_class")}) {
            table.setTableName(name);
            const QString message = errorOf([&] { table.open(); });
            QVERIFY2(message.contains(name), qPrintable(message));
            QVERIFY(!table.active());
        }
        // Opening t shows two things at once: the DROP in the second name never ran, and the same
        // Table object is usable again after failed opens.
        table.setTableName("t");
        table.open();
        QCOMPARE(table.fieldNames(), QStringList{"a"});
    }

    void pgLogOn_data()
    {
        QTest::addColumn<QString>("password"); // what the log-on answers; empty: cancel
        QTest::addColumn<QString>("error");    // part of the server's message; empty: success
        // clang-format off
        QTest::newRow("right password") << testenv::pgPasswordRolePassword() << "";
        QTest::newRow("wrong password") << "not-the-password" << "password authentication failed";
        QTest::newRow("cancelled") << "" << "no password supplied";
        // clang-format on
    }
    void pgLogOn()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        QFETCH(QString, password);
        QFETCH(QString, error);
        TestServer server(testenv::Engine::Postgres, testenv::pgPasswordRole());
        QStringList users, messages;
        // A wrong password is asked for again: the second time, this cancels.
        bool answered = false;
        // Returning nullopt cancels the log-on. std::exchange gives the old value of answered and
        // sets it to true, so with a wrong password the first call answers and the second cancels;
        // with an empty password the first call already cancels.
        Server::instance().setLogOnHandler([&](const LogOnRequest &request) -> std::optional<Credentials> {
            users << request.user;
            messages << request.prompt + '\n' + request.details;
            if (password.isEmpty() || std::exchange(answered, true))
                return std::nullopt;
            return Credentials{request.user, password};
        });

        CatalogueReader session;
        QStringList names;
        const QString message = errorOf([&] { names = session.aliasNames(); });
        QCOMPARE(users.value(0), testenv::pgPasswordRole());
        // A rejected password leads to a second question, hence two requests; a right password or
        // an immediate cancel makes one. The error stays the server's rejection even though the
        // second question was cancelled.
        QCOMPARE(users.size(), error.contains("authentication failed") ? 2 : 1);
        QVERIFY2(messages.value(0).contains("password"), qPrintable(messages.value(0)));
        if (!error.isEmpty()) {
            QVERIFY2(message.contains(error), qPrintable(message));
            // The error text must not reveal the password. The empty case is let through because
            // every string contains the empty one.
            QVERIFY(!message.contains(password) || password.isEmpty());
            return;
        }
        QCOMPARE(message, QString());
        QVERIFY(names.contains("postgres"));
        // Kept in memory for the process: no second question.
        QVERIFY(!CatalogueReader().aliasNames().isEmpty());
        // The count stays at one although the line above used a new CatalogueReader, so the
        // credentials outlive the reader that asked for them.
        QCOMPARE(users.size(), 1);

        // ... and never written anywhere in the program's folder.
        QDirIterator files(server.appFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(password.toUtf8()), qPrintable(f.fileName()));
        }
    }

    void pgUnreachableServer()
    {
        // The SQLite engine is chosen just for its app folder; the Client.ini written next
        // switches to TCP/IP, so the test runs without a PostgreSQL server.
        TestServer server(testenv::Engine::Sqlite);
        // Port 1 on loopback: nobody listens there.
        server.writeClientIni("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=1\r\n");
        const QString message = errorOf([] { CatalogueReader().aliasNames(); });
        QVERIFY2(message.contains("127.0.0.1"), qPrintable(message));
    }
};

// The tests need no windows, so QCoreApplication is enough and no display is required. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
