#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "history/Journal.h"

using namespace talvane;

namespace {

HistoryEntry entry(const QString &text, const QString &alias = QStringLiteral("demo"))
{
    HistoryEntry e;
    e.time = QDateTime::currentDateTime();
    e.alias = alias;
    e.server = QStringLiteral("/srv/aliases");
    e.text = text;
    e.outcome = QStringLiteral("1 row fetched");
    return e;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child of twoInstancesLoseNoEntries: records count entries one by one, as a running
// instance records its runs.
int writeEntries(const QString &path, int count, const QString &tag)
{
    HistoryStore store(path);
    for (int i = 0; i < count; ++i)
        if (auto error = store.record(entry(QStringLiteral("select %1 -- %2").arg(i).arg(tag)))) {
            fprintf(stderr, "%s\n", qPrintable(*error));
            return 1;
        }
    return 0;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void anEntryReadsBackWhole()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.filePath("history.db"));
        HistoryEntry e = entry(QStringLiteral("select *\r\n  from t\u00a0where n = :n -- \u00e9t\u00e9"));
        e.params = {{QStringLiteral("n\u00e4me"), QStringLiteral("Integer"), QStringLiteral("1\r\n2")},
                    {QString(), QString(), QString()}};
        e.remark = QStringLiteral("kept");
        e.elapsedMs = 42;
        e.draft = true;
        QCOMPARE(store.record(e), std::nullopt);
        const QList<HistorySummary> found = store.search(QString());
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().firstLine, QStringLiteral("select *"));
        const std::optional<HistoryEntry> back = store.entry(found.first().id);
        QVERIFY(back);
        QCOMPARE(back->text, e.text);
        QCOMPARE(back->params, e.params);
        QCOMPARE(back->remark, e.remark);
        QCOMPARE(back->alias, e.alias);
        QCOMPARE(back->server, e.server);
        QCOMPARE(back->outcome, e.outcome);
        QCOMPARE(back->elapsedMs, 42);
        QVERIFY(back->draft);
        QCOMPARE(back->time.toMSecsSinceEpoch(), e.time.toMSecsSinceEpoch());
        // The user's alone: it holds what was typed.
        QCOMPARE(QFile::permissions(store.path()) & 0x0077, QFileDevice::Permissions()); // no group, no other
    }

    void searchIgnoresCaseAndListsNewestFirst_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty: all") << "" << QStringList{"sales", "Select \u00c4pfel", "select orders"};
        QTest::newRow("text, other case") << "SELECT" << QStringList{"Select \u00c4pfel", "select orders"};
        QTest::newRow("non-ASCII, other case") << "\u00e4PFEL" << QStringList{"Select \u00c4pfel"};
        QTest::newRow("the alias") << "WAREHOUSE" << QStringList{"sales"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void searchIgnoresCaseAndListsNewestFirst()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        HistoryStore store(dir.filePath("history.db"));
        QCOMPARE(store.record(entry("select orders")), std::nullopt);
        QCOMPARE(store.record(entry("Select \u00c4pfel")), std::nullopt);
        QCOMPARE(store.record(entry("sales", "Warehouse")), std::nullopt);
        QStringList lines;
        for (const HistorySummary &s : store.search(needle))
            lines << s.firstLine;
        QCOMPARE(lines, expected);
    }

    void theOldestGoPastTheBound()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.filePath("history.db"), 5);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(store.record(entry(QStringLiteral("select %1").arg(i))), std::nullopt);
        QCOMPARE(store.count(), 5);
        QCOMPARE(store.search(QString()).last().firstLine, QStringLiteral("select 3"));
        QCOMPARE(store.search(QString()).first().firstLine, QStringLiteral("select 7"));
    }

    void aDamagedFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray(5000, 'x');
        QTest::newRow("a text file") << QByteArray("select 1;\n");
        QByteArray header("SQLite format 3");
        header.append('\0');
        header.append(QByteArray(100, '\xff'));
        QTest::newRow("a cut header") << header;
    }
    void aDamagedFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.db");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        HistoryStore store(path);
        QString movedTo;
        QCOMPARE(store.open(&movedTo), std::nullopt);
        QVERIFY(movedTo.startsWith(path + ".broken-"));
        QCOMPARE(bytesOf(movedTo), content);
        QCOMPARE(store.record(entry("select 1")), std::nullopt);
        QCOMPARE(store.count(), 1);
    }

    void damageFoundByAWriteIsMovedAsideToo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.db");
        {
            HistoryStore store(path);
            QList<HistoryEntry> many;
            for (int i = 0; i < 3000; ++i)
                many << entry(QStringLiteral("select %1").arg(i));
            QCOMPARE(store.recordAll(many), std::nullopt);
        }
        {
            // The header page stays whole; every page after it is overwritten.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            QVERIFY(size > 3 * 4096);
            f.seek(4096);
            f.write(QByteArray(size - 4096, '\x5a'));
        }
        HistoryStore store(path);
        QString movedTo;
        QCOMPARE(store.record(entry("select 'after the damage'"), &movedTo), std::nullopt);
        QVERIFY(movedTo.startsWith(path + ".broken-"));
        QCOMPARE(store.count(), 1);
    }

    // What the window is told: one line, once, and a run is never held up.
    void aFaultIsSaidOnceAsOneLine()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("history.db")); // cannot be opened as a file
        HistoryService service(dir.path() + '/', 100, true);
        QSignalSpy lines(&service, &HistoryService::problem);
        for (int i = 0; i < 3; ++i)
            service.record(entry("select 1"));
        service.flush();
        QTRY_COMPARE(lines.size(), 1);
        QVERIFY2(lines.first().first().toString().startsWith("History not recorded: "),
                 qPrintable(lines.first().first().toString()));
        QTest::qWait(50);
        QCOMPARE(lines.size(), 1);
    }

    void recordingOffRecordsNothing()
    {
        QTemporaryDir dir;
        {
            HistoryService service(dir.path() + '/', 100, false);
            service.record(entry("select 1"));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("history.db"))
                || HistoryStore(dir.filePath("history.db")).count() == 0);
    }

    void aHugeTextIsSkippedWithAReason()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.filePath("history.db"));
        const QString huge(HistoryStore::MaxTextChars + 1, u'x');
        const std::optional<QString> error = store.record(entry(huge));
        QVERIFY(error);
        QVERIFY(error->contains("larger than"));
        const QString tenMb(10 * 1024 * 1024, u'y');
        QCOMPARE(store.record(entry(tenMb)), std::nullopt);
        QCOMPARE(store.entry(store.search("yyy").first().id)->text.size(), tenMb.size());
    }

    void twoInstancesLoseNoEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.db");
        QList<QProcess *> children;
        for (const QString tag : {"a", "b"}) {
            auto *child = new QProcess(this);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {"--write-history", path, "1000", tag});
            children << child;
        }
        for (QProcess *child : children) {
            QVERIFY(child->waitForFinished(300000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }
        HistoryStore store(path);
        QCOMPARE(store.count(), 2000);
        QCOMPARE(store.search("-- a", 5000).size(), 1000);
        QCOMPARE(store.search("-- b", 5000).size(), 1000);
    }

    void aJournalReadsBackByteForByte()
    {
        JournalSnapshot s;
        s.time = QDateTime::currentDateTime();
        s.text = QStringLiteral("select 1\r\nfrom t\u00a0-- \u05e9\u05dc\u05d5\u05dd");
        s.params = {{QStringLiteral("n\u00e4me"), QStringLiteral("String"), QStringLiteral("a\r\nb\u00a0")}};
        s.remark = QStringLiteral("line\r\nline");
        const std::optional<JournalSnapshot> back = decodeJournal(encodeJournal(s));
        QVERIFY(back);
        QVERIFY(*back == s);
        QCOMPARE(back->time, s.time);
    }

    void aDamagedJournalReadsAsNone_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("flip");
        QTest::newRow("empty") << 0 << -1;
        QTest::newRow("cut short") << 40 << -1;
        QTest::newRow("last byte gone") << -1 << -1;
        QTest::newRow("one byte changed") << 0 << 30;
    }
    void aDamagedJournalReadsAsNone()
    {
        QFETCH(int, cut);
        QFETCH(int, flip);
        JournalSnapshot s{QDateTime::currentDateTime(), QStringLiteral("select 1"), {}, QString()};
        QByteArray bytes = encodeJournal(s);
        if (cut > 0)
            bytes.truncate(cut);
        else if (cut < 0)
            bytes.chop(-cut);
        else if (flip < 0)
            bytes.clear();
        if (flip >= 0)
            bytes[flip] = char(bytes[flip] ^ 0x5a);
        QCOMPARE(decodeJournal(bytes).has_value(), false);
        QCOMPARE(decodeJournal(QByteArray(3000, '\x07')).has_value(), false);
    }

    // A lock left by an instance that died before it wrote a journal goes; a running instance's
    // lock, and the lock beside a journal still to be offered, stay.
    void orphanJournalLocksOfEndedInstancesGo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QLatin1Char('/');
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForFinished());
        const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999;

        // The lock files as a running instance writes them, then one with a dead owner's pid.
        const QString running = journalLockPath(journalPathFor(folder, QCoreApplication::applicationPid(), 1));
        QLockFile held(running);
        QVERIFY(held.tryLock(0));
        const QByteArray ownerLines = bytesOf(running);
        const QByteArray deadOwner =
            QByteArray::number(deadPid) + ownerLines.mid(ownerLines.indexOf('\n')); // the rest as written
        const auto writeLock = [&](const QString &path) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(deadOwner);
        };
        const QString orphan = journalLockPath(journalPathFor(folder, deadPid, 2));
        writeLock(orphan);
        const QString withJournal = journalPathFor(folder, deadPid, 3);
        writeLock(journalLockPath(withJournal));
        QFile journal(withJournal);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.close();
        const QString stranger = folder + QStringLiteral("other.lock");
        writeLock(stranger);

        removeOrphanJournalLocks(folder);
        QVERIFY(!QFileInfo::exists(orphan));
        QVERIFY(QFileInfo::exists(running));
        QVERIFY(QFileInfo::exists(journalLockPath(withJournal)));
        QVERIFY(QFileInfo::exists(stranger));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--write-history") == 0)
        return writeEntries(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
