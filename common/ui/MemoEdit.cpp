#include "common/ui/MemoEdit.h"
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace talvane {

MemoEdit::MemoEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void MemoEdit::keyPressEvent(QKeyEvent *event)
{
    // Every binding of a line separator has a modifier; plain keys skip the look-up.
    if (event->modifiers() != Qt::NoModifier && event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), quint16(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QString memoText(const QPlainTextEdit *editor)
{
    // Blocks are the lines; the raw text separates them with U+2029.
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void replaceMemoText(QPlainTextEdit *editor, const QString &text)
{
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    editor->moveCursor(QTextCursor::Start);
}

} // namespace talvane
