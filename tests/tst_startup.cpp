#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "app/SqlEditor.h"
#include "app/UntMain.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "support/TestEnv.h"

using talvane::Credentials;
using talvane::DialogScript;
using talvane::InstallDialogScript;
using talvane::ReadSetting;
using talvane::WriteSetting;
using testenv::Engine;

namespace {

const QString InitialSql = QStringLiteral("Select\n\nFrom\n\nWhere");

// Installs a dialog script for the life of one test.
struct ScriptedDialogs {
    DialogScript script;
    ScriptedDialogs() { InstallDialogScript(&script); }
    ~ScriptedDialogs() { InstallDialogScript(nullptr); }
};

QString iniText(const testenv::TestServer &server)
{
    QFile f(server.appFolder() + "Param.ini");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// A loopback port that nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

QString writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    return path;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initialLayout()
    {
        testenv::TestServer server(Engine::Sqlite);
        ScriptedDialogs dialogs;
        TForm1 form;

        QCOMPARE(form.objectName(), QString("Form1"));
        QCOMPARE(form.size(), QSize(633, 638));
        QStringList pages;
        for (int i = 0; i < form.PageControl1->count(); ++i)
            pages << form.PageControl1->tabText(i);
        QCOMPARE(pages, (QStringList{"Help", "Whats new ?", "SQL"}));
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet2);
        pages.clear();
        for (int i = 0; i < form.PageControl2->count(); ++i)
            pages << form.PageControl2->tabText(i);
        QCOMPARE(pages, (QStringList{"DataSert Result", "Query Parameters", "Join Builder", "Delphi Source", "My Remark"}));
        QCOMPARE(form.PageControl2->currentWidget(), form.TabSheet5);

        QCOMPARE(form.GroupBox1->title(), QString("Choose Alias"));
        QCOMPARE(form.GroupBox2->title(), QString("Sql - Query"));
        QVERIFY(form.CBAlias->isEditable());
        QCOMPARE(form.Memo1->toPlainText(), InitialSql);
        QCOMPARE(form.Memo1->toolTip(), QString("Press Mouse Right Click or [Ctrl]+[Space]"));
        QCOMPARE(form.BtnRun->text(), QString("Run"));
        QVERIFY(form.Memo2->toPlainText().startsWith("Shalom FF users,\n\nDisclaimer\n==========\n"));
        QVERIFY(form.Memo2->toPlainText().contains("\n4) press run.\n5) Enjoy !\n"));
        QVERIFY(form.RichEdit1->toPlainText().startsWith("\n\nwhats new ?\n\n\nVer 0.2\n\n\nRun Button"));

        QStringList items;
        for (QAction *a : form.File1->actions()) {
            items << (a->isSeparator() ? QString("-") : a->text());
            QVERIFY(a->shortcut().isEmpty());
        }
        QCOMPARE(items, (QStringList{"New", "Open", "Save", "-", "Exit"}));
        QCOMPARE(form.Timer1->interval(), 1000);
        QVERIFY(form.Timer1->isActive());
        QVERIFY(dialogs.script.boxes.isEmpty());
    }

    void noSettingsFile_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void noSettingsFile()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        const QString alias = server.createAlias("startup_a", {"CREATE TABLE t(id INTEGER)"});
        QVERIFY(!QFile::exists(server.appFolder() + "Param.ini"));
        ScriptedDialogs dialogs;
        TForm1 form;

        QVERIFY2(dialogs.script.boxes.isEmpty(), qPrintable(dialogs.script.boxes.value(0).text));
        QVERIFY(form.CBAlias->findText(alias) >= 0);
        QCOMPARE(form.CBAlias->currentIndex(), -1);
        QCOMPARE(form.CBAlias->currentText(), QString("Pick Alias"));
        QCOMPARE(ReadSetting("LastDataBaseName", "missing"), QString("-1"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.OpenDialog1.fileName, QString());
        QCOMPARE(form.Memo1->toPlainText(), InitialSql);
        QVERIFY(!form.FModified);
    }

