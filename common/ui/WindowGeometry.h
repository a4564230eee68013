#pragma once
#include <QString>

class QWidget;

namespace talvane {

// Moves a top-level window (its frame) into the primary screen's available area, so that its
// title bar stays in reach when the screen has changed.
void clampToScreen(QWidget *window);

// A window's normal size and position as Param.ini keeps them: "x,y,width,height".
QString geometryText(const QWidget *window);
// Puts a window where geometryText left it: at most the screen's size, clamped into the screen.
// False, and the window untouched, when the text holds no such four numbers.
bool applyGeometryText(QWidget *window, const QString &text);

} // namespace talvane
