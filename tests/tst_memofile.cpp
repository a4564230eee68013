/*
 * Checks how the memo's text becomes bytes on disk and comes back: line ends, the choice between
 * UTF-8 and Windows-1252, size limit, error messages, and replacing a file without harming the old
 * one. Conversions are first tested in memory, then through files in temporary folders. The
 * encoding found by a read is handed to the next write, which reports the one it really used. Two
 * helpers read and write raw bytes on their own, so the expected contents don't rest on the
 * functions under test.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "documents/DocumentFiles.h"
#include "documents/MemoFile.h"

using namespace talvane;

namespace {

// Returns a marker for a file that can't be opened, so that a missing file is not taken for an
// empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opened without text mode, so the bytes reach the disk unchanged, CR and LF included.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every byte but CR and LF, which the memo turns into line breaks; 0x80 first, so not UTF-8.
QByteArray everyByte()
{
    QByteArray bytes;
    // Counts from 0x80 to 0x17F and keeps the low eight bits: 0x80 to 0xFF first, then 0x100
    // becomes 0x00 and so on up to 0x7F. Without CR and LF that leaves 254 bytes. UTF-8 can't
    // begin with 0x80, so the code page is chosen.
    for (int b = 0x80; b < 0x180; ++b)
        if ((b & 0xFF) != '\r' && (b & 0xFF) != '\n')
            bytes.append(char(b & 0xFF));
    return bytes;
}

// Gives the message of the Error thrown by fn, or a null string if it returns normally, so
// comparing with an expected message also fails when nothing was thrown. Other exceptions pass
// through.
QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestMemoFile : public QObject {
    Q_OBJECT
private slots:
    // Text as the editor holds it against the bytes on disk, both ways.
    void textAndBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("one line, no break") << "Select" << QByteArray("Select");
        // Breaks are converted one for one: writing adds none at the end, as the row before shows,
        // and drops none.
        QTest::newRow("final break only when the text has one") << "a\n" << QByteArray("a\r\n");
        QTest::newRow("lines") << "Select\n  \nFrom" << QByteArray("Select\r\n  \r\nFrom");
        QTest::newRow("empty lines") << "\n\n" << QByteArray("\r\n\r\n");
        QTest::newRow("new document") << "Select\n  \nFrom\n  \nWhere\n  \n"
                                      << QByteArray("Select\r\n  \r\nFrom\r\n  \r\nWhere\r\n  \r\n");
        QTest::newRow("UTF-8, no byte-order mark") << "café €" << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
        // The byte literal is split because b is a hex digit: written in one piece, the escape
        // \xa0 would run on into it.
        QTest::newRow("no-break space and tab") << QString("a\u00a0b\tc") << QByteArray("a\xc2\xa0" "b\tc");
        // clang-format on
    }
    void textAndBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(memoTextToBytes(text), bytes);
        QCOMPARE(memoTextFromBytes(bytes), text);
        QCOMPARE(memoTextToBytes(text).size(), bytes.size());
    }

    void readsEveryLineEnd_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("LF") << QByteArray("a\nb\n") << "a\nb\n";
        QTest::newRow("CR") << QByteArray("a\rb\r") << "a\nb\n";
        QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd") << "a\nb\nc\nd";
        // The first CR is not followed by LF and counts alone; the second forms a pair with the
        // LF. In the next row LF comes first, so no pair is formed there either.
        QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << "a\n\nb";
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << "a\n\nb";
        QTest::newRow("not UTF-8: Windows-1252, no byte lost") << QByteArray("caf\xe9\r\n\x80\xff") << QString("café\n€ÿ");
        // In UTF-8 0xE9 opens a sequence of three bytes. Here the input ends after it, and the
        // unfinished sequence must count as invalid, not be dropped or replaced.
        QTest::newRow("Windows-1252 ending in a letter UTF-8 would continue") << QByteArray("caf\xe9") << "café";
        QTest::newRow("leading byte-order mark dropped") << QByteArray("\xef\xbb\xbfSelect") << "Select";
        // clang-format on
    }
    void readsEveryLineEnd()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(memoTextFromBytes(bytes), text);
    }

    // An old document's files are written back in the code page they were read in, byte for byte;
    // UTF-8 stays UTF-8, and text the code page cannot hold is written as UTF-8 rather than lost.
    void encodingKeptOnSave_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("encoding");
        // clang-format off
        QTest::newRow("Windows-1252") << QByteArray("\x80 \x93x\x94 \x96 y\r\n") << "€ “x” – y\n"
                                      << TextEncoding::Windows1252;
        // The expected text comes from the function itself, so this row checks the way back to the
        // same bytes and not the characters. It includes the five values to which Windows-1252
        // assigns no character, such as 0x81.
        QTest::newRow("Windows-1252, every byte") << everyByte() << memoTextFromBytes(everyByte())
                                                  << TextEncoding::Windows1252;
        QTest::newRow("UTF-8") << QByteArray("\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xe2\x80\x93 y")
                               << "€ “x” – y" << TextEncoding::Utf8;
        // Plain ASCII has the same bytes in both encodings and is reported as UTF-8.
        QTest::newRow("ASCII") << QByteArray("select 1\r\n") << "select 1\n" << TextEncoding::Utf8;
        // clang-format on
    }
    void encodingKeptOnSave()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(TextEncoding, encoding);
        QTemporaryDir dir;
        for (const QString name : {"q.sql", "q.mr"}) {
            const QString path = dir.filePath(name);
            put(path, bytes);
            // Starts with the wrong encoding, so the comparison passes only if the read has set
            // it.
            TextEncoding read = encoding == TextEncoding::Utf8 ? TextEncoding::Windows1252 : TextEncoding::Utf8;
            QCOMPARE(readMemoFile(path, &read), text);
            QCOMPARE(read, encoding);
            // The return value is the encoding written, which may differ from the one asked for,
            // as the next test shows.
            QCOMPARE(writeMemoFile(path, text, read), encoding);
            QCOMPARE(bytesOf(path), bytes);
        }
    }

    void textBeyondTheCodePageIsWrittenAsUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("q.sql");
        // "Ã©" fits the code page, but its bytes there (C3 A9) would read back as UTF-8 "é".
        for (const QString &text : {QString("€ and ж"), QString("Ã© stays")}) {
            QCOMPARE(writeMemoFile(path, text, TextEncoding::Windows1252), TextEncoding::Utf8);
            QCOMPARE(bytesOf(path), text.toUtf8());
            TextEncoding read = TextEncoding::Windows1252;
            QCOMPARE(readMemoFile(path, &read), text);
            QCOMPARE(read, TextEncoding::Utf8);
        }
        // The euro sign is 0x80 in the code page. That byte is not valid UTF-8 here, so the file
        // would be recognised again and the code page can be kept.
        QCOMPARE(writeMemoFile(path, "€ only", TextEncoding::Windows1252), TextEncoding::Windows1252);
        QCOMPARE(bytesOf(path), QByteArray("\x80 only"));
    }

    void fileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("q.sql");
        writeMemoFile(path, "Select *\nFrom t");
        QCOMPARE(bytesOf(path), QByteArray("Select *\r\nFrom t"));
        QCOMPARE(readMemoFile(path), "Select *\nFrom t");
        // Empty text must cut the existing file to zero bytes; neither the old contents nor a lone
        // line break may remain.
        writeMemoFile(path, "");
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(readMemoFile(path), "");
    }

    void errors()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("none.sql");
        QCOMPARE(errorOf([&] { readMemoFile(missing); }), "Cannot open file " + missing);
        QCOMPARE(errorOf([&] { readMemoFile(dir.path()); }), "Cannot open file " + dir.path());
        const QString badFolder = dir.filePath("no/such/q.sql");
        QCOMPARE(errorOf([&] { writeMemoFile(badFolder, "x"); }), "Cannot create file " + badFolder);
        // A folder that already has the target's name: the write must fail with the usual message,
        // and the folder must still be there afterwards.
        QDir(dir.path()).mkdir("folder.sql");
        QCOMPARE(errorOf([&] { writeMemoFile(dir.filePath("folder.sql"), "x"); }),
                 "Cannot create file " + dir.filePath("folder.sql"));
        QVERIFY(QFileInfo(dir.filePath("folder.sql")).isDir());
    }

    // Refused from its size, before anything is read: a sparse file costs no disk.
    void refusesTextBeyondCapacity()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.sql");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused.
        QVERIFY(f.resize(MemoCapacityBytes + 1));
        f.close();
        QCOMPARE(errorOf([&] { readMemoFile(path); }), "Text exceeds memo capacity");
        // A device that claims no size is read only up to the cap.
        QCOMPARE(errorOf([&] { readMemoFile("/dev/zero"); }), "Text exceeds memo capacity");
    }

    void atomicReplaceKeepsNoLeftovers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.csv");
        put(path, "old");
        // Differs from the usual mode of a new file, so the check below shows that the replacement
        // took over the old file's permissions.
        const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, mode));
        QVERIFY(writeFileAtomically(path, "new"));
        QCOMPARE(bytesOf(path), QByteArray("new"));
        // Qt also reports the rights of the current user as separate flags. They were not part of
        // mode, so they are masked out.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), mode);
        // Hidden entries are listed too, or a temporary file whose name starts with a dot would go
        // unnoticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.csv"});
    }

    // Needs an unprivileged user: root writes anywhere.
    void failedWriteLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("read-only file") << false;
        QTest::newRow("read-only folder") << true;
    }
    void failedWriteLeavesTheOldFile()
    {
        QFETCH(bool, lockFolder);
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        QTemporaryDir dir;
        const QString path = dir.filePath("q.sql");
        put(path, "old\r\n");
        const QString locked = lockFolder ? dir.path() : path;
        // With only the file locked, its folder would still allow a new file to be renamed over
        // it, so the write has to respect the file's own mode. On the folder, the execute right
        // keeps q.sql reachable while new entries are barred.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        QString why;
        QVERIFY(!writeFileAtomically(path, "new", &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(errorOf([&] { writeMemoFile(path, "new"); }), "Cannot create file " + path);
        // Write access is given back so that the temporary folder can be removed at the end.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(bytesOf(path), QByteArray("old\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"q.sql"});
    }

    // TALVANE_TEST_SMALLFS names a tiny tmpfs that the test command mounts.
    void fullFilesystemLeavesTheOldFile_data()
    {
        QTest::addColumn<int>("size");
        // A small write can sit in a buffer and fail only when flushed, a large one fails while
        // writing. Both must be reported.
        QTest::newRow("fits a write buffer") << 100;
        QTest::newRow("larger than a write buffer") << 100000;
    }
    void fullFilesystemLeavesTheOldFile()
    {
        QFETCH(int, size);
        const QString fs = qEnvironmentVariable("TALVANE_TEST_SMALLFS");
        if (fs.isEmpty())
            QSKIP("TALVANE_TEST_SMALLFS not set");
        QTemporaryDir dir(fs + "/memo-XXXXXX");
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("q.sql");
        put(path, "old");
        {
            QFile filler(dir.filePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // The flush sends each block to the filesystem, so the loop ends when the space is
            // used up and not merely when a buffer is full.
            while (filler.write(block) == block.size() && filler.flush()) {}
        }
        QString error;
        QVERIFY(!writeFileAtomically(path, QByteArray(size, 'n'), &error));
        // The system's own reason, not a bare "Unknown error".
        QCOMPARE(error, QString::fromLocal8Bit(strerror(ENOSPC)));
        QCOMPARE(bytesOf(path), QByteArray("old"));
        // With the filler gone only the old document may be left, which shows that the failed
        // write removed its temporary file.
        QFile::remove(dir.filePath("filler"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"q.sql"});
    }

    void documentNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("base");
        // clang-format off
        QTest::newRow("typed without extension") << "/d/q1" << "/d/q1";
        QTest::newRow(".sql") << "/d/q1.sql" << "/d/q1";
        QTest::newRow("any case") << "/d/Q1.SqL" << "/d/Q1";
        // One ending is removed, not all of them: "/d/q1.sql.sql" becomes "/d/q1.sql".
        QTest::newRow("only the last") << "/d/q1.sql.sql" << "/d/q1.sql";
        QTest::newRow("other extension kept") << "/d/q1.txt" << "/d/q1.txt";
        // The dot is part of what is matched, so a name that merely ends in these letters stays
        // whole.
        QTest::newRow("sql without dot kept") << "/d/mysql" << "/d/mysql";
        // clang-format on
    }
    void documentNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, base);
        QCOMPARE(documentBaseName(chosen), base);
    }
};

// Creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestMemoFile)
#include "tst_memofile.moc"
