#pragma once
#include <functional>
#include "common/ui/MemoEdit.h"

// The SQL editor: a plain text editor that reports key presses, context-menu requests and drags
// to the handlers its owner sets, before its own handling.
class SqlEditor : public talvane::MemoEdit {
public:
    explicit SqlEditor(QWidget *parent = nullptr);

    std::function<void(int key, Qt::KeyboardModifiers modifiers)> keyDownHandler;
    std::function<void(const QPoint &globalPos)> contextMenuHandler;
    std::function<void(QObject *source, const QPoint &pos, bool &accept)> dragOverHandler;
    std::function<void(QObject *source, const QPoint &pos)> dragDropHandler;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
