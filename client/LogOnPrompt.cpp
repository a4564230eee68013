/*
 * Words the log-on dialog for a PostgreSQL connection. effectiveTarget settles host, port and
 * user, and the sentence builders put that target into text through serverText. The details text
 * is put together separately, from the server's message and a fresh look at the password file on
 * disk.
 */
#include "client/LogOnPrompt.h"
#include <QFile>
#include <QStringList>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvane {

namespace {

// Looks the keyword up in libpq's resolved defaults; the result is a null string when the keyword
// has no value there.
QString defaultOf(const char *keyword)
{
    QString value;
    PQconninfoOption *options = PQconndefaults();
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromLocal8Bit(o->val);
    // value already holds its own copy, so the option list can go.
    PQconninfoFree(options);
    return value;
}

// The home folder as the client library finds it: the password database, not $HOME.
QString passwdHome()
{
    // Holds the strings that entry points to, so it must live until pw_dir has been decoded.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString serverText(const PgTarget &target)
{
    // A leading slash marks a socket folder, which means this machine just as an empty host does.
    if (target.host.isEmpty() || target.host.startsWith(u'/'))
        return QStringLiteral("The local server (port %1)").arg(target.port);
    return QStringLiteral("The server at %1:%2").arg(target.host, target.port);
}

PgTarget effectiveTarget(const QString &host, const QString &port, const QString &user)
{
    // Each part falls back on its own: a given host with an empty port keeps the host and takes
    // only the port from the defaults.
    return {host.isEmpty() ? defaultOf("host") : host, port.isEmpty() ? defaultOf("port") : port,
            user.isEmpty() ? defaultOf("user") : user};
}

QString asksForPassword(const PgTarget &target)
{
    return QStringLiteral("%1 asks for the password of user %2.").arg(serverText(target), target.user);
}

QString refusedPassword(const PgTarget &target)
{
    return QStringLiteral("%1 did not accept that password for user %2; please try again.")
        .arg(serverText(target), target.user);
}

QString logOnDetails(const QString &serverMessage)
{
    QStringList lines;
    // The prefix is tested before trimming, so only a line that starts with it in the first column
    // is dropped.
    for (const QString &line : serverMessage.split(u'\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("QPSQL: ")))
            lines.append(line.trimmed());
    if (const std::optional<QString> warning = passwordFileWarning())
        lines.append(*warning);
    return lines.join(u'\n');
}

std::optional<QString> passwordFileWarning()
{
    QString path = qEnvironmentVariable("PGPASSFILE");
    // An empty PGPASSFILE counts as unset.
    if (path.isEmpty()) {
        const QString home = passwdHome();
        if (home.isEmpty())
            return std::nullopt;
        path = home + QStringLiteral("/.pgpass");
    }
    struct stat info {};
    // A file that is missing or can't be examined gives no warning.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // The same tests and words as the library's own.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("WARNING: password file \"%1\" is not a plain file").arg(path);
    // Any group or other bit is enough: 0640 warns, 0600 does not.
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("WARNING: password file \"%1\" has group or world access; "
                              "permissions should be u=rw (0600) or less")
            .arg(path);
    return std::nullopt;
}

} // namespace talvane
