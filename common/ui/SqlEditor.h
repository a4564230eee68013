#pragma once
#include <functional>
#include "common/ui/MemoEdit.h"

namespace talvane {

// The SQL editor: a plain text editor that reports key presses, context-menu requests and drags
// to the handlers its owner sets, before its own handling.
class SqlEditor : public MemoEdit {
public:
    explicit SqlEditor(QWidget *parent = nullptr);

    std::function<void(int key, Qt::KeyboardModifiers modifiers)> keyDownHandler;
    // After the key-down handler, before the editor's own handling: true when the key was taken
    // (by completion, find, a window shortcut) and the editor should do nothing more with it.
    std::function<bool(QKeyEvent *event)> keyHook;
    // Keys the editor should receive as key presses even where a window shortcut would take them,
    // so that they count as key-downs of the editor first.
    std::function<bool(const QKeyEvent *event)> keepsKey;
    std::function<void(const QPoint &globalPos)> contextMenuHandler;
    std::function<void(QObject *source, const QPoint &pos, bool &accept)> dragOverHandler;
    std::function<void(QObject *source, const QPoint &pos)> dragDropHandler;

    // Room at the left of the text, for a line-number gutter.
    void setLeftMargin(int width) { setViewportMargins(width, 0, 0, 0); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

} // namespace talvane
