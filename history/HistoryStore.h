#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "history/HistoryEntry.h"

struct sqlite3;

namespace talvane {

// The history database, history.db, over the sqlite3 library: one connection, used by one thread.
// Other instances of the program write the same file; WAL and a busy timeout let them take turns.
// Every call returns an error text instead of throwing; the history never stops a run.
class HistoryStore {
public:
    // How long a write waits for another instance's lock before the entry is given up.
    static constexpr int BusyTimeoutMs = 2000;
    // The most entries a search returns, newest first.
    static constexpr int SearchLimit = 1000;
    // A text larger than this (in characters) is not recorded.
    static constexpr qsizetype MaxTextChars = 16 * 1024 * 1024;

    explicit HistoryStore(const QString &path, qint64 maxEntries = 100000);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens the file when it is not open yet, making it (mode 0600) when missing. A file that is
    // not a database is moved aside as history.db.broken-<date> and a new one started; *movedTo
    // gets its new name then. None when it is open.
    std::optional<QString> open(QString *movedTo = nullptr);

    // Adds the entry and lets the oldest go past maxEntries. None when it was recorded. A file
    // found damaged on the way is moved aside as open() does, and the entry goes into a new one.
    std::optional<QString> record(const HistoryEntry &entry, QString *movedTo = nullptr);
    // The same for many in one transaction; an entry too large to keep is left out, and said.
    std::optional<QString> record(const QList<HistoryEntry> &entries, QString *movedTo = nullptr);
    // Many at once, in one transaction (an import, a test's or the bench's fixture).
    std::optional<QString> recordAll(const QList<HistoryEntry> &entries);
    // Entries whose text or alias holds needle without regard to case, newest first.
    QList<HistorySummary> search(const QString &needle, int limit = SearchLimit, QString *error = nullptr);
    std::optional<HistoryEntry> entry(qint64 id, QString *error = nullptr);
    qint64 count(QString *error = nullptr);

    QString path() const { return m_path; }

private:
    std::optional<QString> prepareSchema();
    bool moveAside(QString *movedTo);
    void close();
    QString lastError() const;

    QString m_path;
    qint64 m_maxEntries;
    sqlite3 *m_db = nullptr;
    bool m_broken = false; // the last failure said the file is damaged
};

} // namespace talvane
