// Bad files under the real window: document files that cannot be read, hold binary garbage, are
// hundreds of megabytes large or have no line break; a settings file of random bytes or one that
// is read-only; a client configuration naming a missing folder or an unknown protocol. Each must
// give a clear message or a faithful load, in bounded memory, and lose nothing.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <unistd.h>
#include "app/UntMain.h"
#include "client/Server.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"
#include "documents/MemoFile.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;
using Cells = QList<QStringList>;

namespace {

constexpr qint64 MiB = qint64(1) << 20;
// AddressSanitizer keeps freed memory resident for a while (its quarantine, 256 MiB by default):
// a peak then counts memory the program has already given back.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 SanitizerSlack = 320 * MiB;
#else
constexpr qint64 SanitizerSlack = 0;
#endif
const QString DesignText = QStringLiteral("Select\n\nFrom\n\nWhere");

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Random bytes from a fixed seed, so a failure can be replayed.
QByteArray garbage(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// A file of the given size in a moment: a short head, then a hole the file system fills with zeros.
void putSparse(const QString &path, const QByteArray &head, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size() || !f.resize(size))
        qFatal("cannot make %s", qPrintable(path));
}

// Peak resident memory of this process, in bytes, from the point of the last resetPeak().
qint64 statusValue(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}
qint64 resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5"); // the peak starts again from what is resident now
    return statusValue("VmRSS:");
}
qint64 peakGrowthSince(qint64 rssBefore) { return statusValue("VmHWM:") - rssBefore; }

