#include "common/ui/SqlEditor.h"
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include "common/ui/LineLayout.h"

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