    void storedIndexPastTheEnd_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void storedIndexPastTheEnd()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        server.createAlias("startup_b");
        WriteSetting("LastDataBaseName", "100000");
        ScriptedDialogs dialogs;
        TForm1 form;

        QVERIFY2(dialogs.script.boxes.isEmpty(), qPrintable(dialogs.script.boxes.value(0).text));
        QVERIFY(form.CBAlias->count() > 0);
        QCOMPARE(form.CBAlias->currentIndex(), -1);
        QCOMPARE(form.CBAlias->currentText(), QString("Pick Alias"));
        // Step 6 stores what is selected now.
        QCOMPARE(ReadSetting("LastDataBaseName", "missing"), QString("-1"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
    }

    void storedIndexNotANumber()
    {
        testenv::TestServer server(Engine::Sqlite);
        server.createAlias("startup_c");
        const QString doc = writeFile(server.appFolder() + "doc.sql", "select 1\r\n");
        WriteSetting("LastDataBaseName", "abc");
        WriteSetting("InitialDir", doc);
        ScriptedDialogs dialogs;
        TForm1 form;

        QCOMPARE(dialogs.script.boxes.size(), 1);
        QCOMPARE(dialogs.script.boxes[0].caption, QCoreApplication::applicationName());
        QCOMPARE(dialogs.script.boxes[0].text, QString("'abc' is not a valid integer value."));
        // Steps 5 to 8 did not run.
        QCOMPARE(form.Memo1->toPlainText(), InitialSql);
        QCOMPARE(ReadSetting("LastDataBaseName", "missing"), QString("abc"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.OpenDialog1.fileName, QString());
        QCOMPARE(form.CBAlias->currentIndex(), -1);
        QVERIFY(form.CBAlias->count() > 0);
    }

    void chosenAliasSelectedAfterRestart_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void chosenAliasSelectedAfterRestart()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        server.createAlias("startup_d1");
        const QString alias = server.createAlias("startup_d2", {"CREATE TABLE items(id INTEGER, name TEXT)"});
        ScriptedDialogs dialogs;
        {
            TForm1 first;
            const int index = first.CBAlias->findText(alias);
            QVERIFY(index >= 0);
            first.CBAlias->setCurrentIndex(index);
            emit first.CBAlias->activated(index);   // as when the user picks it
            QCOMPARE(ReadSetting("LastDataBaseName", "missing"), QString::number(index));
            QVERIFY(first.close());
        }
        TForm1 second;
        QVERIFY2(dialogs.script.boxes.isEmpty(), qPrintable(dialogs.script.boxes.value(0).text));
        QCOMPARE(second.CBAlias->currentText(), alias);
        QCOMPARE(second.windowTitle(), TForm1::Title);
        QVERIFY(dialogs.script.saveProposed.isEmpty());
    }

    void storedDocument_data()
    {
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void storedDocument()
    {
        QFETCH(bool, isFolder);
        testenv::TestServer server(Engine::Sqlite);
        QString doc = server.appFolder() + "docs";
        QDir().mkpath(doc);
        if (!isFolder)
            doc = writeFile(doc + "/q1.sql", "select *\r\nfrom t\r\n");
        WriteSetting("InitialDir", doc);
        ScriptedDialogs dialogs;
        TForm1 form;

        QVERIFY2(dialogs.script.boxes.isEmpty(), qPrintable(dialogs.script.boxes.value(0).text));
        QCOMPARE(form.windowTitle(), TForm1::Title + " - " + doc);
        QCOMPARE(form.OpenDialog1.fileName, doc);
        QCOMPARE(form.Memo1->toPlainText(), isFolder ? InitialSql : QString("select *\nfrom t\n"));
        QVERIFY(!form.FModified);
    }

    void serverUnreachable()
    {
        testenv::TestServer server(Engine::Postgres);
        server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=postgres\r\n")
                                  .arg(closedPort()));
        WriteSetting("LastDataBaseName", "0");
        ScriptedDialogs dialogs;
        TForm1 form;

        QCOMPARE(dialogs.script.boxes.size(), 1);
        QCOMPARE(dialogs.script.boxes[0].caption, QCoreApplication::applicationName());
        QVERIFY2(dialogs.script.boxes[0].text.contains("connect", Qt::CaseInsensitive)
                     || dialogs.script.boxes[0].text.contains("refused", Qt::CaseInsensitive),
                 qPrintable(dialogs.script.boxes[0].text));
        QCOMPARE(form.CBAlias->count(), 0);
        QCOMPARE(form.CBAlias->currentText(), QString("Pick Alias"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.OpenDialog1.fileName, QString());
        QCOMPARE(ReadSetting("LastDataBaseName", "missing"), QString("0"));
    }

    void closeAsksToSaveOnlyWhenModified()
    {
        testenv::TestServer server(Engine::Sqlite);
        ScriptedDialogs dialogs;
        {
            TForm1 form;
            form.FormClose();
            QVERIFY(form.close());
            QVERIFY(dialogs.script.saveProposed.isEmpty());
        }
        {
            TForm1 form;
            QTest::keyClick(form.Memo1, Qt::Key_Right);
            QVERIFY(form.FModified);
            form.Exit1Click();   // the save dialog opens at once; cancelled, nothing is saved
            QCOMPARE(dialogs.script.saveProposed.size(), 1);
            QCOMPARE(QDir(server.appFolder()).entryList({"*.sql", "*.csv", "*.mr"}, QDir::Files), QStringList());
        }
        QVERIFY(dialogs.script.boxes.isEmpty());
    }

    void failedSaveKeepsTheWindowOpen()
    {
        testenv::TestServer server(Engine::Sqlite);
        ScriptedDialogs dialogs;
        TForm1 form;
        form.show();
        QTest::keyClick(form.Memo1, Qt::Key_A);
        QVERIFY(form.FModified);
        dialogs.script.saveAnswers = {server.appFolder() + "missing-folder/q1"};
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(form.FModified);
        QCOMPARE(dialogs.script.boxes.size(), 1);
        QCOMPARE(dialogs.script.boxes[0].caption, QCoreApplication::applicationName());
        // The user may close again; this time the save goes through.
        dialogs.script.saveAnswers = {server.appFolder() + "q1"};
        QVERIFY(form.close());
        QVERIFY(QFile::exists(server.appFolder() + "q1.sql"));
    }

    void logOnThroughTheDialog()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::TestServer server(Engine::Postgres, testenv::pgPasswordRole());
        const QString alias = server.createAlias("startup_logon");
        ScriptedDialogs dialogs;
        dialogs.script.logOnAnswers = {Credentials{testenv::pgPasswordRole(), testenv::pgPasswordRolePassword()}};
        TForm1 form;

        QVERIFY2(dialogs.script.boxes.isEmpty(), qPrintable(dialogs.script.boxes.value(0).text));
        QCOMPARE(dialogs.script.logOnCount, 1);
        QCOMPARE(dialogs.script.logOnUsers.value(0), testenv::pgPasswordRole());
        QVERIFY(form.CBAlias->findText(alias) >= 0);
    }

    void wrongPasswordShowsTheServersMessage()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::TestServer server(Engine::Postgres, testenv::pgPasswordRole());
        server.createAlias("startup_badpw");
        ScriptedDialogs dialogs;
        const QString wrong = "Not-The-Password-99";
        dialogs.script.logOnAnswers = {Credentials{testenv::pgPasswordRole(), wrong}};   // then cancel
        TForm1 form;

        QCOMPARE(dialogs.script.boxes.size(), 1);
        const QString text = dialogs.script.boxes[0].text;
        QCOMPARE(dialogs.script.boxes[0].caption, QCoreApplication::applicationName());
        QVERIFY2(text.contains("password authentication failed"), qPrintable(text));
        QVERIFY(!text.contains(wrong));
        for (const QString &m : std::as_const(dialogs.script.logOnMessages))
            QVERIFY(!m.contains(wrong));
        QVERIFY(dialogs.script.logOnCount >= 1);
        QCOMPARE(form.CBAlias->count(), 0);
        QCOMPARE(form.windowTitle(), TForm1::Title);
        // Nothing of the log-on reaches the settings store.
        QVERIFY(!iniText(server).contains(wrong));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
