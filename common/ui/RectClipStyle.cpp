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

// Runs draw under a clip rectangle for each rectangle of the region being painted. A drawing
// that sets a clip of its own replaces the rectangle and would paint the other pieces again, so
// only a drawing known to keep to the clip it is given (pieces) is cut; any other runs once,
// under the one rectangle of a plain region. Anything but a raster paint at whole-pixel offsets
// is drawn once as it comes.
template <typename Draw>
void drawUnderRectClips(QPainter *painter, bool pieces, const Draw &draw)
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
    if (region.rectCount() > (pieces ? MaxPieces : 1)) {
        draw();
        return;
    }
    const QPoint offset(qRound(toDevice.dx()), qRound(toDevice.dy()));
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
        if (control != CC_ScrollBar)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        drawUnderRectClips(painter, false, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameTabWidget)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fusion's tab frame is a fill and three outlines.
        drawUnderRectClips(painter, m_fusion, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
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
