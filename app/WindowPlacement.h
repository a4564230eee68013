#pragma once
#include "common/ui/WindowGeometry.h"

class QMainWindow;
class QSplitter;

namespace talvane {

// The window's size and position, its splitters and its docks, kept in Param.ini between starts.
// Restoring clamps the window to the screen's available area, so its title bar stays in reach
// when the screen has changed. Returns false when nothing was kept (the first start).
bool restoreWindowPlacement(QMainWindow *window, QSplitter *sqlSplitter, QSplitter *joinSplitter);
void saveWindowPlacement(const QMainWindow *window, const QSplitter *sqlSplitter, const QSplitter *joinSplitter);

} // namespace talvane
