#include "common/AfterQueuedEvents.h"
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>

namespace talvane {

namespace {

const QEvent::Type RunEvent = QEvent::Type(QEvent::registerEventType());
// Below a repaint's own priority, so it comes after a repaint already queued.
constexpr int AfterRepaintPriority = Qt::LowEventPriority - 1;

// A child of the context, so that it goes, with its posted event, when the context goes.
class QueuedCall : public QObject {
public:
    QueuedCall(QObject *context, std::function<void()> fn) : QObject(context), m_fn(std::move(fn)) {}

    bool event(QEvent *event) override
    {
        if (event->type() != RunEvent)
            return QObject::event(event);
        const std::function<void()> fn = std::exchange(m_fn, nullptr);
        deleteLater();
        if (fn)
            fn();
        return true;
    }

private:
    std::function<void()> m_fn;
};

} // namespace

void postAfterQueuedEvents(QObject *context, std::function<void()> fn)
{
    QCoreApplication::postEvent(new QueuedCall(context, std::move(fn)), new QEvent(RunEvent), AfterRepaintPriority);
}

} // namespace talvane