// The editor's whole text with '\n' between lines, no-break spaces and all.
QString rawText(const QPlainTextEdit *editor)
{
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// A program folder, scripted dialogs and a document folder.
struct Fixture : testenv::ScriptedWindow {
    QTemporaryDir docs;
    Fixture() : ScriptedWindow(testenv::Engine::Sqlite) {}
    QString path(const QString &name) const { return docs.filePath(name); }
};

enum class Fault { Unreadable, Garbage, Huge, OneLine, LongLine };

const QByteArray GoodSql("SELECT 1\r\nFROM t\r\n");
const QByteArray GoodCsv("Name,Type,Value\r\np,Integer,1\r\n");
const QByteArray GoodRemark("a remark\r\n");

// The faulty content of one kind for one of the three files.
void makeFaulty(const QString &path, const QString &file, Fault fault)
{
    switch (fault) {
    case Fault::Unreadable:
        QFile::setPermissions(path, QFileDevice::Permissions());
        break;
    case Fault::Garbage:
        put(path, garbage(256 * 1024, file == "sql" ? 1 : file == "csv" ? 2 : 3));
        break;
    case Fault::Huge:
        putSparse(path, file == "csv" ? GoodCsv : GoodSql, 300 * MiB);
        break;
    case Fault::OneLine:
    case Fault::LongLine: {
        // Megabytes of text and not one line break; or a long line that a memo still takes.
        QByteArray line = file == "csv" ? QByteArray("Name,Type,") : QByteArray("SELECT 'x' -- ");
        line += QByteArray(fault == Fault::OneLine ? 6 * MiB : MemoLineCapacityChars - 64, 'w');
        put(path, line);
        break;
    }
    }
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestReliabilityFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Open with one of the document's three files faulty.
    void openFaultyDocumentFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message"); // the box's text; empty: a faithful load, no box
        for (const char *file : {"sql", "csv", "mr"}) {
            const bool csv = qstrcmp(file, "csv") == 0;
            QTest::addRow("%s unreadable", file) << file << Fault::Unreadable << QString("Cannot open file %1.");
            QTest::addRow("%s garbage", file) << file << Fault::Garbage << QString();
            QTest::addRow("%s 300 MB", file)
                << file << Fault::Huge
                << (csv ? QString("The parameter file exceeds the parameter table's capacity.")
                        : QString("Text exceeds memo capacity."));
            QTest::addRow("%s 6 MB in one line", file)
                << file << Fault::OneLine << (csv ? QString() : QString("Text exceeds memo capacity."));
            if (!csv)
                QTest::addRow("%s longest line a memo takes", file) << file << Fault::LongLine << QString();
        }
    }
    void openFaultyDocumentFile()
    {
        QFETCH(QString, file);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        if (fault == Fault::Unreadable && geteuid() == 0)
            QSKIP("permissions do not bind root");
        Fixture fx;
        const QString doc = fx.path("doc");
        put(doc + ".sql", GoodSql);
        put(doc + ".csv", GoodCsv);
        put(doc + ".mr", GoodRemark);
        const QString faulty = doc + '.' + file;
        makeFaulty(faulty, file, fault);
        const qint64 size = QFileInfo(faulty).size();

        TForm1 &form = fx.create();
        form.ui.Memo1->setPlainText("earlier text");
        form.ui.MemoRemark->setPlainText("earlier remark");
        const qint64 rssBefore = resetPeak();
        fx.openFile(form, doc + ".sql");
        const qint64 growth = peakGrowthSince(rssBefore);

        if (!message.isEmpty()) {
            QCOMPARE(fx.boxTexts(), message.contains("%1") ? message.arg(faulty) : message);
            // The command stops at the failing file: what it had not read yet keeps its text.
            QCOMPARE(form.ui.Memo1->toPlainText(),
                     file == "sql" ? QString("earlier text") : QString("SELECT 1\nFROM t\n"));
            if (file != "mr")
                QCOMPARE(form.ui.MemoRemark->toPlainText(), QString("earlier remark"));
            if (fault == Fault::Huge || fault == Fault::OneLine)
                QVERIFY2(growth < 64 * MiB, qPrintable(QString("peak grew by %1 MiB").arg(growth / MiB)));
            return;
        }

        // A faithful load: what the file holds, as its reader gives it.
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.boxTexts()));
        const QByteArray bytes = bytesOf(faulty);
        if (file == "sql")
            QCOMPARE(rawText(form.ui.Memo1), memoTextFromBytes(bytes));
        if (file == "mr")
            QCOMPARE(rawText(form.ui.MemoRemark), memoTextFromBytes(bytes));
        if (file == "csv") {
            ParamGrid expected;
            parseParamFile(bytes, expected);
            QCOMPARE(form.paramGrid().allCells(), expected.allCells());
        }
        // An editor lays a line out at some forty bytes a character.
        QVERIFY2(growth < 48 * size + 64 * MiB + SanitizerSlack,
                 qPrintable(QString("peak grew by %1 MiB for %2 MiB").arg(growth / MiB).arg(double(size) / MiB)));

        // Saved and opened again, nothing of it changes.
        const QString sqlText = rawText(form.ui.Memo1);
        const QString remark = rawText(form.ui.MemoRemark);
        const Cells cells = form.paramGrid().allCells();
        fx.saveFile(form, fx.path("again"));
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.boxTexts()));
        form.ui.Memo1->setPlainText("other");
        form.ui.MemoRemark->setPlainText("other");
        fx.openFile(form, fx.path("again.sql"));
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.boxTexts()));
        QCOMPARE(rawText(form.ui.Memo1), sqlText);
        QCOMPARE(rawText(form.ui.MemoRemark), remark);
        QCOMPARE(form.paramGrid().allCells(), cells);
    }

    // The same files as the last document at start-up: the message, then the window opens.
    void startUpWithFaultyDocument_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("sql unreadable") << "sql" << Fault::Unreadable << QString("Cannot open file %1.");
        QTest::newRow("sql 300 MB") << "sql" << Fault::Huge << QString("Text exceeds memo capacity.");
        QTest::newRow("csv 300 MB") << "csv" << Fault::Huge
                                    << QString("The parameter file exceeds the parameter table's capacity.");
        QTest::newRow("mr unreadable") << "mr" << Fault::Unreadable << QString("Cannot open file %1.");
    }
    void startUpWithFaultyDocument()
    {
        QFETCH(QString, file);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        if (fault == Fault::Unreadable && geteuid() == 0)
            QSKIP("permissions do not bind root");
        Fixture fx;
        const QString doc = fx.path("doc");
        put(doc + ".sql", GoodSql);
        put(doc + ".csv", GoodCsv);
        put(doc + ".mr", GoodRemark);
        makeFaulty(doc + '.' + file, file, fault);
        writeSetting("InitialDir", doc + ".sql");
        const QByteArray settings = bytesOf(fx.server.appFolder() + "Param.ini");

        const qint64 rssBefore = resetPeak();
        TForm1 &form = fx.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY2(peakGrowthSince(rssBefore) < 128 * MiB, "start-up read a file it should have refused");
        QCOMPARE(fx.script.boxes.size(), 1);
        QCOMPARE(fx.script.boxes[0].caption, QCoreApplication::applicationName());
        QCOMPARE(fx.script.boxes[0].text, message.contains("%1") ? message.arg(doc + '.' + file) : message);
        // The later steps did not run; the settings and the files are as they were.
        QCOMPARE(form.windowTitle(), TForm1::Title);
        QCOMPARE(form.ui.OpenDialog1->fileName, QString());
        QCOMPARE(bytesOf(fx.server.appFolder() + "Param.ini"), settings);
        if (fault != Fault::Unreadable)
            QCOMPARE(bytesOf(doc + ".sql").left(GoodSql.size()), GoodSql);
        if (file == "sql")
            QCOMPARE(form.ui.Memo1->toPlainText(), DesignText);
    }

    // Param.ini of random bytes: read as no settings, and the next write keeps every line of it.
    void corruptSettingsFile_data()
    {
        QTest::addColumn<bool>("withSection");
        QTest::newRow("only random bytes") << false;
        QTest::newRow("random bytes around a valid section") << true;
    }
    void corruptSettingsFile()
    {
        QFETCH(bool, withSection);
        Fixture fx;
        fx.server.createAlias("a1", {"CREATE TABLE t (x INTEGER)"});
        put(fx.path("doc.sql"), GoodSql);
        QByteArray content = garbage(8192, 7);
        if (withSection)
            content += "\r\n[General]\r\nLastDataBaseName=0\r\nInitialDir=" + fx.path("doc.sql").toUtf8() + "\r\n"
                       + garbage(4096, 8);
        const QString ini = fx.server.appFolder() + "Param.ini";
        put(ini, content);

        TForm1 &form = fx.create();
        QVERIFY2(fx.script.boxes.isEmpty(), qPrintable(fx.boxTexts()));
        QCOMPARE(form.ui.CBAlias->currentIndex(), withSection ? 0 : -1);
        QCOMPARE(form.ui.Memo1->toPlainText(), withSection ? QString("SELECT 1\nFROM t\n") : DesignText);
        QCOMPARE(readSetting("LastDataBaseName", "missing"), withSection ? QString("0") : QString("-1"));

        // Every line of the old file is still there, in order; only the alias's settings were
        // added or replaced.
        const auto lines = [](const QByteArray &bytes) {
            QByteArray normal = bytes;
            normal.replace("\r\n", "\n");
            normal.replace('\r', '\n');
            return normal.split('\n');
        };
        const QList<QByteArray> before = lines(content);
        const QList<QByteArray> after = lines(bytesOf(ini));
        qsizetype next = 0;
        QList<QByteArray> added;
        for (const QByteArray &line : after) {
            if (next < before.size() && line == before[next])
                ++next;
            else
                added << line;
        }
        QVERIFY2(next == before.size() || (next == before.size() - 1 && before.last().isEmpty()),
                 qPrintable(QString("line %1 of the old file is gone").arg(next)));
        for (const QByteArray &line : std::as_const(added))
            QVERIFY2(line.isEmpty() || line == "[General]" || line.startsWith("LastDataBaseName=")
                         || line.startsWith("LastDataBaseTitle="),
                     line.constData());
    }

    // A read-only Param.ini: start-up stops at its first write with the message, the window
    // opens, and the file is untouched.
    void readOnlySettingsFile()
    {
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        Fixture fx;
        fx.server.createAlias("a1", {"CREATE TABLE t (x INTEGER)"});
        put(fx.path("doc.sql"), GoodSql);
        const QString ini = fx.server.appFolder() + "Param.ini";
        const QByteArray content = "; kept by hand\r\n[General]\r\nLastDataBaseName=0\r\nInitialDir="
                                   + fx.path("doc.sql").toUtf8() + "\r\n[Other]\r\nx=1\r\n";
        put(ini, content);
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        TForm1 &form = fx.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(fx.script.boxes.size(), 1);
        // The folder ends with its separator and the file name is joined with one more.
        const QString shown = "Unable to write to " + appFolder() + "/Param.ini.";
        QCOMPARE(fx.script.boxes[0].text, shown);
        QCOMPARE(form.ui.CBAlias->currentIndex(), 0);
        QCOMPARE(form.ui.Memo1->toPlainText(), QString("SELECT 1\nFROM t\n"));
        QCOMPARE(form.windowTitle(), TForm1::Title);

        // Choosing an alias says the same again; the file stays as it was.
        form.ui.CBAlias->setCurrentIndex(0);
        emit form.ui.CBAlias->activated(0);
        QVERIFY(testenv::ScriptedWindow::waitIdle(form));
        QCOMPARE(fx.script.boxes.size(), 2);
        QCOMPARE(fx.script.boxes[1].text, shown);

        // Save records the document first, so it stops there with the message: no document
        // file is written, and the editor keeps the text for a Save once the file is writable.
        form.ui.Memo1->setPlainText("SELECT 2");
        fx.saveFile(form, fx.path("kept"));
        QCOMPARE(fx.script.boxes.size(), 3);
        QCOMPARE(fx.script.boxes[2].text, shown);
        QVERIFY(!QFile::exists(fx.path("kept.sql")));
        QCOMPARE(form.ui.Memo1->toPlainText(), QString("SELECT 2"));
        QCOMPARE(bytesOf(ini), content);

        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
        fx.saveFile(form, fx.path("kept"));
        QCOMPARE(fx.script.boxes.size(), 3);
        QCOMPARE(bytesOf(fx.path("kept.sql")), QByteArray("SELECT 2"));
        QVERIFY(bytesOf(ini).startsWith("; kept by hand\r\n[General]\r\n"));
        QVERIFY(bytesOf(ini).endsWith("\r\n[Other]\r\nx=1\r\n"));
    }

    // Client.ini that the client cannot use: a clear message at start-up, and the window opens.
    void unusableClientConfiguration_data()
    {
        QTest::addColumn<QByteArray>("clientIni");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("missing folder") << QByteArray("[Server]\r\nProtocol=Single User\r\nFolder=no/such/folder\r\n")
                                        << QStringList{"Alias folder not found", "no/such/folder"};
        QTest::newRow("unknown protocol") << QByteArray("[Server]\r\nProtocol=IPX/SPX\r\n")
                                          << QStringList{"Unknown protocol", "IPX/SPX", "Client.ini"};
        QTest::newRow("bad port") << QByteArray("[Server]\r\nProtocol=TCP/IP\r\nPort=fivefour\r\n")
                                  << QStringList{"fivefour", "Client.ini"};
    }
    void unusableClientConfiguration()
    {
        QFETCH(QByteArray, clientIni);
        QFETCH(QStringList, mentions);
        Fixture fx;
        put(fx.server.appFolder() + "Client.ini", clientIni);
        // As at a fresh start: the file is read when the first alias list is asked for.
        try {
            Server::instance().reloadConfig();
        } catch (const Error &) {}
        TForm1 &form = fx.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(fx.script.boxes.size(), 1);
        QCOMPARE(fx.script.boxes[0].caption, QCoreApplication::applicationName());
        for (const QString &part : mentions)
            QVERIFY2(fx.script.boxes[0].text.contains(part), qPrintable(fx.boxTexts()));
        QCOMPARE(form.ui.CBAlias->count(), 0);
        QCOMPARE(form.windowTitle(), TForm1::Title);

        // A Run fails with a message too rather than reaching some other server.
        form.ui.CBAlias->setEditText("a1");
        form.BtnRunClick();
        QVERIFY(testenv::ScriptedWindow::waitIdle(form));
        QCOMPARE(fx.script.boxes.size(), 2);
        QCOMPARE(fx.script.boxes[1].caption, QString("Error"));
        QVERIFY(!fx.script.boxes[1].text.isEmpty());
    }
};

QTEST_MAIN(TestReliabilityFiles)
#include "tst_reliability_files.moc"
