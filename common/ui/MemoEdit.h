#pragma once
#include <QPlainTextEdit>
#include <QString>

namespace talvane {

// A memo: a plain text editor whose Shift+Return breaks the line as Return does. Qt's own
// inserts U+2028, a break on screen only: the text would still be one line.
class MemoEdit : public QPlainTextEdit {
public:
    explicit MemoEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The text an editor holds: its lines joined by '\n', every other character as it stands.
// toPlainText() would turn a no-break space into a space and U+2028 into a line break.
QString memoText(const QPlainTextEdit *editor);

// Replaces the whole text through the editor's own cursor, so the replacement is one step of its
// undo history, and puts the caret at the start.
void replaceMemoText(QPlainTextEdit *editor, const QString &text);

} // namespace talvane
