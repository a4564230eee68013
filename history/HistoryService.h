#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include "history/HistoryEntry.h"
#include "history/Journal.h"

class QLockFile;

namespace talvane {

class HistoryStore;

// The history's own thread and its one connection to history.db: the window hands entries over
// and gets searches back by queued calls, so a slow disk or another instance's lock never holds
// it. Also writes the crash journal, off the window's thread as well.
class HistoryService : public QObject {
    Q_OBJECT
public:
    // history.db in folder; maxEntries 0 keeps every entry. Disabled: nothing is recorded, but
    // searches still read what is there.
    HistoryService(const QString &folder, qint64 maxEntries, bool enabled, QObject *parent = nullptr);
    // Whatever was handed over is written before the thread ends.
    ~HistoryService() override;

    // From Param.ini: History=0 turns recording off, HistoryMaxEntries= bounds the entries.
    static bool enabledInSettings();
    static qint64 maxEntriesInSettings();

    bool isEnabled() const { return m_enabled; }
    QString path() const { return m_path; }

    void record(const HistoryEntry &entry);
    // Many at once, in one write: a script's statements.
    void record(const QList<HistoryEntry> &entries);
    // done runs on this object's thread, unless this object is gone by then.
    void search(const QString &needle, std::function<void(const QList<HistorySummary> &)> done);
    void fetch(qint64 id, std::function<void(const std::optional<HistoryEntry> &)> done);

    // Files written on the history thread, in order with everything else handed over. The journal
    // is encoded there too: its checksum over a long text would hold the window for a while.
    void writeJournal(const QString &path, const JournalSnapshot &snapshot);
    void removeFile(const QString &path);
    // Takes the lock file at lockPath on the history thread and holds it until that thread ends,
    // after everything handed over: taking it syncs the file to disk, which the window must not
    // wait for before its first paint.
    void holdLock(const QString &lockPath);
    // removeOrphanJournalLocks on the history thread: each taken lock is synced to disk.
    void removeOrphanJournalLocks(const QString &folder);
    // Waits until everything handed over so far is done: for tests and the bench only, as it
    // holds the calling thread.
    void flush();

signals:
    // "History not recorded: <reason>", once until a record succeeds again; or the note that a
    // damaged file was moved aside.
    void problem(const QString &line);

private:
    using Task = std::function<void(HistoryStore &)>;
    void post(Task task);
    // Handed over once this thread has handled the events queued so far, a repaint among them;
    // still in order with everything else.
    void postAfterRepaint(Task task);
    void sendHeld();
    void enqueue(QList<Task> tasks);
    void runTasks();
    void recorded(const std::optional<QString> &error, const QString &movedTo);

    QString m_path;
    bool m_enabled;
    bool m_reported = false;
    std::shared_ptr<HistoryStore> m_store;
    // A queue of our own rather than an event loop: nothing but the destructor can end the
    // thread, so every task handed over runs.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_ending = false;
    std::thread m_thread;
    std::shared_ptr<QLockFile> m_lock; // used on m_thread only, once made
    QList<Task> m_held;                // not handed over yet, in order
    bool m_heldPosted = false;
};

} // namespace talvane
