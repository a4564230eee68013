#include "common/ui/RectClipStyle.h"
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace talvane {

namespace {

// A region of more pieces is drawn once as it comes.
constexpr int MaxPieces = 64;

// How the drawing may be cut.
enum class Cut {
    Whole,  // it does not come out the same when drawn in parts: one rectangle only
    Pieces, // it keeps to the clip it is given: one pass per rectangle of the region
    Bands,  // it keeps to its clip and stretches images, which are handed out too: bands of few rows
};

// The engine paints up to this many spans at once on the calling thread.
constexpr int MaxSpans = 95;

// Runs draw under a clip rectangle for each piece of the region being painted, or under the
// region's part in each band of rows. Anything but a raster paint at whole-pixel offsets is drawn
// once as it comes.
template <typename Draw>
void drawUnderRectClips(QPainter *painter, Cut cut, const Draw &draw)
{
    QPaintEngine *engine = painter ? painter->paintEngine() : nullptr;
    const QTransform toDevice = painter ? painter->deviceTransform() : QTransform();
    if (!engine || engine->type() != QPaintEngine::Raster || painter->hasClipping()
        || toDevice.type() > QTransform::TxTranslate || toDevice.dx() != qRound(toDevice.dx())
        || toDevice.dy() != qRound(toDevice.dy())) {
        draw();
        return;
    }
    QRegion region = engine->systemClip();
    if (region.isEmpty())
        region = QRect(0, 0, painter->device()->width(), painter->device()->height());
    if (region.rectCount() > (cut == Cut::Whole ? 1 : MaxPieces)) {
        draw();
        return;
    }
    const QPoint offset(qRound(toDevice.dx()), qRound(toDevice.dy()));
    if (cut == Cut::Bands) {
        // An image stretched over a band gives a span for each row of each piece beside another.
        int perRow = 1;
        int beside = 0;
        int lastTop = std::numeric_limits<int>::min();
        for (const QRect &rect : region) {
            beside = rect.top() == lastTop ? beside + 1 : 1;
            lastTop = rect.top();
            perRow = std::max(perRow, beside);
        }
        const int rows = std::max(1, MaxSpans / perRow);
        const QRect bounds = region.boundingRect();
        for (int top = bounds.top(); top <= bounds.bottom(); top += rows) {
            const QRegion band = region & QRect(bounds.left(), top, bounds.width(), rows);
            if (band.isEmpty())
                continue;
            painter->save();
            painter->setClipRegion(band.translated(-offset));
            draw();
            painter->restore();
        }
        return;
    }
    for (const QRect &rect : region) {
        painter->save();
        painter->setClipRect(rect.translated(-offset));
        draw();
        painter->restore();
    }
}

class RectClipStyle : public QProxyStyle {
public:
    explicit RectClipStyle(QStyle *base)
        : QProxyStyle(base),
          m_fusion(base->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
    {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto draw = [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); };
        if (control == CC_ScrollBar)
            return drawUnderRectClips(painter, Cut::Whole, draw);
        // Fusion's group box: a frame image stretched to the box's height, and the title.
        if (control == CC_GroupBox && m_fusion)
            return drawUnderRectClips(painter, Cut::Bands, draw);
        draw();
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameTabWidget)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fusion's tab frame is a fill and three outlines.
        drawUnderRectClips(painter, m_fusion ? Cut::Pieces : Cut::Whole,
                           [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
    }

private:
    bool m_fusion;
};

} // namespace

void paintFramesUnderRectClips(QWidget *widget)
{
    // One for the application's life, made from the style it has when the first window is built.
    static QPointer<QStyle> style;
    if (!style || style->name() != QApplication::style()->name()) {
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        if (!base)
            return; // a style of the application's own, which keeps its widgets
        style = new RectClipStyle(base);
        style->setParent(qApp);
    }
    widget->setStyle(style);
}

} // namespace talvane
