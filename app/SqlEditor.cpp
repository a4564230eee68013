/*
 * Passes key presses, context-menu requests and drags to callbacks that may be left unset, and
 * decides around each call whether the base editor acts too.
 */
#include "app/SqlEditor.h"
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>

SqlEditor::SqlEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
}

QStringList SqlEditor::lines() const
{
    return toPlainText().split(QLatin1Char('\n'));
}

void SqlEditor::keyPressEvent(QKeyEvent *event)
{
    // The base class goes first, so the callback sees the text and caret as the key left them.
    QPlainTextEdit::keyPressEvent(event);
    if (onKeyDown)
        onKeyDown(event->key(), event->modifiers());
}

void SqlEditor::contextMenuEvent(QContextMenuEvent *event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
    else
        QPlainTextEdit::contextMenuEvent(event);
}

void SqlEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is refused unless the callback sets this to true.
    bool accept = false;
    if (onDragOver)
        onDragOver(event->source(), event->position().toPoint(), accept);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SqlEditor::dragMoveEvent(QDragMoveEvent *event)
{
    bool accept = false;
    if (onDragOver)
        onDragOver(event->source(), event->position().toPoint(), accept);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SqlEditor::dropEvent(QDropEvent *event)
{
    // The base drop handling is not called, so inserting the text is left to the callback.
    if (onDragDrop)
        onDragDrop(event->source(), event->position().toPoint());
    event->acceptProposedAction();
}
