#pragma once
#include <QPlainTextEdit>
#include <functional>

// The SQL editor: a plain text editor that reports key presses, context-menu requests and drags
// to the window's handlers before its own handling.
class SqlEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SqlEditor(QWidget *parent = nullptr);

    std::function<void(int key, Qt::KeyboardModifiers modifiers)> onKeyDown;
    std::function<void(const QPoint &globalPos)> onContextMenu;
    std::function<void(QObject *source, const QPoint &pos, bool &accept)> onDragOver;
    std::function<void(QObject *source, const QPoint &pos)> onDragDrop;

    // The editor's lines, as the memo holds them.
    QStringList lines() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
