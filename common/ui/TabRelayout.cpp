/*
 * An event filter on the tab widget compares a snapshot of what its layout depends on with the one
 * from the last layout request it let through. When both are equal, it swallows the request and
 * only reports a possible change of size hint upwards. Otherwise it keeps the new snapshot and the
 * tab widget lays itself out as usual. The filter is a child of the tab widget and is destroyed
 * with it.
 */
#include "common/ui/TabRelayout.h"
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace talvane {

namespace {

class TabRelayoutFilter : public QObject {
public:
    explicit TabRelayoutFilter(QTabWidget *tabs) : QObject(tabs), m_tabs(tabs) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_tabs || event->type() != QEvent::LayoutRequest)
            return false;
        const Key now = key();
        // Until a first request has passed, m_last holds only defaults, so that request always
        // goes through.
        if (m_laidOut && now == m_last) {
            // What the tab widget would place is where it is; its size hints may have changed.
            m_tabs->updateGeometry();
            return true;
        }
        m_last = now;
        m_laidOut = true;
        return false;
    }

private:
    struct Key {
        QSize size;
        QSize barHint;
        int current = -1;
        int count = 0;
        bool barVisible = false;
        bool documentMode = false;
        int position = 0;
        int shape = 0;
        const QStyle *style = nullptr;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize leftCorner;
        QSize rightCorner;
        bool operator==(const Key &) const = default;
    };
    Key key() const
    {
        const QTabBar *bar = m_tabs->tabBar();
        const auto cornerHint = [this](Qt::Corner corner) {
            const QWidget *w = m_tabs->cornerWidget(corner);
            // A hidden corner widget counts the same as none.
            return w && w->isVisible() ? w->sizeHint() : QSize();
        };
        return {m_tabs->size(),
                bar->sizeHint(),
                bar->currentIndex(),
                bar->count(),
                bar->isVisibleTo(m_tabs),
                m_tabs->documentMode(),
                int(m_tabs->tabPosition()),
                int(m_tabs->tabShape()),
                m_tabs->style(),
                m_tabs->layoutDirection(),
                cornerHint(Qt::TopLeftCorner),
                cornerHint(Qt::TopRightCorner)};
    }

    QTabWidget *m_tabs;
    Key m_last;
    bool m_laidOut = false;
};

} // namespace

void repaintTabsOnlyWhenLaidOut(QTabWidget *tabs) { tabs->installEventFilter(new TabRelayoutFilter(tabs)); }

} // namespace talvane
