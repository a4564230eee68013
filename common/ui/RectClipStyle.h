#pragma once

class QWidget;

namespace talvane {

// Qt's raster engine hands the spans of a line or fill that is not a plain opaque rectangle to
// the global thread pool in pieces, when there are many, and waits for them
// (QT_THREAD_PARALLEL_FILLS); each hand-off costs a thread's wake-up, and the tab frames and
// scroll bars made half of the window's first paint that way. Under a clip rectangle set on the
// painter the engine draws their lines itself. The widget gets the application's style with such
// a clip around the drawing of its scroll bar, group box or tab frame, one rectangle of the painted
// region at a time, so each pixel is drawn once and as before.
void paintFramesUnderRectClips(QWidget *widget);

} // namespace talvane
