#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include "history/HistoryEntry.h"

namespace talvane {

// What the crash journal keeps of the document: enough to put it back byte for byte.
struct JournalSnapshot {
    QDateTime time; // when it was written
    QString text;
    QList<HistoryParam> params;
    QString remark;
    friend bool operator==(const JournalSnapshot &a, const JournalSnapshot &b)
    {
        return a.text == b.text && a.params == b.params && a.remark == b.remark;
    }
};

// The journal's bytes: a tag, a version, the snapshot, and a checksum over all of it, so a file
// cut short or overwritten reads as no journal rather than as wrong text.
QByteArray encodeJournal(const JournalSnapshot &snapshot);
std::optional<JournalSnapshot> decodeJournal(const QByteArray &bytes);

// The journal files of the settings folder: journal-<pid>-<start>.unsaved, each beside a lock file
// its instance holds while it runs.
QString journalPathFor(const QString &folder, qint64 pid, qint64 startMs);
QString journalLockPath(const QString &journalPath);
QStringList journalFiles(const QString &folder);
// Removes the lock files without a journal whose instance has ended: one that died before it
// wrote a journal leaves its lock behind, and nothing else would ever take it away.
void removeOrphanJournalLocks(const QString &folder);

} // namespace talvane
