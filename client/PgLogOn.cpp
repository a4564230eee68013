/*
 * Builds one list of libpq connection options from a server's configuration and uses it in two
 * ways: copied into a Qt database object, or to open a short-lived libpq connection that checks
 * whether the server answers a query after the log-on. The check sends and reads without blocking,
 * and both phases wait on the socket against one shared deadline. A failure comes back as message
 * text, not as an exception.
 */
#include "client/PgLogOn.h"
#include <QByteArrayView>
#include <QSqlError>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <vector>
#include "client/LogOnPrompt.h"
#include "client/Server.h"

namespace talvane {

namespace {

using Clock = std::chrono::steady_clock;

// In the words and form of the database driver's own failure to open, so that a message reads
// the same whichever of the two met it.
QString driverFailure(const QString &libraryMessage)
{
    return QSqlError(QStringLiteral("QPSQL: Unable to connect"), libraryMessage, QSqlError::ConnectionError)
        .text()
        .trimmed();
}

QString libraryFailure(PGconn *conn) { return driverFailure(QString::fromLocal8Bit(PQerrorMessage(conn))); }

QString silentFailure(PGconn *conn, int timeoutSeconds)
{
    // Read back from the connection, so the message names the host, port and user libpq settled
    // on, defaults included.
    const PgTarget target{QString::fromLocal8Bit(PQhost(conn)), QString::fromLocal8Bit(PQport(conn)),
                          QString::fromLocal8Bit(PQuser(conn))};
    return QStringLiteral("%1 accepted the log-on but did not answer within %2 s (ConnectTimeout in Client.ini)")
        .arg(serverText(target))
        .arg(timeoutSeconds);
}

// False when the deadline passed first. A failing poll is left to the library to meet.
bool waitFor(int socket, short events, Clock::time_point deadline)
{
    // The time left is worked out anew on each turn, so a signal that interrupts poll (EINTR)
    // cannot extend the deadline.
    for (;;) {
        // Rounded down to whole milliseconds: 0.6 ms left counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{socket, events, 0};
        const int ready = ::poll(&fd, 1, int(std::min<decltype(left)>(left, INT_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

} // namespace

// At least 2, as libpq reads a connect_timeout of 0 as no limit: 0 gives 2, 10 stays 10.
int pgTimeoutSeconds(const ServerConfig &cfg) { return std::max(2, cfg.connectTimeoutSeconds); }

PgOptions pgOptions(const ServerConfig &cfg, const QString &database, const Credentials &credentials)
{
    PgOptions options;
    // An empty value is left out, not sent as empty, so libpq falls back to its own default for
    // that keyword.
    const auto add = [&](const char *keyword, const QString &value) {
        if (!value.isEmpty())
            options.append({keyword, value});
    };
    add("host", cfg.host);
    if (cfg.port > 0)
        add("port", QString::number(cfg.port));
    add("dbname", database);
    add("user", credentials.user);
    add("password", credentials.password);
    // Only keywords of this list go into a connection: nothing read from a file can add another.
    add("connect_timeout", QString::number(pgTimeoutSeconds(cfg)));
    // Keepalives find a peer that went away without closing the connection.
    add("keepalives", QStringLiteral("1"));
    // Unlike the port, a 0 here is passed on; libpq takes it as the system's default.
    add("keepalives_idle", QString::number(cfg.keepalivesIdle));
    add("keepalives_interval", QString::number(cfg.keepalivesInterval));
    add("keepalives_count", QString::number(cfg.keepalivesCount));
    add("sslmode", cfg.sslMode);
    add("channel_binding", cfg.channelBinding);
    return options;
}

void applyPgOptions(QSqlDatabase &db, const PgOptions &options)
{
    // Collects the options without a setter of their own, joined as in
    // "connect_timeout=10;keepalives=1".
    QStringList rest;
    for (const PgOption &option : options) {
        const QByteArrayView keyword(option.keyword);
        if (keyword == "host")
            db.setHostName(option.value);
        else if (keyword == "port")
            db.setPort(option.value.toInt());
        else if (keyword == "dbname")
            db.setDatabaseName(option.value);
        else if (keyword == "user")
            db.setUserName(option.value);
        else if (keyword == "password")
            db.setPassword(option.value);
        else // the driver passes these on unquoted: numbers and fixed words only
            rest.append(QLatin1String(option.keyword) + u'=' + option.value);
    }
    db.setConnectOptions(rest.join(u';'));
}

// Returns nothing when the server answered, otherwise the message to show. Blocks the calling
// thread for the log-on and then for up to timeoutSeconds more.
std::optional<QString> pgAnswersAfterLogOn(const PgOptions &options, int timeoutSeconds)
{
    // Owns the encoded bytes that texts points into, so it has to outlive the connect call.
    std::vector<QByteArray> values;
    std::vector<const char *> keywords, texts;
    values.reserve(size_t(options.size()));
    for (const PgOption &option : options) {
        values.push_back(option.value.toLocal8Bit());
        keywords.push_back(option.keyword);
        texts.push_back(values.back().constData());
    }
    // libpq finds the end of both arrays by a null keyword.
    keywords.push_back(nullptr);
    texts.push_back(nullptr);

    // The log-on itself is bounded by connect_timeout, as for the driver.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> owner(PQconnectdbParams(keywords.data(), texts.data(), 0),
                                                             &PQfinish);
    PGconn *conn = owner.get();
    if (!conn)
        return driverFailure(QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK)
        return libraryFailure(conn);

    // Counted from after the log-on, and shared by sending and reading.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    if (PQsetnonblocking(conn, 1) != 0 || !PQsendQuery(conn, "SELECT 1"))
        return libraryFailure(conn);
    // PQflush gives 1 while data is still unsent, 0 when all is out and -1 on failure.
    for (int pending = PQflush(conn); pending != 0; pending = PQflush(conn)) {
        if (pending < 0)
            return libraryFailure(conn);
        // Waits for input too: a server held up writing to us may not read until its data is
        // taken.
        if (!waitFor(PQsocket(conn), POLLIN | POLLOUT, deadline))
            return silentFailure(conn, timeoutSeconds);
        if (!PQconsumeInput(conn))
            return libraryFailure(conn);
    }
    for (;;) {
        // PQgetResult would block past the deadline while the connection is busy, so it is called
        // only once a result is complete.
        while (PQisBusy(conn)) {
            if (!waitFor(PQsocket(conn), POLLIN, deadline))
                return silentFailure(conn, timeoutSeconds);
            if (!PQconsumeInput(conn))
                return libraryFailure(conn);
        }
        PGresult *result = PQgetResult(conn);
        if (!result)
            break;
        // The result's status does not matter here: an error reply is an answer too.
        PQclear(result);
    }
    // A connection lost while waiting can also end the results, so only its status tells that from
    // an answer.
    if (PQstatus(conn) != CONNECTION_OK)
        return libraryFailure(conn);
    return std::nullopt;
}

} // namespace talvane
