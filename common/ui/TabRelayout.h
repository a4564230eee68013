#pragma once

class QTabWidget;

namespace talvane {

// A tab widget lays out its bar and pages again, and repaints all of itself, whenever a widget
// on a page asks for a new layout: a label's new text under the grid repaints the whole window.
// Kept to when the tab widget's own layout can change (its size, its bar, the chosen tab); the
// request still goes on to the layouts above, so minimum sizes follow the pages as before.
void repaintTabsOnlyWhenLaidOut(QTabWidget *tabs);

} // namespace talvane
