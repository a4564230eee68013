/*
 * Writes a window's position and size as four comma-separated numbers and applies them again. All
 * four are parsed and checked before the window is touched. Resizing comes before clamping, which
 * needs the new frame size.
 */
#include "common/ui/WindowGeometry.h"
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace talvane {

void clampToScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The outer max wins when the window is larger than the area, keeping its start visible. In an
    // area from 0 to 1000, a size of 300 at 900 moves to 700, and a size of 1200 moves to 0.
    const auto clampInto = [](int start, int size, int areaStart, int areaSize) {
        return std::max(areaStart, std::min(start, areaStart + areaSize - size));
    };
    window->move(clampInto(frame.left(), frame.width(), available.left(), available.width()),
                 clampInto(frame.top(), frame.height(), available.top(), available.height()));
}

QString geometryText(const QWidget *window)
{
    const QRect normal =
        window->isMaximized() || window->isFullScreen() ? window->normalGeometry() : window->geometry();
    const QPoint at = window->isMaximized() || window->isFullScreen() ? normal.topLeft() : window->pos();
    return QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(normal.width()).arg(normal.height());
}

bool applyGeometryText(QWidget *window, const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return false;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    if (n[2] <= 0 || n[3] <= 0)
        return false;
    QSize size(n[2], n[3]);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    // The minimum size hint is applied last, so it wins even over the screen's size.
    window->resize(size.expandedTo(window->minimumSizeHint()));
    window->move(n[0], n[1]);
    clampToScreen(window);
    return true;
}

} // namespace talvane
