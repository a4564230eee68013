/*
 * Appends lines to a text document of bounded length. Each append works out from two counters how
 * many old lines must go, cuts those and the old header from the top, adds the new text at the end
 * and puts a new header first. The counters describe the text, so they change together with it, in
 * clearLog() as well.
 */
#include "execution/ui/StatementLog.h"
#include <QFontMetrics>
#include <QLocale>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace talvane {

StatementLog::StatementLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFixedHeight(fontMetrics().lineSpacing() * 4 + 2 * frameWidth() + 8);
    hide();
}

QString StatementLog::leftOutText(qint64 count)
{
    return QStringLiteral("(%1 earlier lines left out)").arg(QLocale().toString(count));
}

void StatementLog::appendLine(const QString &line) { appendLines({line}); }

void StatementLog::appendLines(const QStringList &lines, qint64 leftOut)
{
    if (lines.isEmpty() && leftOut == 0)
        return;
    // Only the lines that stay are ever laid out: a flood of messages costs what MaxLines cost.
    qsizetype first = 0;
    if (lines.size() > MaxLines) {
        first = lines.size() - MaxLines;
        leftOut += first;
    }
    const int adding = int(lines.size() - first);
    // With 9,999 lines kept and 3 added, 2 are dropped, 10,000 stay and the header's count grows
    // by 2.
    const int dropping = qMax(0, m_kept + adding - MaxLines);
    const bool hadHeader = m_leftOut > 0;
    m_leftOut += leftOut + dropping;
    m_kept += adding - dropping;

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (dropping > 0 || (hadHeader && m_leftOut > 0)) {
        // The old header line and the dropped lines go in one removal from the top.
        const int removeBlocks = dropping + (hadHeader ? 1 : 0);
        // The first block that stays: block 3 for a header and 2 dropped lines. When everything
        // goes there is none, and the selection runs to the end.
        const QTextBlock past = document()->findBlockByNumber(removeBlocks);
        cursor.movePosition(QTextCursor::Start);
        if (past.isValid())
            cursor.setPosition(past.position(), QTextCursor::KeepAnchor);
        else
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // Asked after the removal, which may have taken everything: the new text then needs no line
    // break before it.
    const bool emptyBefore = document()->isEmpty();
    cursor.movePosition(QTextCursor::End);
    QString text = lines.mid(first).join(u'\n');
    if (!emptyBefore && adding > 0)
        text.prepend(u'\n');
    cursor.insertText(text);
    if (m_leftOut > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(leftOutText(m_leftOut) + (m_kept > 0 ? QStringLiteral("\n") : QString()));
    }
    cursor.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    show();
}

// isHidden() is the log's own flag, so a log whose window is not shown yet still gives its lines.
QStringList StatementLog::lines() const { return isHidden() ? QStringList() : toPlainText().split(u'\n'); }

void StatementLog::clearLog()
{
    clear();
    m_leftOut = 0;
    m_kept = 0;
    hide();
}

} // namespace talvane
