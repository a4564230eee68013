#pragma once
#include <functional>

class QObject;

namespace talvane {

// Runs fn on context's thread once the events queued there so far have been handled, a repaint
// already queued among them: work that must not hold back what the user is about to see. Nothing
// runs when context is gone by then. Call it on context's thread.
void postAfterQueuedEvents(QObject *context, std::function<void()> fn);

} // namespace talvane
