#include "common/ui/SqlEditor.h"
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <utility>

namespace talvane {

namespace {

// A drop only ever copies: a move would let the dragging list delete its items afterwards.
void acceptAsCopy(QDropEvent *event, bool accept)
{
    if (accept) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Lays out the lines of the editor as a plain text editor does, with one difference. A
// highlighter re-colouring the line a key edited reports that whole line as changed within the
// edit, and the document adds its reach to the edit's: the sum spills into the next line and
// costs a layout of both and a repaint of the whole view per key. When the edit itself stays
// within one line and the re-coloured reach is that line, the edit is laid out as it came.
class LineLayout : public QPlainTextDocumentLayout {
public:
    explicit LineLayout(QTextDocument *document) : QPlainTextDocumentLayout(document)
    {
        // Sent before the layout hears of the change, and before any highlighter adds to it.
        connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
            m_edit = {from, removed, added};
            prepareLayouts(from, added);
        });
    }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        const Edit edit = std::exchange(m_edit, {});
        const int blocks = document()->blockCount();
        const bool sameBlocks = std::exchange(m_blocks, blocks) == blocks;
        if (edit.from >= 0 && edit.from >= from && oneLine(edit.from, edit.removed + edit.added, from)
            && oneLine(from, charsAdded, from)) {
            // New formats have emptied the line's layout, and its old height with it: laying it
            // out and repainting it once is all the plain layout would do, twice over.
            const QTextBlock block = document()->findBlock(edit.from);
            // The line being typed in keeps its shaped glyphs: its paint and its caret would
            // otherwise shape it again after every layout.
            block.layout()->setCacheEnabled(true);
            if (sameBlocks && block.isVisible() && block.length() > 0 && block.layout()->lineCount() == 0) {
                ensureBlockLayout(block);
                emit updateBlock(block);
                return;
            }
            QPlainTextDocumentLayout::documentChanged(edit.from, edit.removed, edit.added);
            return;
        }
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

private:
    // The layout of every new line is made here, in line order and before a highlighter gives
    // the lines their formats: when the widest line shrinks, the plain text layout reads every
    // line's layout for the new widest, and made together they are read in one sweep of memory
    // rather than one miss per line.
    void prepareLayouts(int from, int added) const
    {
        const QTextBlock last = document()->findBlock(from + added);
        for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
            block.layout();
            if (block == last)
                break;
        }
    }

    // The characters [from, from + count) lie in the block holding line.
    bool oneLine(int from, int count, int line) const
    {
        const QTextBlock block = document()->findBlock(line);
        return block.isValid() && document()->findBlock(from) == block
               && document()->findBlock(qMax(0, from + count - 1)) == block;
    }

    struct Edit {
        int from = -1;
        int removed = 0;
        int added = 0;
    };
    Edit m_edit;
    int m_blocks = -1;
};

} // namespace

SqlEditor::SqlEditor(QWidget *parent) : MemoEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new LineLayout(doc));
    setDocument(doc);
    setAcceptDrops(true);
}

bool SqlEditor::event(QEvent *event)
{
    // A window shortcut would take its key before any key-down of the editor.
    if (event->type() == QEvent::ShortcutOverride && keepsKey && keepsKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return MemoEdit::event(event);
}

void SqlEditor::keyPressEvent(QKeyEvent *event)
{
    // The window sees every key before the editor acts on it, as a memo's key-down does.
    if (keyDownHandler)
        keyDownHandler(event->key(), event->modifiers());
    // Ctrl+Space belongs to the completion menu: no space goes into the text.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        return;
    }
    if (keyHook && keyHook(event)) {
        event->accept();
        return;
    }
    MemoEdit::keyPressEvent(event);
}

void SqlEditor::contextMenuEvent(QContextMenuEvent *event)
{
    if (contextMenuHandler)
        contextMenuHandler(event->globalPos());
    else
        QPlainTextEdit::contextMenuEvent(event);
}

// Entering is the first move: the handler decides both alike.
void SqlEditor::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void SqlEditor::dragMoveEvent(QDragMoveEvent *event)
{
    bool accept = false;
    if (dragOverHandler)
        dragOverHandler(event->source(), event->position().toPoint(), accept);
    acceptAsCopy(event, accept);
}

void SqlEditor::dropEvent(QDropEvent *event)
{
    if (dragDropHandler)
        dragDropHandler(event->source(), event->position().toPoint());
    acceptAsCopy(event, true);
}

} // namespace talvane
