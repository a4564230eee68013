#include "common/ui/LineNumberGutter.h"
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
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

void LineNumberGutter::onUpdateRequest(const QRect &rect, int dy)
{
    if (dy != 0)
        scroll(0, dy);
    else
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

// Block positions come from the editor's public cursor geometry: the gutter's top edge is the
// viewport's, so a block's cursor rectangle gives its line's height and place.
void LineNumberGutter::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_theme.gutterBackground);
    painter.setFont(m_editor->font());
    const int current = m_editor->textCursor().blockNumber();
    const int bottom = m_editor->viewport()->height();
    QTextBlock block = m_editor->cursorForPosition(QPoint(0, 0)).block();
    while (block.isValid()) {
        if (block.isVisible()) {
            const QRect line = m_editor->cursorRect(QTextCursor(block));
            if (line.top() > bottom)
                break;
            const QRect row(0, line.top(), width(), line.height());
            if (row.intersects(event->rect())) {
                const bool isCurrent = block.blockNumber() == current;
                if (isCurrent)
                    painter.fillRect(row, m_theme.currentLine);
                painter.setPen(isCurrent ? m_theme.gutterCurrentText : m_theme.gutterText);
                painter.drawText(row.adjusted(0, 0, -Padding, 0), Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(block.blockNumber() + 1));
            }
        }
        block = block.next();
    }
}

} // namespace talvane
