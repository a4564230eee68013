// The log-on password never leaves memory: after a log-on, a run, a save and a close, no file the
// program wrote (settings, documents, its folder, the home and temporary folders, which point into
// a folder of this test's own) and none of its output holds it, in any common encoding.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "execution/ParamGrid.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using talvane::SqlEditor;

using testenv::Engine;

namespace {

QString g_root; // every folder the program may write to lies below it

// Messages come from the pool's threads too (the image plugins load on one).
QMutex g_messagesMutex;
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}
QStringList keptMessages()
{
    const QMutexLocker lock(&g_messagesMutex);
    return g_messages;
}

// While alive, the process's stdout and stderr go to a file and Qt's messages to g_messages; the
// destructor puts everything back, also when a check fails half-way.
class CapturedOutput {
public:
    explicit CapturedOutput(const QString &path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
        m_previous = qInstallMessageHandler(keepMessage);
        // Every category at its most talkative, so that nothing slips by unprinted.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }
    ~CapturedOutput()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, 1);
        ::dup2(m_savedErr, 2);
        ::close(m_savedOut);
        ::close(m_savedErr);
    }

private:
    int m_savedOut = -1, m_savedErr = -1;
    QtMessageHandler m_previous = nullptr;
};

// The forms a careless program would leave the password in.
QList<QByteArray> encodings(const QString &secret)
{
    const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
    return {secret.toUtf8(), utf16, secret.toUtf8().toBase64(), secret.toUtf8().toPercentEncoding()};
}

// The texts every widget of the window shows.
QStringList shownTexts(const QWidget *window)
{
    QStringList texts{window->windowTitle()};
    for (const QLineEdit *w : window->findChildren<QLineEdit *>())
        texts << w->text();
    for (const QPlainTextEdit *w : window->findChildren<QPlainTextEdit *>())
        texts << w->toPlainText();
    for (const QTextEdit *w : window->findChildren<QTextEdit *>())
        texts << w->toPlainText();
    for (const QLabel *w : window->findChildren<QLabel *>())
        texts << w->text();
    for (const QComboBox *w : window->findChildren<QComboBox *>())
        for (int i = 0; i < w->count(); ++i)
            texts << w->itemText(i);
    return texts;
}

} // namespace

class TestReliabilitySecrets : public QObject {
    Q_OBJECT
private slots:
    void passwordIsWrittenNowhere()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        const QString password = testenv::pgPasswordRolePassword();
        QDir(g_root).mkpath("docs");
        const QString doc = g_root + "/docs/q1";
        const QString capture = g_root + "/output.txt";
        QStringList shown;
        bool closed = false;
        // Alive until the scan, so that its folder with the settings is scanned too.
        testenv::ScriptedWindow w(Engine::Postgres, testenv::pgPasswordRole());
        talvane::DialogScript &script = w.script;
        {
            const QString alias = w.server.createAlias(
                "secret", {"CREATE TABLE t (id integer)", "INSERT INTO t VALUES (7)", "GRANT SELECT ON t TO PUBLIC"});
            QVERIFY(w.server.appFolder().startsWith(g_root));
            script.logOnAnswers = {talvane::Credentials{testenv::pgPasswordRole(), password}};
            script.saveAnswers = {doc, doc + ".sql"};
            {
                CapturedOutput output(capture);
                w.open();
                TForm1 &form = *w.form;
                QCOMPARE(script.logOnCount, 1);
                form.ui.CBAlias->setCurrentIndex(form.ui.CBAlias->findText(alias));
                emit form.ui.CBAlias->activated(form.ui.CBAlias->currentIndex());
                QVERIFY(testenv::ScriptedWindow::waitIdle(form));
                form.ui.Memo1->setPlainText("SELECT id FROM t WHERE id = :id\n");
                form.BtnRefreshClick();
                form.paramGrid().setCell(1, 1, "Integer");
                form.paramGrid().setCell(2, 1, "7");
                form.ui.BtnRun->click();
                QVERIFY(testenv::ScriptedWindow::waitIdle(form));
                QCOMPARE(form.ui.ffQuery1->model()->rowCount(), 1);
                // A failing run on the same log-on: its message names no password either.
                form.ui.CBAlias->setEditText(alias + "_missing");
                form.ui.BtnRun->click();
                QVERIFY(testenv::ScriptedWindow::waitIdle(form));
                form.ui.Save1->trigger();
                QTest::keyClick(form.ui.Memo1, Qt::Key_End);
                closed = form.close(); // saves once more, as the key press asks for
                shown = shownTexts(&form);
                w.form.reset();
            }
        }
        QVERIFY(closed);
        QCOMPARE(script.saveProposed.size(), 2);
        QCOMPARE(script.boxes.size(), 1);
        QVERIFY(QFile::exists(doc + ".sql") && QFile::exists(doc + ".csv") && QFile::exists(doc + ".mr"));

        for (const QString &text : std::as_const(shown))
            QVERIFY2(!text.contains(password), qPrintable("shown: " + text));
        for (const auto &box : std::as_const(script.boxes))
            QVERIFY2(!box.text.contains(password), qPrintable("box: " + box.text));
        for (const QString &message : keptMessages())
            QVERIFY2(!message.contains(password), qPrintable("message: " + message));

        // Every file below the root: the program's folder with its settings, the documents, the
        // home and temporary folders, and the captured output.
        QStringList scanned;
        QDirIterator files(g_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray bytes = f.readAll();
            for (const QByteArray &form : encodings(password))
                QVERIFY2(!bytes.contains(form), qPrintable("password in " + path));
            scanned << QDir(g_root).relativeFilePath(path);
        }
        QVERIFY2(scanned.contains("output.txt") && scanned.contains("docs/q1.sql"), qPrintable(scanned.join(", ")));
        QVERIFY2(scanned.filter("/Param.ini").size() == 1, qPrintable(scanned.join(", ")));
        // The history holds the runs made on that log-on, and no password.
        QVERIFY2(scanned.filter("/history.db").size() == 1, qPrintable(scanned.join(", ")));
    }
};

// HOME, the temporary folder and the runtime folder are set before the application exists, so
// that whatever Qt or the program writes there lands where the test looks.
int main(int argc, char *argv[])
{
    char pattern[] = "/tmp/talvane-secrets-XXXXXX";
    if (!::mkdtemp(pattern))
        return 2;
    g_root = QString::fromLocal8Bit(pattern);
    for (const char *sub : {"home", "tmp", "runtime"})
        QDir(g_root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(g_root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(g_root + "/home"));
    qputenv("TMPDIR", QFile::encodeName(g_root + "/tmp"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(g_root + "/runtime"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);

    int status = 0;
    {
        QApplication app(argc, argv);
        TestReliabilitySecrets test;
        status = QTest::qExec(&test, argc, argv);
    }
    // A check that failed while the output was captured reported into the capture.
    QFile captured(g_root + "/output.txt");
    if (status != 0 && captured.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "--- captured output ---\n%s\n", captured.readAll().constData());
    QDir(g_root).removeRecursively();
    return status;
}

#include "tst_reliability_secrets.moc"
