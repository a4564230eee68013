/*
 * Keeps history entries in one SQLite table, over a connection made on first use. Reads and writes
 * alike start with open(), which returns at once while m_db is set and otherwise creates the file,
 * connects and runs the schema. Writes pass from record() to recordAll(), where the inserts and
 * the trim share a transaction; a failure there leaves its verdict in m_broken, and record() may
 * then move the file aside and try once more. A query that fails while reading is just reported.
 * close() sets m_db to null, so the next call reconnects.
 */
#include "history/HistoryStore.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {

namespace {

// One prepared statement, finalized on every path.
class Statement {
public:
    // A failed prepare leaves m_stmt null, so callers check ok() before they bind or step.
    // Finalizing null does nothing.
    Statement(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same handle twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 is gone when bind() returns. A
        // null QString still binds as empty text, not NULL, which the NOT NULL columns need.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    int step() { return sqlite3_step(m_stmt); }
    void reset() { sqlite3_reset(m_stmt); }
    QString text(int col) const
    {
        // The text is fetched before its size: sqlite3_column_text() may convert the value, and
        // the byte count must be that of the converted text.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col));
    }
    qint64 integer(int col) const { return sqlite3_column_int64(m_stmt, col); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// AUTOINCREMENT keeps ids rising and never reuses one, so id order is the order of recording. Both
// the search, which sorts by id, and the trim in recordAll(), which cuts by id, rest on that.
const char *const Schema = "CREATE TABLE IF NOT EXISTS entry ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " at TEXT NOT NULL,"
                           " alias TEXT NOT NULL,"
                           " server TEXT NOT NULL,"
                           " sql TEXT NOT NULL,"
                           " params TEXT NOT NULL,"
                           " remark TEXT NOT NULL,"
                           " elapsed_ms INTEGER NOT NULL,"
                           " outcome TEXT NOT NULL,"
                           " draft INTEGER NOT NULL,"
                           // What the search looks in: alias and text, case-folded once here so a
                           // search is one instr() per row.
                           " folded TEXT NOT NULL)";

// Each row is stored by position, not by key, as in [["p1","int","5"]]; decodeParams() must read
// the cells in the same order.
QString encodeParams(const QList<HistoryParam> &params)
{
    QJsonArray rows;
    for (const HistoryParam &p : params)
        rows.append(QJsonArray{p.name, p.type, p.value});
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// Lenient on purpose of shape: text that is not a JSON array gives no rows, and a row with too few
// cells gets empty strings for the rest.
QList<HistoryParam> decodeParams(const QString &text)
{
    QList<HistoryParam> params;
    const QJsonArray rows = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue &row : rows) {
        const QJsonArray cells = row.toArray();
        params.append({cells.at(0).toString(), cells.at(1).toString(), cells.at(2).toString()});
    }
    return params;
}

// Gives the first line that is not blank, trimmed: "\n  select 1\nfrom t" becomes "select 1". Text
// with nothing but blanks gives an empty string.
QString firstLine(const QString &text)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.toString();
    }
    return {};
}

// The stored text is UTC with a trailing Z, as recordAll() writes it, so it parses as UTC before
// it is turned into local time.
QDateTime fromStored(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime(); }

// Extended result codes carry the primary code in their low byte: 267, SQLITE_CORRUPT_VTAB, & 0xff
// is 11, SQLITE_CORRUPT.
bool isBroken(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

} // namespace

HistoryStore::HistoryStore(const QString &path, qint64 maxEntries) : m_path(path), m_maxEntries(maxEntries) {}

HistoryStore::~HistoryStore() { close(); }

void HistoryStore::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString HistoryStore::lastError() const
{
    // SQLite leaves the handle null when it cannot allocate one, so there is nothing to ask for a
    // message. Otherwise the text is copied here, before a later call on the connection replaces
    // it.
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
}

std::optional<QString> HistoryStore::open(QString *movedTo)
{
    if (m_db)
        return std::nullopt;
    // Made by us first, so that it (and the WAL files SQLite gives the same mode) is the user's alone.
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    // No SQLITE_OPEN_CREATE: the file exists by now, and SQLite takes an empty one as a new
    // database.
    if (sqlite3_open_v2(native.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed.
        const QString error = lastError();
        close();
        return error;
    }
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    std::optional<QString> error = prepareSchema();
    if (!error)
        return std::nullopt;
    // Read before close(), which takes the connection and its error code away.
    const int rc = sqlite3_extended_errcode(m_db);
    close();
    if (!isBroken(rc) || !moveAside(movedTo))
        return error;
    // The path is free now, so this call makes a new file. movedTo is not passed on, as
    // moveAside() has already filled it.
    return open();
}

bool HistoryStore::moveAside(QString *movedTo)
{
    close();
    const QString aside =
        m_path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename() does not overwrite: if the name is taken, as by a second move within the
    // same second, the file stays and the caller reports its first error.
    if (!QFile::rename(m_path, aside))
        return false;
    // Leftovers of the old database; under these names SQLite would take them as belonging to the
    // new file.
    QFile::remove(m_path + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    if (movedTo)
        *movedTo = aside;
    return true;
}

std::optional<QString> HistoryStore::prepareSchema()
{
    // synchronous=NORMAL: in WAL mode a power cut may lose the last entries, never the file.
    // A search reads every row: 64 MiB of page cache keeps a full history in memory between them.
    for (const char *sql :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-65536", Schema}) {
        // Run at every open, as synchronous and cache_size hold for the connection only; the table
        // is made just once. A negative cache_size counts KiB.
        Statement s(m_db, sql);
        if (!s.ok())
            return lastError();
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE)
            return lastError();
    }
    return std::nullopt;
}

std::optional<QString> HistoryStore::record(const HistoryEntry &entry, QString *movedTo)
{
    return record(QList<HistoryEntry>{entry}, movedTo);
}

std::optional<QString> HistoryStore::record(const QList<HistoryEntry> &entries, QString *movedTo)
{
    // Opened here and not left to recordAll(), whose own open() has no movedTo to report a moved
    // file through.
    if (auto error = open(movedTo))
        return error;
    QList<HistoryEntry> kept;
    std::optional<QString> tooLarge;
    for (const HistoryEntry &e : entries) {
        if (e.text.size() > MaxTextChars)
            tooLarge = QStringLiteral("the text is larger than %1 MB").arg(MaxTextChars / (1024 * 1024));
        else
            kept.append(e);
    }
    // Also the way out for an empty list, which counts as success.
    if (kept.isEmpty())
        return tooLarge;
    std::optional<QString> error = recordAll(kept);
    // Damage past the header shows only when a page is read: once aside, the entries go again.
    if (error && std::exchange(m_broken, false) && moveAside(movedTo))
        error = recordAll(kept);
    // A text left out is reported even though the other entries were stored.
    return error ? error : tooLarge;
}

std::optional<QString> HistoryStore::recordAll(const QList<HistoryEntry> &entries)
{
    // Stricter than record(): one text over the limit turns down the whole batch before anything
    // is written. The size counts UTF-16 units, and a text of exactly MaxTextChars passes.
    for (const HistoryEntry &e : entries)
        if (e.text.size() > MaxTextChars)
            return QStringLiteral("the text is larger than %1 MB").arg(MaxTextChars / (1024 * 1024));
    // Reconnects after moveAside() has closed the connection, which is how the second try in
    // record() reaches a new file.
    if (auto error = open())
        return error;
    // The inserts and the trim in one transaction, begun as a writer so that two instances queue
    // on the busy timeout instead of failing halfway.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError();
    // Message and code are taken before ROLLBACK, which overwrites both on the connection.
    // m_broken is set on each failure through here, so a full disk also clears an older verdict.
    const auto fail = [this] {
        const QString error = lastError();
        m_broken = isBroken(sqlite3_extended_errcode(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    };
    {
        Statement s(m_db, "INSERT INTO entry (at, alias, server, sql, params, remark, elapsed_ms, outcome, draft,"
                          " folded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        if (!s.ok())
            return fail();
        for (const HistoryEntry &e : entries) {
            // A statement that has been stepped refuses new bindings until it is reset. Reset
            // keeps the old values, so all ten are bound again for each entry.
            s.reset();
            s.bind(1, (e.time.isValid() ? e.time : QDateTime::currentDateTime()).toUTC().toString(Qt::ISODateWithMs));
            s.bind(2, e.alias);
            s.bind(3, e.server);
            s.bind(4, e.text);
            s.bind(5, encodeParams(e.params));
            s.bind(6, e.remark);
            s.bind(7, e.elapsedMs);
            s.bind(8, e.outcome);
            s.bind(9, qint64(e.draft ? 1 : 0));
            // The newline keeps a match from running across the two parts: alias "AB" and text
            // "cd" are not found by "bc".
            s.bind(10, (e.alias + u'\n' + e.text).toCaseFolded());
            if (s.step() != SQLITE_DONE)
                return fail();
        }
    }
    // A limit of zero or less turns trimming off.
    if (m_maxEntries > 0) {
        Statement s(m_db, "DELETE FROM entry WHERE id <= ?1");
        if (!s.ok())
            return fail();
        // With a limit of 100000 and a last id of 100005, ids up to 5 go and 100000 stay. While
        // the table is smaller the bound is negative and nothing matches.
        s.bind(1, sqlite3_last_insert_rowid(m_db) - m_maxEntries);
        if (s.step() != SQLITE_DONE)
            return fail();
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    return std::nullopt;
}

QList<HistorySummary> HistoryStore::search(const QString &needle, int limit, QString *error)
{
    QList<HistorySummary> found;
    if (auto failure = open()) {
        if (error)
            *error = *failure;
        return found;
    }
    const QString folded = needle.toCaseFolded();
    // instr() compares literally, so % and _ in the needle are plain characters. The needle is
    // matched against the whole text, though only the first 400 characters are fetched for the
    // summary line.
    Statement s(m_db, folded.isEmpty() ? "SELECT id, at, alias, outcome, substr(sql, 1, 400) FROM entry"
                                         " ORDER BY id DESC LIMIT ?2"
                                       : "SELECT id, at, alias, outcome, substr(sql, 1, 400) FROM entry"
                                         " WHERE instr(folded, ?1) > 0 ORDER BY id DESC LIMIT ?2");
    if (!s.ok()) {
        if (error)
            *error = lastError();
        return found;
    }
    if (!folded.isEmpty())
        s.bind(1, folded);
    s.bind(2, qint64(limit));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        found.append({s.integer(0), fromStored(s.text(1)), s.text(2), s.text(3), firstLine(s.text(4))});
    // Rows read before the failure are still returned, along with the error.
    if (rc != SQLITE_DONE && error)
        *error = lastError();
    return found;
}

std::optional<HistoryEntry> HistoryStore::entry(qint64 id, QString *error)
{
    if (auto failure = open()) {
        if (error)
            *error = *failure;
        return std::nullopt;
    }
    Statement s(m_db, "SELECT id, at, alias, server, sql, params, remark, elapsed_ms, outcome, draft FROM entry"
                      " WHERE id = ?1");
    if (!s.ok()) {
        if (error)
            *error = lastError();
        return std::nullopt;
    }
    s.bind(1, id);
    // An id trimmed since a search listed it ends here too.
    if (s.step() != SQLITE_ROW) {
        if (error)
            *error = lastError();
        return std::nullopt;
    }
    HistoryEntry e;
    e.id = s.integer(0);
    e.time = fromStored(s.text(1));
    e.alias = s.text(2);
    e.server = s.text(3);
    e.text = s.text(4);
    e.params = decodeParams(s.text(5));
    e.remark = s.text(6);
    e.elapsedMs = s.integer(7);
    e.outcome = s.text(8);
    e.draft = s.integer(9) != 0;
    return e;
}

// Zero means an empty history or a failure; *error is written only for the latter.
qint64 HistoryStore::count(QString *error)
{
    if (auto failure = open()) {
        if (error)
            *error = *failure;
        return 0;
    }
    Statement s(m_db, "SELECT count(*) FROM entry");
    if (s.ok() && s.step() == SQLITE_ROW)
        return s.integer(0);
    if (error)
        *error = lastError();
    return 0;
}

} // namespace talvane
