#include "app/WindowPlacement.h"
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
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
    if (splitter && sizes.size() == splitter->count()
        && std::all_of(sizes.begin(), sizes.end(), [](int s) { return s >= 0; }))
        splitter->setSizes(sizes);
}

} // namespace

void clampToScreen(QMainWindow *w)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    const auto clampInto = [](int start, int size, int areaStart, int areaSize) {
        return std::max(areaStart, std::min(start, areaStart + areaSize - size));
    };
    w->move(clampInto(frame.left(), frame.width(), available.left(), available.width()),
            clampInto(frame.top(), frame.height(), available.top(), available.height()));
}

bool restoreWindowPlacement(QMainWindow *window, QSplitter *sqlSplitter, QSplitter *joinSplitter)
{
    try {
        restoreSplitter(sqlSplitter, SqlSplitterKey);
        restoreSplitter(joinSplitter, JoinSplitterKey);
        const QString state = readSetting(StateKey, QString());
        if (!state.isEmpty())
            window->restoreState(QByteArray::fromBase64(state.toLatin1()));
        const QList<int> geometry = numbers(readSetting(GeometryKey, QString()));
        if (geometry.size() != 4 || geometry[2] <= 0 || geometry[3] <= 0)
            return false;
        QSize size(geometry[2], geometry[3]);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        window->resize(size.expandedTo(window->minimumSizeHint()));
        window->move(geometry[0], geometry[1]);
        clampToScreen(window);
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
    const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
    const QPoint at = window->isMaximized() ? normal.topLeft() : window->pos();
    writeSetting(GeometryKey, joined({at.x(), at.y(), normal.width(), normal.height()}));
    writeSetting(MaximizedKey, window->isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    writeSetting(StateKey, QString::fromLatin1(window->saveState().toBase64()));
    writeSetting(SqlSplitterKey, joined(sqlSplitter->sizes()));
    writeSetting(JoinSplitterKey, joined(joinSplitter->sizes()));
}

} // namespace talvane
