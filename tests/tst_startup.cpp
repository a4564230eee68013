/*
 * Exercises the start-up of the main window, TForm1, and checks which alias and document come
 * back, what is stored again and which messages appear. A test first prepares aliases, stored
 * settings or the client's connection settings through ScriptedWindow, and only then makes the
 * form, because start-up reads them at that moment. Boxes and dialogs end up in w.script, which
 * also supplies prepared answers, so the number of boxes shows whether a step failed. The later
 * tests put a closed port, a slow proxy or a silent server between the window and PostgreSQL.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "app/UntMain.h"
#include "client/CatalogueReader.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ui/ParamGridView.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/SilentServer.h"
#include "support/TcpProxy.h"
#include "support/TestEnv.h"

using talvane::Credentials;
using talvane::readSetting;
using talvane::SqlEditor;
using talvane::writeSetting;
using testenv::Engine;

namespace {

const QString InitialSql = QStringLiteral("Select\n\nFrom\n\nWhere");

// Reads the file as raw text, so that a search covers whatever was written and not only the keys a
// test would ask for. A file that cannot be opened reads as empty text.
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
    // Port 0 lets the kernel pick a free port at bind, so tests running side by side do not
    // collide on a fixed number.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // bind leaves addr unchanged, so the chosen port has to be read back. The socket is closed
    // without ever listening, which makes a later connection fail at once instead of waiting.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order: without ntohs a little-endian machine would return
    // 16540 (0x409C) for port 40000 (0x9C40).
    return ntohs(addr.sin_port);
}

// Returns the path so that a call can be used directly as the value of a setting. Empty data still
// creates the file, which the test of the changed alias list relies on.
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
        testenv::ScriptedWindow w(Engine::Sqlite);
        // The schema browser's dock widens the window; without it the window is as described.
        writeSetting("SchemaBrowserVisible", "0");
        TForm1 &form = w.create();

        QCOMPARE(form.objectName(), QString("Form1"));
        QCOMPARE(form.size(), QSize(633, 638));
        QStringList pages;
        for (int i = 0; i < form.ui.PageControl1->count(); ++i)
            pages << form.ui.PageControl1->tabText(i);
        QCOMPARE(pages, (QStringList{"Help", "Whats new ?", "SQL"}));
        QCOMPARE(form.ui.PageControl1->currentWidget(), form.ui.TabSheet2);
        pages.clear();
        for (int i = 0; i < form.ui.PageControl2->count(); ++i)
            pages << form.ui.PageControl2->tabText(i);
        QCOMPARE(pages, (QStringList{"DataSert Result", "Query Parameters", "Join Builder", "Delphi Source",
                                     "My Remark", "Plan"}));
        QCOMPARE(form.ui.PageControl2->currentWidget(), form.ui.TabSheet5);

        QCOMPARE(form.ui.GroupBox1->title(), QString("Choose Alias"));
        QCOMPARE(form.ui.GroupBox2->title(), QString("Sql - Query"));
        QVERIFY(form.ui.CBAlias->isEditable());
        QCOMPARE(form.ui.Memo1->toPlainText(), InitialSql);
        QCOMPARE(form.ui.Memo1->toolTip(), QString("Press Mouse Right Click or [Ctrl]+[Space]"));
        QCOMPARE(form.ui.BtnRun->text(), QString("Run"));
        QVERIFY(form.ui.Memo2->toPlainText().startsWith("Shalom FF users,\n\nDisclaimer\n==========\n"));
        QVERIFY(form.ui.Memo2->toPlainText().contains("\n4) press run.\n5) Enjoy !\n"));
        QVERIFY(form.ui.RichEdit1->toPlainText().startsWith("\n\nwhats new ?\n\n\nVer 0.2\n\n\nRun Button"));

        QStringList items;
        // Separators carry no text, so they enter the list as a dash and the grouping of the menu
        // is compared along with its order.
        for (QAction *a : form.ui.File1->actions()) {
            items << (a->isSeparator() ? QString("-") : a->text());
            QVERIFY(a->shortcut().isEmpty());
        }
        QCOMPARE(items, (QStringList{"New", "Open", "Save", "Export result…", "Server…", "History…", "-", "Exit"}));
        QCOMPARE(form.ui.Timer1->interval(), 1000);
        QVERIFY(form.ui.Timer1->isActive());
        QVERIFY(w.script.boxes.isEmpty());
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
        testenv::ScriptedWindow w(engine);
        const QString alias = w.server.createAlias("startup_a", {"CREATE TABLE t(id INTEGER)"});
        // This has to be checked before the form exists, because start-up itself stores the
        // selection, even when nothing is selected.
        QVERIFY(!QFile::exists(w.server.appFolder() + "Param.ini"));
        TForm1 &form = w.create();

        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QVERIFY(form.ui.CBAlias->findText(alias) >= 0);
        QCOMPARE(form.ui.CBAlias->currentIndex(), -1);
        QCOMPARE(form.ui.CBAlias->currentText(), QString("Pick Alias"));
        // The default "missing" tells a key that was not written from one that was written as -1.
        QCOMPARE(readSetting("LastDataBaseName", "missing"), QString("-1"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        QCOMPARE(form.ui.Memo1->toPlainText(), InitialSql);
        QVERIFY(!form.isModified());
    }

    void storedIndexPastTheEnd_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // An index beyond the list counts as no choice and raises no message: 100000 is past the last
    // alias, so the selection stays at -1 and that value replaces the stored one.
    void storedIndexPastTheEnd()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        testenv::ScriptedWindow w(engine);
        w.server.createAlias("startup_b");
        writeSetting("LastDataBaseName", "100000");
        TForm1 &form = w.create();

        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QVERIFY(form.ui.CBAlias->count() > 0);
        QCOMPARE(form.ui.CBAlias->currentIndex(), -1);
        QCOMPARE(form.ui.CBAlias->currentText(), QString("Pick Alias"));
        // Step 6 stores what is selected now.
        QCOMPARE(readSetting("LastDataBaseName", "missing"), QString("-1"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
    }

    // A stored index that is not a number ends start-up with a message. A valid document is stored
    // as well, so that its absence from the editor, the title and the open dialog proves that the
    // later steps were skipped.
    void storedIndexNotANumber()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("startup_c");
        const QString doc = writeFile(w.server.appFolder() + "doc.sql", "select 1\r\n");
        writeSetting("LastDataBaseName", "abc");
        writeSetting("InitialDir", doc);
        TForm1 &form = w.create();

        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
        QCOMPARE(w.script.boxes[0].text, QString("'abc' is not a valid integer value."));
        // Steps 5 to 8 did not run.
        QCOMPARE(form.ui.Memo1->toPlainText(), InitialSql);
        QCOMPARE(readSetting("LastDataBaseName", "missing"), QString("abc"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        QCOMPARE(form.ui.CBAlias->currentIndex(), -1);
        // The list was filled before the index was read, so the user can still pick an alias after
        // the message.
        QVERIFY(form.ui.CBAlias->count() > 0);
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
        testenv::ScriptedWindow w(engine);
        w.server.createAlias("startup_d1");
        const QString alias = w.server.createAlias("startup_d2", {"CREATE TABLE items(id INTEGER, name TEXT)"});
        {
            TForm1 &first = w.create();
            const int index = first.ui.CBAlias->findText(alias);
            QVERIFY(index >= 0);
            // setCurrentIndex does not emit activated, which Qt reserves for choices made by the
            // user, so the signal has to be sent separately.
            first.ui.CBAlias->setCurrentIndex(index);
            emit first.ui.CBAlias->activated(index); // as when the user picks it
            QVERIFY(w.waitIdle());
            QCOMPARE(readSetting("LastDataBaseName", "missing"), QString::number(index));
            QVERIFY(first.close());
        }
        TForm1 &second = w.create();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QCOMPARE(second.ui.CBAlias->currentText(), alias);
        QCOMPARE(second.windowTitle(), TForm1::Title);
        QVERIFY(w.script.saveProposed.isEmpty());
    }

    // The index alone would select another database once the list changes; the name stored
    // beside it keeps the choice, or selects none when that alias is gone.
    void rememberedAliasAfterTheListChanged_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("change");
        for (const Engine e : {Engine::Sqlite, Engine::Postgres}) {
            for (const char *change : {"added before", "removed before", "removed itself"})
                QTest::newRow(qPrintable(testenv::engineName(e) + " " + change)) << e << QString(change);
        }
    }
    // Suppose the three aliases are listed at 0, 1 and 2, so that chosen is stored as 1. Adding
    // one in front moves chosen to 2, and removing the first moves it to 0; in both cases the name
    // must win over the index. If chosen itself is removed, index 1 belongs to the former third
    // alias, which must not be selected in its place.
    void rememberedAliasAfterTheListChanged()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, change);
        TESTENV_REQUIRE(engine);
        testenv::ScriptedWindow w(engine);
        QStringList mine{w.server.createAlias("remembered_a"), w.server.createAlias("remembered_b"),
                         w.server.createAlias("remembered_c")};
        QString first, chosen; // the middle one of the three as listed, and the one before it
        int index = -1;
        {
            TForm1 &form = w.create();
            // Sorted by position in the list and not by text, so the test does not depend on how
            // the list orders names.
            std::sort(mine.begin(), mine.end(), [&](const QString &a, const QString &b) {
                return form.ui.CBAlias->findText(a) < form.ui.CBAlias->findText(b);
            });
            first = mine[0];
            chosen = mine[1];
            index = form.ui.CBAlias->findText(chosen);
            QVERIFY(index > form.ui.CBAlias->findText(first));
            w.chooseAlias(chosen);
            QCOMPARE(readSetting("LastDataBaseName", "missing"), QString::number(index));
            QCOMPARE(readSetting("LastDataBaseTitle", "missing"), chosen);
        }
        // An alias that sorts before every other: "a..." before "postgres" and "t<pid>_...".
        const QString added = QString("a%1_added").arg(QCoreApplication::applicationPid());
        // A failed check returns from the test at once, so the guard is what keeps the added
        // database from staying on the shared server. IF EXISTS covers a return before the
        // database was created.
        const auto dropAdded = qScopeGuard([&] {
            if (engine == Engine::Postgres && change == "added before")
                w.server.exec("postgres", {"DROP DATABASE IF EXISTS " + added + " WITH (FORCE)"});
        });
        // WITH (FORCE) ends sessions still connected to the database, for example from the first
        // window; PostgreSQL refuses to drop a database that is in use.
        const auto remove = [&](const QString &alias) {
            if (engine == Engine::Sqlite)
                QVERIFY(QFile::remove(w.server.aliasFolder() + "/" + alias + ".db"));
            else
                w.server.exec("postgres", {"DROP DATABASE \"" + alias + "\" WITH (FORCE)"});
        };
        // An empty file is enough for the new SQLite alias, since SQLite reads a file of zero
        // bytes as an empty database.
        if (change == "added before") {
            if (engine == Engine::Sqlite)
                writeFile(w.server.aliasFolder() + "/" + added + ".db", {});
            else
                w.server.exec("postgres", {"CREATE DATABASE " + added});
        } else {
            remove(change == "removed itself" ? chosen : first);
        }

        TForm1 &form = w.create();
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
        // When the stored name is no longer listed, the index is not used as a fallback, and both
        // keys are reset so that the next start does not look for the lost alias again.
        if (change == "removed itself") {
            QCOMPARE(form.ui.CBAlias->currentIndex(), -1);
            QCOMPARE(form.ui.CBAlias->currentText(), QString("Pick Alias"));
            QCOMPARE(readSetting("LastDataBaseName", "missing"), QString("-1"));
            QCOMPARE(readSetting("LastDataBaseTitle", "missing"), QString());
        } else {
            // The stored index alone would now name another alias. (Not asserted on the shared
            // server, where tests running beside this one add and drop databases meanwhile.)
            if (engine == Engine::Sqlite)
                QVERIFY(form.ui.CBAlias->itemText(index) != chosen);
            QCOMPARE(form.ui.CBAlias->currentText(), chosen);
            QCOMPARE(readSetting("LastDataBaseName", "missing"), QString::number(form.ui.CBAlias->currentIndex()));
            QCOMPARE(readSetting("LastDataBaseTitle", "missing"), chosen);
        }
    }

    // Settings written before the name was kept beside the index: the index alone decides.
    void storedIndexWithoutAName()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.createAlias("plain_a");
        w.server.createAlias("plain_b");
        // Positions count from 0, so 1 means plain_b. Start-up then stores the name as well, and
        // from the next start on the name can protect the choice.
        writeSetting("LastDataBaseName", "1");
        TForm1 &form = w.create();
        QCOMPARE(form.ui.CBAlias->currentText(), QString("plain_b"));
        QCOMPARE(readSetting("LastDataBaseTitle", "missing"), QString("plain_b"));
    }

    void storedDocument_data()
    {
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    // InitialDir may hold a file or a folder. Both show in the title and in the open dialog, but
    // only a file replaces the editor's text, with its CR LF line ends turned into single line
    // feeds.
    void storedDocument()
    {
        QFETCH(bool, isFolder);
        testenv::ScriptedWindow w(Engine::Sqlite);
        QString doc = w.server.appFolder() + "docs";
        QDir().mkpath(doc);
        if (!isFolder)
            doc = writeFile(doc + "/q1.sql", "select *\r\nfrom t\r\n");
        writeSetting("InitialDir", doc);
        TForm1 &form = w.create();

        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QCOMPARE(form.windowTitle(), TForm1::Title + " - " + doc);
        QCOMPARE(form.ui.OpenDialog1->fileName, doc);
        QCOMPARE(form.ui.Memo1->toPlainText(), isFolder ? InitialSql : QString("select *\nfrom t\n"));
        // Loading must not count as an edit, or closing an untouched window would ask to save.
        QVERIFY(!form.isModified());
    }

    void serverUnreachable()
    {
        // No test cluster needed: the server configured below is one that nobody answers for.
        testenv::ScriptedWindow w(Engine::Sqlite);
        w.server.writeClientIni(
            QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=postgres\r\n").arg(closedPort()));
        // 0 would be a valid first choice if the list could be read. It must still be stored
        // afterwards: a server that is down for one start may not cost the user the remembered
        // alias.
        writeSetting("LastDataBaseName", "0");
        TForm1 &form = w.create();

        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
        QVERIFY2(w.script.boxes[0].text.contains("connect", Qt::CaseInsensitive)
                     || w.script.boxes[0].text.contains("refused", Qt::CaseInsensitive),
                 qPrintable(w.script.boxes[0].text));
        QCOMPARE(form.ui.CBAlias->count(), 0);
        QCOMPARE(form.ui.CBAlias->currentText(), QString("Pick Alias"));
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        QCOMPARE(readSetting("LastDataBaseName", "missing"), QString("0"));
    }

    void closeAsksToSaveOnlyWhenModified()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        {
            TForm1 &form = w.create();
            form.FormClose();
            QVERIFY(form.close());
            QVERIFY(w.script.saveProposed.isEmpty());
        }
        {
            TForm1 &form = w.create();
            // Moving the cursor is enough to mark the window as modified, although no character
            // changes.
            QTest::keyClick(form.ui.Memo1, Qt::Key_Right);
            QVERIFY(form.isModified());
            form.Exit1Click(); // the save dialog opens at once; cancelled, nothing is saved
            QCOMPARE(w.script.saveProposed.size(), 1);
            // Only document extensions are listed, because the settings file lives in the same
            // folder.
            QCOMPARE(QDir(w.server.appFolder()).entryList({"*.sql", "*.csv", "*.mr"}, QDir::Files), QStringList());
        }
        QVERIFY(w.script.boxes.isEmpty());
    }

    void failedSaveKeepsTheWindowOpen()
    {
        testenv::ScriptedWindow w(Engine::Sqlite);
        TForm1 &form = w.create();
        form.show();
        QTest::keyClick(form.ui.Memo1, Qt::Key_A);
        QVERIFY(form.isModified());
        // The folder does not exist, so the save fails after a name has been given. close() must
        // then return false, or the typed text would be lost with the window.
        w.script.saveAnswers = {w.server.appFolder() + "missing-folder/q1"};
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(form.isModified());
        QCOMPARE(w.script.boxes.size(), 1);
        QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
        // The user may close again; this time the save goes through.
        w.script.saveAnswers = {w.server.appFolder() + "q1"};
        QVERIFY(form.close());
        // The answer was q1 without an extension, and the save adds .sql to it.
        QVERIFY(QFile::exists(w.server.appFolder() + "q1.sql"));
    }

    // A server that answers slowly, and one that cannot be reached: the window is on screen at
    // once with the editor read-only, and the steps end as always: everything restored, or the
    // first failing step's message with the steps after it skipped.
    void slowOrUnreachableServer_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("slow") << true;
        QTest::newRow("unreachable") << false;
    }
    void slowOrUnreachableServer()
    {
        QFETCH(bool, reachable);
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::ScriptedWindow w(Engine::Postgres);
        const QString alias = w.server.createAlias("startup_slow", {"CREATE TABLE items (id INTEGER)"});
        // Asked while the client settings still lead straight to the test server. After
        // writeClientIni below, the same call would go through the proxy or to the closed port.
        const int index = int(talvane::CatalogueReader().aliasNames().indexOf(alias));
        QVERIFY(index >= 0);
        writeSetting("LastDataBaseName", QString::number(index));
        // Tests running beside this one add and drop databases, so the index alone may point elsewhere.
        writeSetting("LastDataBaseTitle", alias);
        const QString doc = writeFile(w.server.appFolder() + "q1.sql", "select id\r\nfrom items\r\n");
        writeSetting("InitialDir", doc);
        testenv::TcpProxy slow(testenv::pgPort(), testenv::TcpProxy::Mode::Slow, 1500);
        w.server.writeClientIni(QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=%2\r\n")
                                    .arg(reachable ? slow.port() : closedPort())
                                    .arg(testenv::pgSuperUser()));

        // The form is made by hand so that it can be inspected while start-up is still running;
        // waitIdle follows only after those checks.
        w.form = std::make_unique<TForm1>();
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // Only the slow server is sure to keep start-up busy here, as a refused connection may
        // already have ended it.
        if (reachable) {
            QVERIFY(w.form->isStarting());
            QVERIFY(w.form->ui.Memo1->isReadOnly());
            // Typed keys must be dropped now, since the restored document would overwrite them.
            QTest::keyClicks(w.form->ui.Memo1, "typed");
            QCOMPARE(w.form->ui.Memo1->toPlainText(), InitialSql);
            // What the restore writes, and what would replace it, waits with the editor.
            QVERIFY(w.form->ui.MemoRemark->isReadOnly());
            QCOMPARE(w.form->ui.AdvGridParam->editTriggers(), QAbstractItemView::NoEditTriggers);
            QVERIFY(!w.form->ui.MiNew->isEnabled());
            QVERIFY(!w.form->ui.Open1->isEnabled());
            QVERIFY(!w.form->ui.Save1->isEnabled());
        }
        QVERIFY(w.waitIdle());
        TForm1 &form = *w.form;
        // The lock has to be lifted on both outcomes, or an unreachable server would leave an
        // editor that takes no text.
        QVERIFY(!form.ui.Memo1->isReadOnly());
        QVERIFY(!form.ui.MemoRemark->isReadOnly());
        QVERIFY(form.ui.AdvGridParam->editTriggers() != QAbstractItemView::NoEditTriggers);
        QVERIFY(form.ui.MiNew->isEnabled() && form.ui.Open1->isEnabled() && form.ui.Save1->isEnabled());
        if (reachable) {
            QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.boxTexts()));
            QCOMPARE(form.ui.CBAlias->currentText(), alias);
            QCOMPARE(form.ui.Memo1->toPlainText(), QString("select id\nfrom items\n"));
            // The alias holds one table, so one entry shows that its tables were read and not just
            // its name selected.
            QCOMPARE(form.ui.CBLeftTables->count(), 1);
            QCOMPARE(form.ui.PopupMenu1->actions().size(), 1);
            QCOMPARE(form.windowTitle(), TForm1::Title + " - " + doc);
            QCOMPARE(form.ui.OpenDialog1->fileName, doc);
        } else {
            QCOMPARE(w.script.boxes.size(), 1);
            QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
            QCOMPARE(form.ui.CBAlias->count(), 0);
            QCOMPARE(form.ui.Memo1->toPlainText(), InitialSql);
            QCOMPARE(form.windowTitle(), TForm1::Title);
            QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        }
    }

    // A server that takes the connection and never says a word, and one that logs on and then
    // swallows every byte: the window is on screen at once, start-up ends in the error after
    // ConnectTimeout, the editor takes text, a Run on the alias through the same server fails the
    // same way, and once a real server answers a Run works.
    void silentServer_data()
    {
        QTest::addColumn<bool>("logsOn");
        QTest::addColumn<QString>("message");
        QTest::newRow("never answers") << false << "timeout";
        QTest::newRow("silent after log-on") << true << "accepted the log-on but did not answer within 2 s";
    }
    void silentServer()
    {
        QFETCH(bool, logsOn);
        QFETCH(QString, message);
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::ScriptedWindow w(Engine::Postgres);
        const QString alias = w.server.createAlias("startup_silent", {"CREATE TABLE items (id INTEGER)"});
        // The two servers hit different waits. With the first the log-on itself does not finish,
        // so the connection attempt has to time out; with the second the log-on succeeds, and the
        // wait for the answer to a later request has to be limited separately.
        testenv::SilentServer silent;
        testenv::TcpProxy swallowing(testenv::pgPort(), testenv::TcpProxy::Mode::SilentAfterLogOn);
        // ConnectTimeout=2 is the source of the "2 s" in the second row's expected message, so the
        // two must change together.
        w.server.writeClientIni(
            QString("[Server]\r\nProtocol=TCP/IP\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=%2\r\nConnectTimeout=2\r\n")
                .arg(logsOn ? swallowing.port() : silent.port())
                .arg(testenv::pgSuperUser()));
        w.form = std::make_unique<TForm1>();
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        QVERIFY(w.form->isStarting());
        QVERIFY(w.waitIdle(20000));
        QVERIFY(w.form->isVisible());
        QCOMPARE(w.script.boxes.size(), 1);
        QVERIFY2(w.script.boxes[0].text.contains(message), qPrintable(w.boxTexts()));
        QCOMPARE(w.form->ui.CBAlias->count(), 0);
        w.form->ui.Memo1->clear();
        QTest::keyClicks(w.form->ui.Memo1, "select 1");
        QCOMPARE(w.form->ui.Memo1->toPlainText(), QString("select 1"));

        // The list stayed empty, so the alias is entered as free text, which the editable box
        // allows.
        w.form->ui.CBAlias->setEditText(alias);
        w.form->ui.BtnRun->click();
        QVERIFY(w.waitIdle(20000));
        // Boxes add up over the whole test: start-up gave the first and this Run the second. The
        // count must still be 2 after the Run that succeeds.
        QCOMPARE(w.script.boxes.size(), 2);
        QVERIFY2(w.script.boxes[1].text.contains(message), qPrintable(w.boxTexts()));

        // From here the client settings lead to the real server again, and the same window must
        // pick them up on its next Run without a restart.
        w.server.addServerKeys({});
        w.run("SELECT count(*) FROM items");
        QCOMPARE(w.script.boxes.size(), 2);
        QCOMPARE(w.form->ui.ffQuery1->model()->index(0, 0).data().toInt(), 0);
    }

    void logOnThroughTheDialog()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::ScriptedWindow w(Engine::Postgres, testenv::pgPasswordRole());
        const QString alias = w.server.createAlias("startup_logon");
        // One answer is enough, because the dialog may open only once during the whole start-up;
        // the count below checks this.
        w.script.logOnAnswers = {Credentials{testenv::pgPasswordRole(), testenv::pgPasswordRolePassword()}};
        TForm1 &form = w.create();

        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        QCOMPARE(w.script.logOnCount, 1);
        QCOMPARE(w.script.logOnUsers.value(0), testenv::pgPasswordRole());
        QVERIFY(form.ui.CBAlias->findText(alias) >= 0);
    }

    void wrongPasswordShowsTheServersMessage()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        testenv::ScriptedWindow w(Engine::Postgres, testenv::pgPasswordRole());
        w.server.createAlias("startup_badpw");
        const QString wrong = "Not-The-Password-99";
        w.script.logOnAnswers = {Credentials{testenv::pgPasswordRole(), wrong}}; // then cancel
        TForm1 &form = w.create();

        QCOMPARE(w.script.boxes.size(), 1);
        const QString text = w.script.boxes[0].text;
        QCOMPARE(w.script.boxes[0].caption, QCoreApplication::applicationName());
        QVERIFY2(text.contains("password authentication failed"), qPrintable(text));
        // The password must not leak through the error box, through the messages handed to the
        // log-on dialog or, at the end, into the settings file.
        QVERIFY(!text.contains(wrong));
        for (const QString &m : std::as_const(w.script.logOnMessages))
            QVERIFY(!m.contains(wrong));
        // Whether the dialog comes back after the refusal is left open, so only a lower bound is
        // checked.
        QVERIFY(w.script.logOnCount >= 1);
        QCOMPARE(form.ui.CBAlias->count(), 0);
        QCOMPARE(form.windowTitle(), TForm1::Title);
        // Nothing of the log-on reaches the settings store.
        QVERIFY(!iniText(w.server).contains(wrong));
    }
};

// QTEST_MAIN creates the QApplication that widgets need before any test runs. The moc file is
// included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same translation unit.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
