#include "common/ui/LineNumberGutter.h"
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include "common/ui/SelectionLayers.h"

namespace talvane {

namespace {

constexpr int Padding = 4;

} // namespace

LineNumberGutter::LineNumberGutter(QPlainTextEdit *editor, std::function<void(int)> setLeftMargin,
                                   const EditorTheme &theme)
    : QWidget(editor),
      m_editor(editor),
      m_setLeftMargin(std::move(setLeftMargin)),
      m_theme(theme)
{
    setObjectName(QStringLiteral("LineNumberGutter"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(editor, &QPlainTextEdit::blockCountChanged, this, &LineNumberGutter::updateWidth);
    connect(editor, &QPlainTextEdit::updateRequest, this, &LineNumberGutter::onUpdateRequest);
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { shadeCurrentLine(false); });
    editor->installEventFilter(this);
    updateWidth();
    placeOverMargin();
    shadeCurrentLine(true);
    show();
}

void LineNumberGutter::setTheme(const EditorTheme &theme)
{
    m_theme = theme;
    shadeCurrentLine(true);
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

void LineNumberGutter::shadeCurrentLine(bool force)
{
    // The shade's cursor follows the edits: while the caret stays in its line, typing costs no
    // new selection and no repaint of the gutter.
    const QList<QTextEdit::ExtraSelection> &shaded = SelectionLayers::of(m_editor)->layer(SelectionLayers::CurrentLine);
    if (!force && shaded.size() == 1 && shaded.first().cursor.block() == m_editor->textCursor().block())
        return;
    QTextEdit::ExtraSelection line;
    line.format.setBackground(m_theme.currentLine);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = m_editor->textCursor();
    line.cursor.clearSelection();
    SelectionLayers::of(m_editor)->set(SelectionLayers::CurrentLine, {line});
    update();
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
