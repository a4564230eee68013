/*
 * Runs tasks one at a time, in the order handed over, on a thread of its own, where they use the
 * one store. Calls come in on this object's thread, and results go back there as queued calls,
 * which Qt drops once the object is gone. Recorded entries are held back until the events queued
 * so far are handled; another task handed over sooner takes them along ahead of itself, so a
 * search right after a record runs after its write. The destructor sends what is held, lets the
 * queue run empty and joins.
 */
#include "history/HistoryService.h"
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSemaphore>
#include <pthread.h>
#include "common/AfterQueuedEvents.h"
#include "common/AtomicFile.h"
#include "common/Settings.h"
#include "history/HistoryStore.h"

namespace talvane {

HistoryService::HistoryService(const QString &folder, qint64 maxEntries, bool enabled, QObject *parent)
    : QObject(parent),
      m_path(folder + QStringLiteral("history.db")),
      m_enabled(enabled),
      m_store(std::make_shared<HistoryStore>(m_path, maxEntries))
{
    m_thread = std::thread([this] { runTasks(); });
    pthread_setname_np(m_thread.native_handle(), "history");
}

HistoryService::~HistoryService()
{
    sendHeld();
    // Queued behind all other tasks, so the lock is held until they have run.
    if (m_lock)
        post([lock = std::move(m_lock)](HistoryStore &) { lock->unlock(); });
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex: otherwise the thread could test it, miss the change and then sleep
        // through the wake-up.
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryService::runTasks()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
        // Every task handed over runs before the thread ends.
        if (m_tasks.empty())
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Tasks run without the mutex, so handing over another never waits for a slow disk.
        lock.unlock();
        task(*m_store);
        task = nullptr; // what it holds goes on this thread too
        lock.lock();
    }
}

bool HistoryService::enabledInSettings() { return readSetting(QStringLiteral("History"), QStringLiteral("1")) != u'0'; }

qint64 HistoryService::maxEntriesInSettings()
{
    bool ok = false;
    const qint64 n =
        readSetting(QStringLiteral("HistoryMaxEntries"), QStringLiteral("100000")).trimmed().toLongLong(&ok);
    // 0 is passed on as it stands, and blanks around a number do no harm; "abc" or "-5" gives
    // 100000.
    return ok && n >= 0 ? n : 100000;
}

void HistoryService::post(Task task) { enqueue({std::move(task)}); }

void HistoryService::enqueue(QList<Task> tasks)
{
    {
        const std::lock_guard lock(m_mutex);
        // What was held goes first: the history thread takes everything in the order handed over.
        for (Task &held : std::exchange(m_held, {}))
            m_tasks.push_back(std::move(held));
        for (Task &task : tasks)
            m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void HistoryService::postAfterRepaint(Task task)
{
    // m_held changes here without the mutex, so this must run on the object's thread.
    m_held.append(std::move(task));
    // One callback serves all tasks held meanwhile. If another call has sent them already, it
    // finds none and only wakes the thread.
    if (!std::exchange(m_heldPosted, true))
        postAfterQueuedEvents(this, [this] {
            m_heldPosted = false;
            sendHeld();
        });
}

void HistoryService::sendHeld() { enqueue({}); }

void HistoryService::record(const HistoryEntry &entry) { record(QList<HistoryEntry>{entry}); }

void HistoryService::record(const QList<HistoryEntry> &entries)
{
    if (!m_enabled || entries.isEmpty())
        return;
    // A run's entry is written once the window has shown the run's end: on two cores the write
    // would take its time from that paint.
    postAfterRepaint([this, entries](HistoryStore &store) {
        QString movedTo;
        const std::optional<QString> error = store.record(entries, &movedTo);
        QMetaObject::invokeMethod(
            this, [this, error, movedTo] { recorded(error, movedTo); }, Qt::QueuedConnection);
    });
}

void HistoryService::recorded(const std::optional<QString> &error, const QString &movedTo)
{
    if (!movedTo.isEmpty())
        emit problem(QStringLiteral("History file was damaged: moved aside as %1; a new one was started")
                         .arg(QFileInfo(movedTo).fileName()));
    if (!error) {
        m_reported = false;
        return;
    }
    // Of two failures, a success and another failure, the first and the last failure are reported.
    if (std::exchange(m_reported, true))
        return;
    emit problem(QStringLiteral("History not recorded: %1").arg(*error));
}

void HistoryService::search(const QString &needle, std::function<void(const QList<HistorySummary> &)> done)
{
    // The task's copy of done is destroyed on the history thread, so what it captures must allow
    // that.
    post([this, needle, done = std::move(done)](HistoryStore &store) {
        QList<HistorySummary> found = store.search(needle);
        QMetaObject::invokeMethod(
            this, [done, found = std::move(found)] { done(found); }, Qt::QueuedConnection);
    });
}

void HistoryService::fetch(qint64 id, std::function<void(const std::optional<HistoryEntry> &)> done)
{
    post([this, id, done = std::move(done)](HistoryStore &store) {
        std::optional<HistoryEntry> entry = store.entry(id);
        QMetaObject::invokeMethod(
            this, [done, entry = std::move(entry)] { done(entry); }, Qt::QueuedConnection);
    });
}

void HistoryService::writeJournal(const QString &path, const JournalSnapshot &snapshot)
{
    post([path, snapshot](HistoryStore &) {
        // Unsaved text is as private as the history.
        if (writeFileAtomically(path, encodeJournal(snapshot)))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
}

void HistoryService::removeFile(const QString &path)
{
    post([path](HistoryStore &) { QFile::remove(path); });
}

void HistoryService::holdLock(const QString &lockPath)
{
    m_lock = std::make_shared<QLockFile>(lockPath);
    post([lock = m_lock](HistoryStore &) {
        // Only a dead owner makes a lock free, never its age.
        lock->setStaleLockTime(0);
        // Gives up at once when another process holds the lock, so later tasks are not kept
        // waiting.
        lock->tryLock(0);
    });
}

void HistoryService::removeOrphanJournalLocks(const QString &folder)
{
    post([folder](HistoryStore &) { talvane::removeOrphanJournalLocks(folder); });
}

void HistoryService::flush()
{
    // Shared, so that the semaphore outlives release() even when the waiting thread returns first.
    // A task that called flush() would wait for itself.
    auto done = std::make_shared<QSemaphore>();
    post([done](HistoryStore &) { done->release(); });
    done->acquire();
}

} // namespace talvane
