#pragma once
#include <QTextCursor>
#include <QWidget>
#include <functional>
#include "common/ui/EditorTheme.h"

class QPlainTextEdit;

namespace talvane {

// Line numbers beside a plain text editor, and the caret's line shaded in both. The gutter is a
// child of the editor laid over the room the editor leaves at its left; it follows the editor's
// scrolling, resizing and line count by itself. Only reserving that room needs the editor's
// protected QAbstractScrollArea::setViewportMargins, which the editor hands in as setLeftMargin.
class LineNumberGutter : public QWidget {
    Q_OBJECT
public:
    LineNumberGutter(QPlainTextEdit *editor, std::function<void(int left)> setLeftMargin,
                     const EditorTheme &theme = EditorTheme::light());

    void setTheme(const EditorTheme &theme);
    QSize sizeHint() const override;
    // Width for the editor's current line count.
    int preferredWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateWidth();
    void placeOverMargin();
    void followCaretLine();
    QRect shadeRect(const QTextCursor &at) const;
    void paintShade(QPaintEvent *event);
    void onUpdateRequest(const QRect &rect, int dy);

    // What the painted numbers depend on besides the caret's line: the view's top line and the
    // counts of lines and blocks.
    struct Shown {
        int topLine = -1;
        int lines = -1;
        int blocks = -1;
        bool operator==(const Shown &) const = default;
    };
    Shown shownNow() const;

    QPlainTextEdit *m_editor;
    QWidget *m_viewport; // kept: the editor may be half destroyed when its viewport's events come
    std::function<void(int)> m_setLeftMargin;
    EditorTheme m_theme;
    int m_width = -1;
    Shown m_shown;
    // In the line last shaded; it follows the edits, so its line can be repainted when the caret
    // leaves it.
    QTextCursor m_shaded;
};

} // namespace talvane
