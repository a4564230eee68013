#include "common/ui/LineLayout.h"
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <utility>

namespace talvane {

namespace {

// A line's width as the plain layout measures it.
qreal laidOutWidth(const QTextLayout *layout, qreal margin)
{
    qreal width = -1;
    for (int i = 0; i < layout->lineCount(); ++i)
        width = qMax(width, layout->lineAt(i).naturalTextWidth() + 2 * margin);
    return width;
}

} // namespace

LineLayout::LineLayout(QTextDocument *document) : QPlainTextDocumentLayout(document)
{
    m_remeasure.setSingleShot(true);
    m_remeasure.setInterval(RemeasureDelayMs);
    connect(&m_remeasure, &QTimer::timeout, this, &LineLayout::remeasure);
    // Sent before the layout hears of the change, and before any highlighter adds to it: the
    // edited line still holds its old lines.
    connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        m_edit = {from, removed, added};
        const QTextLayout *old = this->document()->findBlock(from).layout();
        if (old->lineCount() > 0) {
            m_edit.oldWidth = laidOutWidth(old, this->document()->documentMargin());
            m_edit.lineWidth = old->lineAt(0).width();
        }
        prepareLayouts(from, added);
    });
}

void LineLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const Edit edit = std::exchange(m_edit, {});
    const int blocks = document()->blockCount();
    const bool sameBlocks = std::exchange(m_blocks, blocks) == blocks;
    if (edit.from >= 0 && edit.from >= from && oneLine(edit.from, edit.removed + edit.added, from)
        && oneLine(from, charsAdded, from)) {
        const QTextBlock block = document()->findBlock(edit.from);
        // The line being typed in keeps its shaped glyphs: its paint and its caret would
        // otherwise shape it again after every layout.
        block.layout()->setCacheEnabled(true);
        if (sameBlocks && block.isVisible() && block.length() > 0 && layOutEditedLine(block, edit)) {
            emit updateBlock(block);
            return;
        }
        QPlainTextDocumentLayout::documentChanged(edit.from, edit.removed, edit.added);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

// True when the edited line is laid out with its height kept, so that repainting it is all the
// edit needs; false leaves it to the plain layout.
bool LineLayout::layOutEditedLine(const QTextBlock &block, const Edit &edit)
{
    QTextLayout *layout = block.layout();
    const int lines = block.lineCount();
    const bool narrowedBefore = !m_narrowed.isNull() && m_narrowed.block() == block;
    // Whether the plain layout may take the line for the widest: then a narrower line makes it
    // measure every line.
    const bool widest = edit.oldWidth >= 0 && edit.oldWidth >= documentSize().width();
    if ((narrowedBefore || (widest && edit.added == 0)) && edit.lineWidth > 0 && layOutAlone(block, edit.lineWidth)) {
        if (layout->lineCount() == lines
            && laidOutWidth(layout, document()->documentMargin()) <= documentSize().width()) {
            if (!narrowedBefore) {
                // Another line waiting to be measured is measured now: one at a time is kept.
                if (!m_narrowed.isNull())
                    remeasure();
                m_narrowed = QTextCursor(block);
            }
            m_remeasure.start();
            return true;
        }
        // Wider than the widest, or another line count: the plain layout's own case, in which
        // it measures nothing more.
        if (narrowedBefore) {
            m_narrowed = QTextCursor();
            m_remeasure.stop();
        }
        layout->clearLayout();
    }
    // New formats have emptied the line's layout, and its old height with it: laying it out once
    // and repainting it is all the plain layout would do, twice over.
    if (layout->lineCount() > 0)
        return false;
    ensureBlockLayout(block);
    if (layout->lineCount() == lines)
        return true;
    // Lines below move: the plain layout repaints them.
    layout->clearLayout();
    return false;
}

// The plain layout's steps for one line (it keeps them to itself). False when it would lay the
// line out differently.
bool LineLayout::layOutAlone(const QTextBlock &block, qreal lineWidth)
{
    const QTextOption option = document()->defaultTextOption();
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        return false;
    const qreal margin = document()->documentMargin();
    QTextLayout *layout = block.layout();
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
    }
    layout->endLayout();
    return true;
}

// The narrowed line laid out by the plain layout, which then finds the widest line anew.
void LineLayout::remeasure()
{
    m_remeasure.stop();
    const QTextBlock block = std::exchange(m_narrowed, QTextCursor()).block();
    if (!block.isValid() || block.layout()->lineCount() == 0)
        return;
    block.layout()->clearLayout();
    ensureBlockLayout(block);
}

// The layout of every new line is made here, in line order and before a highlighter gives the
// lines their formats: when the widest line shrinks, the plain text layout reads every line's
// layout for the new widest, and made together they are read in one sweep of memory rather
// than one miss per line.
void LineLayout::prepareLayouts(int from, int added) const
{
    const QTextBlock last = document()->findBlock(from + added);
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        block.layout();
        if (block == last)
            break;
    }
}

// The characters [from, from + count) lie in the block holding line.
bool LineLayout::oneLine(int from, int count, int line) const
{
    const QTextBlock block = document()->findBlock(line);
    return block.isValid() && document()->findBlock(from) == block
           && document()->findBlock(qMax(0, from + count - 1)) == block;
}

} // namespace talvane
