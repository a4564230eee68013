// File, Server…: the "Server Selection" dialog writes Client.ini and the alias list follows; its
// "Test" lists a server's aliases while the window goes on; start-up opens it by itself when the
// configured server cannot be reached.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include "client/Server.h"
#include "common/Error.h"
#include "support/ScriptedWindow.h"

using testenv::Engine;

namespace {

template <typename T>
T *child(QDialog &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s in the dialog", name);
    return found;
}

QStringList items(const QComboBox *box)
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    return names;
}

QStringList listed(QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

QByteArray clientIni(const testenv::TestServer &server)
{
    QFile f(server.appFolder() + "Client.ini");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServerDialog : public QObject {
    Q_OBJECT
private slots:
    // The menu item sits after Save and Export result…: New, Open, Save, Export result…, Server…,
    // History…, a separator, Exit.
    void menuOrder()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        TForm1 &form = w.create();
        QStringList texts;
        for (const QAction *a : form.ui.File1->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(texts, (QStringList{"New", "Open", "Save", "Export result\u2026", "Server\u2026", "History\u2026", "-",
                                     "Exit"}));
    }

    // Test lists the cluster's databases on the worker, asking for the password meanwhile; OK
    // writes Client.ini (never the password), the alias box is filled again, and the next start
    // reads the same server.
    void chooseAServerFromTheMenu()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("local");
        TForm1 &form = w.create();
        QCOMPARE(items(form.ui.CBAlias), QStringList{"local"});

        const QString password = testenv::pgPasswordRolePassword();
        w.script.logOnAnswers = {talvane::Credentials{testenv::pgPasswordRole(), password}};
        QStringList tested;
        QString whileConnecting;
        w.script.dialogDrivers = {[&](QDialog &d) {
            child<QRadioButton>(d, "RbTcpIp")->setChecked(true);
            child<QLineEdit>(d, "EdHost")->setText(testenv::pgHost());
            child<QLineEdit>(d, "EdPort")->setText(QString::number(testenv::pgPort()));
            child<QLineEdit>(d, "EdUser")->setText(testenv::pgPasswordRole());
            child<QPushButton>(d, "BtnTest")->click();
            // The click returns at once; the answer comes later.
            whileConnecting = child<QLabel>(d, "LblTestResult")->text();
            auto *list = child<QListWidget>(d, "LVAliases");
            if (!QTest::qWaitFor([&] { return list->count() > 0; }, 60000))
                qWarning("Test: %s", qPrintable(child<QLabel>(d, "LblTestResult")->text()));
            tested = listed(list);
            return true;
        }};
        form.ui.MiServer->trigger();
        QVERIFY(w.waitIdle());

        QCOMPARE(w.script.dialogsShown, QStringList{"Server Selection"});
        QCOMPARE(whileConnecting, QString("Connecting\u2026"));
        QVERIFY2(tested.contains("postgres"), qPrintable(tested.join(',')));
        QCOMPARE(w.script.logOnCount, 1); // the log-on Test took is used after OK
        // Tests running beside this one create and drop their own databases on the shared server
        // between the two listings: those are left out of the comparison.
        const QRegularExpression otherTests(QStringLiteral("^[ta]\\d+_"));
        const auto lasting = [&](QStringList names) {
            names.removeIf([&](const QString &name) { return otherTests.match(name).hasMatch(); });
            return names;
        };
        QCOMPARE(lasting(items(form.ui.CBAlias)), lasting(tested));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        const QByteArray ini = clientIni(w.server);
        for (const QByteArray &line :
             {QByteArray("Protocol=TCP/IP"), "Host=" + testenv::pgHost().toUtf8(),
              "Port=" + QByteArray::number(testenv::pgPort()), "User=" + testenv::pgPasswordRole().toUtf8()})
            QVERIFY2(ini.contains(line + "\r\n"), ini.constData());
        QVERIFY(!ini.contains(password.toUtf8()));

        TForm1 &next = w.create();
        QCOMPARE(lasting(items(next.ui.CBAlias)), lasting(tested));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
    }

    // Test of a server that is not there: one plain line, then the client library's words without
    // the driver's echo.
    void testOfAServerThatIsNotThere()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("local");
        TForm1 &form = w.create();
        const int closedPort = 1; // nothing listens there on a loopback
        QString said;
        w.script.dialogDrivers = {[&](QDialog &d) {
            child<QRadioButton>(d, "RbTcpIp")->setChecked(true);
            child<QLineEdit>(d, "EdHost")->setText("127.0.0.1");
            child<QLineEdit>(d, "EdPort")->setText(QString::number(closedPort));
            child<QPushButton>(d, "BtnTest")->click();
            auto *result = child<QLabel>(d, "LblTestResult");
            // A wait that runs out leaves nothing said, which the checks below refuse.
            if (QTest::qWaitFor([&] { return result->text() != QString("Connecting\u2026"); }, 60000))
                said = result->text();
            return false;
        }};
        form.ui.MiServer->trigger();
        QVERIFY(w.waitIdle());
        QVERIFY2(said.startsWith("No connection:\n"), qPrintable(said));
        QVERIFY2(said.contains(QString::number(closedPort)), qPrintable(said));
        QVERIFY2(!said.contains("QPSQL") && !said.contains('\t'), qPrintable(said));
        QCOMPARE(items(form.ui.CBAlias), QStringList{"local"});
    }

    // A configured server that cannot be reached, or a Client.ini that does not read: the clear
    // message, then the dialog with that message and what could be read; a choice made there
    // finishes the start-up, a cancel leaves Client.ini as it was.
    void startupOpensTheDialog_data()
    {
        QTest::addColumn<QString>("server");  // the [Server] lines
        QTest::addColumn<QString>("message"); // part of the box's text and of the dialog's reason
        QTest::addColumn<QString>("host");    // what the dialog shows
        QTest::addColumn<bool>("accept");
        for (const bool accept : {true, false}) {
            const char *suffix = accept ? ", chosen" : ", cancelled";
            QTest::addRow("nobody listens%s", suffix) << "Protocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=1"
                                                      << "127.0.0.1"
                                                      << "127.0.0.1" << accept;
            QTest::addRow("unknown protocol%s", suffix) << "Protocol=IPX/SPX\r\nHost=db.example"
                                                        << "Unknown protocol"
                                                        << "db.example" << accept;
            QTest::addRow("bad port%s", suffix) << "Protocol=TCP/IP\r\nPort=54x"
                                                << "Invalid port \"54x\""
                                                << "" << accept;
        }
    }
    void startupOpensTheDialog()
    {
        QFETCH(QString, server);
        QFETCH(QString, message);
        QFETCH(QString, host);
        QFETCH(bool, accept);
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("local");
        {
            // Written as by hand: a file that does not read is what start-up must meet.
            QFile f(w.server.appFolder() + "Client.ini");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(("; by hand\r\n[Server]\r\n" + server + "\r\n").toUtf8());
        }
        try {
            talvane::Server::instance().reloadConfig();
        } catch (const talvane::Error &) {}
        const QByteArray before = clientIni(w.server);
        QString reason, shownHost;
        w.script.dialogDrivers = {[&](QDialog &d) {
            reason = child<QLabel>(d, "LblReason")->text();
            shownHost = child<QLineEdit>(d, "EdHost")->text();
            if (!accept)
                return false;
            child<QRadioButton>(d, "RbSingleUser")->setChecked(true);
            child<QLineEdit>(d, "EdFolder")->setText("aliases");
            d.accept();
            return d.result() == QDialog::Accepted;
        }};
        TForm1 &form = w.create();

        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.script.boxes[0].text.contains(message), qPrintable(w.script.boxes[0].text));
        QCOMPARE(w.script.dialogsShown, QStringList{"Server Selection"});
        QVERIFY2(reason.contains(message), qPrintable(reason));
        QCOMPARE(shownHost, host);
        if (!accept) {
            QCOMPARE(clientIni(w.server), before);
            QCOMPARE(form.ui.CBAlias->count(), 0);
            return;
        }
        QCOMPARE(items(form.ui.CBAlias), QStringList{"local"});
        const QByteArray ini = clientIni(w.server);
        QVERIFY2(ini.startsWith("; by hand\r\n[Server]\r\nProtocol=Single User\r\n"), ini.constData());
        QVERIFY2(ini.contains("Folder=aliases\r\n"), ini.constData());
    }

    // OK with a choice that cannot work says why and keeps the dialog open.
    void okRefusesAChoiceThatCannotWork()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("local");
        TForm1 &form = w.create();
        const QByteArray before = clientIni(w.server);
        QStringList said;
        w.script.dialogDrivers = {[&](QDialog &d) {
            child<QRadioButton>(d, "RbSingleUser")->setChecked(true);
            child<QLineEdit>(d, "EdFolder")->setText("no such folder");
            d.accept();
            said << child<QLabel>(d, "LblTestResult")->text();
            child<QRadioButton>(d, "RbTcpIp")->setChecked(true);
            child<QLineEdit>(d, "EdPort")->setText("70000");
            d.accept();
            said << child<QLabel>(d, "LblTestResult")->text();
            return d.result() == QDialog::Accepted;
        }};
        form.ui.MiServer->trigger();
        QVERIFY(w.waitIdle());
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].contains("does not exist"), qPrintable(said[0]));
        QVERIFY2(said[1].contains("1 to 65535"), qPrintable(said[1]));
        QCOMPARE(clientIni(w.server), before);
        QCOMPARE(items(form.ui.CBAlias), QStringList{"local"});
    }
};

QTEST_MAIN(TestServerDialog)
#include "tst_server_dialog.moc"
