#include "common/ui/LineNumberGutter.h"
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

namespace talvane {

namespace {

constexpr int Padding = 4;

} // namespace

LineNumberGutter::LineNumberGutter(QPlainTextEdit *editor, std::function<void(int)> setLeftMargin,
                                   const EditorTheme &theme)
    : QWidget(editor),
      m_editor(editor),
      m_viewport(editor->viewport()),
      m_setLeftMargin(std::move(setLeftMargin)),
      m_theme(theme)
{
    setObjectName(QStringLiteral("LineNumberGutter"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(editor, &QPlainTextEdit::blockCountChanged, this, &LineNumberGutter::updateWidth);
    connect(editor, &QPlainTextEdit::updateRequest, this, &LineNumberGutter::onUpdateRequest);
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { followCaretLine(); });
    editor->installEventFilter(this);
    m_viewport->installEventFilter(this);
    m_shaded = editor->textCursor();
    updateWidth();
    placeOverMargin();
    show();
}

void LineNumberGutter::setTheme(const EditorTheme &theme)
{
    m_theme = theme;
    m_viewport->update();
    update();
}

int LineNumberGutter::preferredWidth() const
{
    int digits = 2;
    for (int lines = m_editor->blockCount(); lines >= 100; lines /= 10)
        ++digits;
    return 2 * Padding + m_editor->fontMetrics().horizontalAdvance(u'9') * digits;
}

QSize LineNumberGutter::sizeHint() const { return {preferredWidth(), 0}; }

void LineNumberGutter::updateWidth()
{
    const int width = preferredWidth();
    if (width == m_width)
        return;
    m_width = width;
    m_setLeftMargin(width);
    placeOverMargin();
}

void LineNumberGutter::placeOverMargin()
{
    const QRect area = m_editor->contentsRect();
    setGeometry(area.left(), area.top(), m_width, area.height());
}

void LineNumberGutter::followCaretLine()
{
    // Typing within the caret's line repaints neither the shade nor the numbers.
    const QTextCursor caret = m_editor->textCursor();
    if (caret.block() == m_shaded.block())
        return;
    m_viewport->update(shadeRect(m_shaded));
    m_shaded = caret;
    m_shaded.clearSelection();
    m_viewport->update(shadeRect(m_shaded));
    update();
}

// The shade is painted under the text rather than given as an extra selection: a selection
// makes every paint of the line draw its text twice, the second time through a clip path.
QRect LineNumberGutter::shadeRect(const QTextCursor &at) const
{
    const QRect caret = m_editor->cursorRect(at);
    // From where the line's text starts, as a full-width selection of the line would be.
    const int left = qRound(m_editor->document()->documentMargin()) - m_editor->horizontalScrollBar()->value();
    return {left, caret.top(), qMax(0, m_viewport->width() - left), caret.height()};
}

void LineNumberGutter::paintShade(QPaintEvent *event)
{
    // The caret itself, not the cursor kept for repainting: the caret is always in the line.
    const QRect band = shadeRect(m_editor->textCursor()).intersected(event->rect());
    if (band.isEmpty())
        return;
    QPainter painter(m_viewport);
    painter.fillRect(band, m_theme.currentLine);
}

LineNumberGutter::Shown LineNumberGutter::shownNow() const
{
    return {m_editor->verticalScrollBar()->value(), m_editor->document()->lineCount(), m_editor->blockCount()};
}

void LineNumberGutter::onUpdateRequest(const QRect &rect, int dy)
{
    // Typing within a line repaints the editor, never the numbers: they move only when the view
    // scrolls or lines come and go.
    if (dy != 0)
        scroll(0, dy);
    else if (shownNow() != m_shown)
        update(0, rect.y(), width(), rect.height());
}

bool LineNumberGutter::eventFilter(QObject *watched, QEvent *event)
{
    // Before the editor paints its text over it.
    if (watched == m_viewport && event->type() == QEvent::Paint)
        paintShade(static_cast<QPaintEvent *>(event));
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::Resize:
            placeOverMargin();
            break;
        case QEvent::FontChange:
            updateWidth();
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only the blocks in view are painted: the first block's place comes from the editor's cursor
// geometry, each next one lies below it by its laid-out height.
void LineNumberGutter::paintEvent(QPaintEvent *event)
{
    m_shown = shownNow();
    QPainter painter(this);
    painter.fillRect(event->rect(), m_theme.gutterBackground);
    painter.setFont(m_editor->font());
    const int current = m_editor->textCursor().blockNumber();
    const int bottom = qMin(event->rect().bottom(), m_editor->viewport()->height());
    const QAbstractTextDocumentLayout *layout = m_editor->document()->documentLayout();
    QTextBlock block = m_editor->cursorForPosition(QPoint(0, 0)).block();
    qreal top = m_editor->cursorRect(QTextCursor(block)).top();
    while (block.isValid() && top <= bottom) {
        const qreal height = layout->blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= event->rect().top()) {
            // The number stands beside the block's first line.
            const QTextLayout *lines = block.layout();
            const qreal lineHeight = lines->lineCount() > 0 ? lines->lineAt(0).height() : height;
            const QRect row = QRectF(0, top, width(), lineHeight).toRect();
            const bool isCurrent = block.blockNumber() == current;
            if (isCurrent)
                painter.fillRect(row, m_theme.currentLine);
            painter.setPen(isCurrent ? m_theme.gutterCurrentText : m_theme.gutterText);
            painter.drawText(row.adjusted(0, 0, -Padding, 0), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

} // namespace talvane
