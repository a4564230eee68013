/*
 * Turns a document snapshot into self-checking bytes and back, and names, lists and tidies the
 * journal files and their locks. Decoding mirrors encoding field by field, so the two must change
 * together, along with Version. Reading and writing the files is left to the callers.
 */
#include "history/Journal.h"
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>

namespace talvane {

namespace {

const QByteArray Tag = QByteArrayLiteral("TALVANE-JOURNAL");
constexpr qint32 Version = 1;
constexpr qsizetype DigestSize = 32; // SHA-256

} // namespace

QByteArray encodeJournal(const JournalSnapshot &snapshot)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream format on both sides, so a journal still reads after the program moves to a
    // newer Qt.
    out.setVersion(QDataStream::Qt_6_4);
    // Written raw, without the length prefix that << would add, so that decodeJournal() can test
    // it with startsWith().
    out.writeRawData(Tag.constData(), int(Tag.size()));
    out << Version << snapshot.time << snapshot.text << qint32(snapshot.params.size());
    for (const HistoryParam &p : snapshot.params)
        out << p.name << p.type << p.value;
    out << snapshot.remark;
    // The last write: the digest covers all bytes before it, so nothing may be streamed after
    // this.
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

std::optional<JournalSnapshot> decodeJournal(const QByteArray &bytes)
{
    // The shortest input let through is 15 + 32 = 47 bytes, which keeps tag and digest from
    // overlapping.
    if (bytes.size() < Tag.size() + DigestSize || !bytes.startsWith(Tag))
        return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - DigestSize);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(DigestSize))
        return std::nullopt;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(int(Tag.size()));
    qint32 version = 0;
    in >> version;
    if (version != Version)
        return std::nullopt;
    JournalSnapshot snapshot;
    qint32 rows = 0;
    in >> snapshot.time >> snapshot.text >> rows;
    if (rows < 0 || in.status() != QDataStream::Ok)
        return std::nullopt;
    // The status check ends the loop at the first failed read, however large the count claims to
    // be. The half-read row is dropped with the snapshot below.
    for (qint32 i = 0; i < rows && in.status() == QDataStream::Ok; ++i) {
        HistoryParam p;
        in >> p.name >> p.type >> p.value;
        snapshot.params.append(p);
    }
    in >> snapshot.remark;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return snapshot;
}

// Process ids get reused, so the start time is part of the name: 4312 and 1700 give
// journal-4312-1700.unsaved.
QString journalPathFor(const QString &folder, qint64 pid, qint64 startMs)
{
    return QDir(folder).filePath(QStringLiteral("journal-%1-%2.unsaved").arg(pid).arg(startMs));
}

QString journalLockPath(const QString &journalPath) { return journalPath + QStringLiteral(".lock"); }

QStringList journalFiles(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    // The pattern must match the whole name, so the .unsaved.lock files stay out. The order is by
    // name, not by number or age.
    for (const QString &name : dir.entryList({QStringLiteral("journal-*.unsaved")}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

void removeOrphanJournalLocks(const QString &folder)
{
    const QDir dir(folder);
    const QString suffix = journalLockPath(QString());
    for (const QString &name : dir.entryList({QStringLiteral("journal-*.unsaved") + suffix}, QDir::Files)) {
        const QString lockPath = dir.filePath(name);
        // Without its suffix, journal-7-9.unsaved.lock names the journal it belongs to.
        if (QFileInfo::exists(lockPath.chopped(suffix.size())))
            continue; // offered at the start, with its lock
        // Lives for one pass of the loop; its destructor unlocks and so deletes the file. A lock
        // that a running instance holds is not taken and stays.
        QLockFile lock(lockPath);
        // Only a dead owner makes a lock free, never its age; taken, it goes with the unlock.
        lock.setStaleLockTime(0);
        lock.tryLock(0);
    }
}

} // namespace talvane
