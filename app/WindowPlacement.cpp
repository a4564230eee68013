/*
 * Saves the main window's geometry, maximised flag, dock state and two splitters' sizes as text
 * settings, and puts them back. Both directions share the same keys and text forms, so a change to
 * one needs the matching change to the other. Restoring checks the splitter sizes before using
 * them.
 */
#include "app/WindowPlacement.h"
#include <QMainWindow>
#include <QSplitter>
#include <QStringList>
#include <algorithm>
#include "common/Error.h"
#include "common/Settings.h"

namespace talvane {

namespace {

const QString GeometryKey = QStringLiteral("WindowGeometry"); // x,y,width,height of the normal window
const QString MaximizedKey = QStringLiteral("WindowMaximized");
const QString StateKey = QStringLiteral("WindowState"); // the docks, as QMainWindow keeps them
const QString SqlSplitterKey = QStringLiteral("Splitter1");
const QString JoinSplitterKey = QStringLiteral("Splitter2");

// One bad part discards the whole list: "300,x" gives an empty list, while "300,,500" gives 300
// and 500 because empty parts are skipped.
QList<int> numbers(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            return {};
        out << n;
    }
    return out;
}

QString joined(const QList<int> &values)
{
    QStringList parts;
    for (const int v : values)
        parts << QString::number(v);
    return parts.join(u',');
}

void restoreSplitter(QSplitter *splitter, const QString &key)
{
    const QList<int> sizes = numbers(readSetting(key, QString()));
    // The count must match the panes: with two panes "300,500" is applied, but "300" or "300,-1"
    // leaves the built sizes.
    if (splitter && sizes.size() == splitter->count()
        && std::all_of(sizes.begin(), sizes.end(), [](int s) { return s >= 0; }))
        splitter->setSizes(sizes);
}

} // namespace

// False means the geometry was not applied or a setting could not be read; splitters and docks may
// already have changed by then.
bool restoreWindowPlacement(QMainWindow *window, QSplitter *sqlSplitter, QSplitter *joinSplitter)
{
    try {
        restoreSplitter(sqlSplitter, SqlSplitterKey);
        restoreSplitter(joinSplitter, JoinSplitterKey);
        const QString state = readSetting(StateKey, QString());
        if (!state.isEmpty())
            window->restoreState(QByteArray::fromBase64(state.toLatin1()));
        if (!applyGeometryText(window, readSetting(GeometryKey, QString())))
            return false;
        // Maximising comes after the geometry and adds to the window's other state flags.
        if (readSetting(MaximizedKey, QString()) == QStringLiteral("1"))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        return true;
    } catch (const Error &) {
        // An unreadable Param.ini leaves the window as it is built; start-up says why.
        return false;
    }
}

void saveWindowPlacement(const QMainWindow *window, const QSplitter *sqlSplitter, const QSplitter *joinSplitter)
{
    writeSetting(GeometryKey, geometryText(window));
    writeSetting(MaximizedKey, window->isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    // The saved state is binary, so Base64 turns it into plain text for the setting.
    writeSetting(StateKey, QString::fromLatin1(window->saveState().toBase64()));
    writeSetting(SqlSplitterKey, joined(sqlSplitter->sizes()));
    writeSetting(JoinSplitterKey, joined(joinSplitter->sizes()));
}

} // namespace talvane
