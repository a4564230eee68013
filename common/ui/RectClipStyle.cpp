#include "common/ui/RectClipStyle.h"
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace talvane {

namespace {

// A region of more pieces is drawn once as it comes.
constexpr int MaxPieces = 64;

// How the drawing may be cut.
enum class Cut {
    Whole,  // it sets clips of its own, which would paint the other pieces again: one rectangle only
    Pieces, // it keeps to the clip it is given: one pass per rectangle of the region
    Bands,  // as Pieces, in bands of few rows, for the images it stretches, which are handed out too
};

// The engine paints fewer rows than this at once on the calling thread.
constexpr int BandRows = 64;

// Runs draw under a clip rectangle for each piece of the region being painted. Anything but a
// raster paint at whole-pixel offsets is drawn once as it comes.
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
    for (const QRect &rect : region) {
        const int rows = cut == Cut::Bands ? BandRows : rect.height();
        for (int top = rect.top(); top <= rect.bottom(); top += rows) {
            painter->save();
            painter->setClipRect(
                QRect(rect.left(), top, rect.width(), qMin(rows, rect.bottom() + 1 - top)).translated(-offset));
            draw();
            painter->restore();
        }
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
