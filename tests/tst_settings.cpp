/*
 * Checks how settings are stored in ini files and in which folder. The ini tests write through
 * WriteIniValue into a fresh temporary folder, then compare both the value ReadIniValue gives back
 * and the raw bytes on disk, since spelling, line ends and untouched lines matter too. The later
 * tests cover the layer above: which folder holds the settings, and when a demo database is copied
 * into it. setAppFolderForTesting changes state that outlives the test calling it, and Qt Test
 * runs the slots in the order they are declared, so the check of the default folder must stay
 * ahead of the tests that set one.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>
#include "client/Server.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/SettingsFolder.h"

using namespace talvane;

namespace {

// A file that cannot be opened gives the same empty array as an empty file. It is opened without
// text mode, so the comparisons see the carriage returns as they are on disk.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The QVERIFY returns from this helper only: a failed open marks the test as failed, but the
// caller goes on. The data is on disk at return, because the QFile closes as it goes out of scope.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Level 0 is the path up to and including its last separator, and each further level drops one
    // more name. The separator stays on the result. When there is no folder left the answer is
    // empty, not the last one found.
    void parentFolderOfAPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exe level 0") << "C:\\Tools\\prog.exe" << 0 << "C:\\Tools\\";
        QTest::newRow("exe level 1") << "C:\\Tools\\prog.exe" << 1 << "C:\\";
        QTest::newRow("exe level 2") << "C:\\Tools\\prog.exe" << 2 << "";
        // Nothing follows the last separator, so the path is its own level 0 folder.
        QTest::newRow("ends in separator") << "C:\\Tools\\" << 0 << "C:\\Tools\\";
        // A colon does not count as a separator: without a backslash there is no folder, while the
        // next row keeps the drive as part of "C:dir\".
        QTest::newRow("colon only") << "C:prog.exe" << 0 << "";
        QTest::newRow("colon then folder") << "C:dir\\prog.exe" << 0 << "C:dir\\";
        QTest::newRow("colon then folder, level 1") << "C:dir\\prog.exe" << 1 << "";
        QTest::newRow("no folder") << "prog.exe" << 0 << "";
        QTest::newRow("empty") << "" << 0 << "";
        QTest::newRow("unix level 0") << "/usr/local/bin/talvane" << 0 << "/usr/local/bin/";
        QTest::newRow("unix level 2") << "/usr/local/bin/talvane" << 2 << "/usr/";
        QTest::newRow("unix root") << "/talvane" << 0 << "/";
        QTest::newRow("unix past root") << "/talvane" << 1 << "";
        // Both separators count within one path: level 0 is "/home/u\sub/", and level 1 cuts
        // "sub/" to leave "/home/u\".
        QTest::newRow("mixed separators") << "/home/u\\sub/prog" << 1 << "/home/u\\";
        QTest::newRow("double separator") << "C:\\Tools\\\\Param.ini" << 0 << "C:\\Tools\\\\";
        // The empty name between the two backslashes counts as a level, so level 1 takes away one
        // backslash and "Tools" stays.
        QTest::newRow("double separator, level 1") << "C:\\Tools\\\\Param.ini" << 1 << "C:\\Tools\\";
    }
    void parentFolderOfAPath()
    {
        QFETCH(QString, path);
        QFETCH(int, level);
        QFETCH(QString, expected);
        QCOMPARE(ParentFolder(path, level), expected);
    }

    void missingFileGivesDefaultAndFirstWriteCreatesIt()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        // Reading must not create the file; the check on its absence below depends on that.
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("-1"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "InitialDir", ""), QString());
        QVERIFY(!QFile::exists(dir.filePath("Param.ini")));

        // A value equal to the reader's default is still written out.
        WriteIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1");
        QCOMPARE(readAll(dir.filePath("Param.ini")), QByteArray("[General]\r\nLastDataBaseName=-1\r\n"));
        // Nothing is left behind by the atomic replace.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Param.ini"});
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("writeKey");
        QTest::addColumn<QString>("readKey");
        // The section used for writing only; the test reads from "General" in each row, so
        // "general" here checks that section names match without regard to case.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("same case") << "InitialDir" << "InitialDir" << "General" << "/tmp/q1.sql";
        QTest::newRow("key case differs") << "LastDataBaseName" << "lastdatabasename" << "General" << "3";
        QTest::newRow("section case differs") << "Key" << "KEY" << "general" << "v";
        QTest::newRow("empty value") << "K" << "k" << "General" << "";
        // Blanks written by the program must come back, although those around a value typed by
        // hand are dropped (handEditSeenByNextRead).
        QTest::newRow("blanks around") << "K" << "K" << "General" << "  padded  ";
        QTest::newRow("quoted value") << "K" << "K" << "General" << "\"quoted\"";
        QTest::newRow("equals inside") << "K" << "K" << "General" << "a=b=c";
        QTest::newRow("non-ascii") << "K" << "K" << "General" << QString::fromUtf8("/home/üser/Šql.sql");
        // The longest value that reads back whole; longValueReadsBackTruncated goes past it.
        QTest::newRow("2047 chars") << "K" << "K" << "General" << QString(2047, 'x');
        // clang-format on
    }
    void roundTrip()
    {
        QFETCH(QString, writeKey);
        QFETCH(QString, readKey);
        QFETCH(QString, section);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        // An earlier value under another spelling of the key makes the second write a replacement
        // instead of a first insertion.
        WriteIniValue(folder, "Param.ini", section, writeKey, "earlier");
        WriteIniValue(folder, "Param.ini", section, writeKey.toUpper(), value);
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", readKey, "default"), value);
        // One key, not two spellings of it.
        QCOMPARE(readAll(dir.filePath("Param.ini")).count('='), qsizetype(1 + value.count('=')));
    }

    void longValueReadsBackTruncated()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        // 2,050 characters go in and the first 2,047 come back; the "bcd" is dropped without an
        // error.
        WriteIniValue(folder, "Param.ini", "General", "K", QString(2047, 'a') + "bcd");
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "K", ""), QString(2047, 'a'));
    }

    void otherSectionsKeysAndCommentsKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        const QString path = dir.filePath("Param.ini");
        // Bare line feeds, blanks inside the brackets and a lone E9 byte, which is not valid
        // UTF-8, stand for a file the program did not write itself.
        writeAll(path, "; kept comment\n[Other]\nLastDataBaseName=7\nx = y\n\n"
                       "[ general ]\nInitialDir=/a.sql\n\n[Latin]\nname=caf\xE9\n");
        // The key exists in [Other] only, so a search that ran past its section would find 7 here.
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("-1"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "Other", "LastDataBaseName", "-1"), QString("7"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "Other", "X", ""), QString("y"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "Latin", "name", ""), QString::fromLatin1("caf\xE9"));

        WriteIniValue(folder, "Param.ini", "General", "LastDataBaseName", "2");
        WriteIniValue(folder, "Param.ini", "General", "initialdir", "/b.sql");
        WriteIniValue(folder, "Param.ini", "New", "k", "v");
        // A write turns the line ends of the whole file into CR LF but keeps comments, the blanks
        // in "x = y" and the E9 byte. A replaced key takes the spelling of the latest write, a new
        // key goes after the last one of its section and before the blank line, and a new section
        // goes to the end.
        QCOMPARE(readAll(path), QByteArray("; kept comment\r\n[Other]\r\nLastDataBaseName=7\r\nx = y\r\n\r\n"
                                           "[ general ]\r\ninitialdir=/b.sql\r\nLastDataBaseName=2\r\n\r\n"
                                           "[Latin]\r\nname=caf\xE9\r\n\r\n[New]\r\nk=v\r\n"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "GENERAL", "LastDataBaseName", "-1"), QString("2"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "Other", "LastDataBaseName", "-1"), QString("7"));
    }

    void handEditSeenByNextRead()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        WriteIniValue(folder, "Param.ini", "General", "LastDataBaseName", "1");
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("1"));
        // Changes the file behind the program's back: a value remembered from the read above would
        // still give 1.
        writeAll(dir.filePath("Param.ini"), "[General]\r\nLastDataBaseName = abc \r\n");
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("abc"));
    }

    void lineBreakInValueRefused()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        WriteIniValue(folder, "Param.ini", "General", "InitialDir", "/a.sql");
        try {
            // Written as it stands, this value would add a section line and a second key to the
            // file. The two reads at the end show that the refusal left the old value and added no
            // key.
            WriteIniValue(folder, "Param.ini", "General", "InitialDir", "/x\n[General]\nLastDataBaseName=9");
            QFAIL("no error");
        } catch (const Error &e) {
            // The folder ends in a slash already, so the expected message has two in a row.
            QCOMPARE(e.message(), "Unable to write to " + folder + "/Param.ini");
        }
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "InitialDir", ""), QString("/a.sql"));
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("-1"));
    }

    void unwritableFolderRaisesAndKeepsFile()
    {
        if (geteuid() == 0)
            QSKIP("root may write anywhere; the test command runs tests as a non-root user");
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        WriteIniValue(folder, "Param.ini", "General", "LastDataBaseName", "1");
        // Only the folder loses its write permission; Param.ini itself stays writable. The write
        // must fail even so, because replacing a file needs write access to its folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QString message;
        try {
            WriteIniValue(folder, "Param.ini", "General", "LastDataBaseName", "2");
        } catch (const Error &e) {
            message = e.message();
        }
        // Comes before the comparisons, since a failed one returns at once and the temporary
        // folder could then not be emptied.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(message, "Unable to write to " + folder + "/Param.ini");
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("1"));
    }

    void missingFolderRaises()
    {
        QTemporaryDir dir;
        // The write reports the missing folder and does not create it.
        const QString folder = dir.path() + "/absent/";
        try {
            WriteIniValue(folder, "Param.ini", "General", "K", "v");
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), "Unable to write to " + folder + "/Param.ini");
        }
    }

    void appFolderIsExecutableFolderUnlessSet()
    {
        // Holds only while no test has set another folder in this process.
        QCOMPARE(appFolder(), QCoreApplication::applicationDirPath() + '/');
        QTemporaryDir dir;
        setAppFolderForTesting(dir.path() + '/');
        writeSetting("LastDataBaseName", "4");
        QCOMPARE(readAll(dir.filePath("Param.ini")), QByteArray("[General]\r\nLastDataBaseName=4\r\n"));
        QCOMPARE(readSetting("lastDATABASEname", "-1"), QString("4"));
    }

    // An installed program cannot write beside its executable: its settings and aliases go to the
    // user's configuration folder, and the first start finds the demo alias there.
    void readOnlyExecutableFolderFallsBackToConfigHome()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders (scripts/test.sh runs the tests unprivileged)");
        QTemporaryDir root;
        const QString bin = root.filePath("usr/bin/");
        const QString demo = root.filePath("usr/share/talvane/demo.db");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(root.filePath("usr/share/talvane")));
        writeAll(demo, "SQLite format 3 stands in for the demo database");
        // The source is read-only, so a writable copy below shows that the permission was given to
        // the copy and not taken over from here.
        QFile::setPermissions(demo, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(installedDemoDatabase(bin), demo);
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
        // Declared after root and so destroyed before it: the folder is writable again when the
        // temporary tree is removed, also after a failed check.
        const auto writableAgain =
            qScopeGuard([&] { QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

        const QString configHome = root.filePath("config");
        const QString folder = chooseSettingsFolder(bin, configHome);
        QCOMPARE(folder, configHome + "/talvane/");
        QVERIFY(QFileInfo(folder).isDir());

        provideDemoAlias(folder, installedDemoDatabase(bin));
        const QString copy = folder + "aliases/demo.db";
        QCOMPARE(readAll(copy), readAll(demo));
        QVERIFY2(QFileInfo(copy).isWritable(), "the user's copy of the demo database must be writable");
        QCOMPARE(QDir(folder + "aliases").entryList(QDir::Files | QDir::Hidden), QStringList{"demo.db"});

        setAppFolderForTesting(folder);
        // Must follow the change of folder, so that the server's configuration is read for the new
        // one.
        Server::instance().reloadConfig();
        QCOMPARE(Server::instance().listAliases(), QStringList{"demo"});
        writeSetting("LastDataBaseName", "0");
        QCOMPARE(ReadIniValue(folder, "Param.ini", "General", "LastDataBaseName", "-1"), QString("0"));
        QVERIFY(!QFile::exists(bin + "Param.ini"));

        // Only the first start copies: a demo the user deleted stays deleted.
        QVERIFY(QFile::remove(copy));
        // The aliases folder is still there without its file, and that alone marks the settings
        // folder as used.
        provideDemoAlias(folder, installedDemoDatabase(bin));
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(chooseSettingsFolder(bin, configHome), folder);
    }

    void demoAliasOnlyForAFreshFolder_data()
    {
        QTest::addColumn<QString>("present"); // what the settings folder holds already
        QTest::addColumn<bool>("copied");
        QTest::newRow("nothing") << "" << true;
        // Param.ini does not count as a sign of earlier use; Client.ini or an aliases folder does.
        QTest::newRow("Param.ini only") << "Param.ini" << true;
        QTest::newRow("Client.ini") << "Client.ini" << false;
        // The slash at the end makes the test create a folder instead of a file.
        QTest::newRow("aliases folder") << "aliases/" << false;
    }
    void demoAliasOnlyForAFreshFolder()
    {
        QFETCH(QString, present);
        QFETCH(bool, copied);
        QTemporaryDir exe, configHome;
        // A writable executable folder keeps the settings, as on the old platform.
        const QString folder = chooseSettingsFolder(exe.path(), configHome.path());
        // The path goes in without a slash at the end and comes back with one, which the file
        // names appended below rely on.
        QCOMPARE(folder, exe.path() + '/');
        QVERIFY(!QFile::exists(configHome.filePath("talvane")));

        const QString demo = configHome.filePath("demo.db");
        writeAll(demo, "demo");
        if (present.endsWith('/'))
            QVERIFY(QDir(folder).mkdir(present));
        else if (!present.isEmpty())
            writeAll(folder + present, "[Server]\r\n");
        provideDemoAlias(folder, demo);
        QCOMPARE(QFile::exists(folder + "aliases/demo.db"), copied);

        // Without an installed demo (a build folder) nothing is made.
        QTemporaryDir bare;
        // This folder is as fresh as in the first row, so the absent source alone must prevent the
        // copy, and no empty aliases folder may remain.
        provideDemoAlias(bare.path(), bare.filePath("absent.db"));
        QVERIFY(!QFile::exists(bare.filePath("aliases")));
    }
};

// Gives the tests a QCoreApplication, which applicationDirPath needs, without requiring a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
