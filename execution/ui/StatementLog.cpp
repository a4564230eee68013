#include "execution/ui/StatementLog.h"
#include <QFontMetrics>
#include <QScrollBar>

namespace talvane {

StatementLog::StatementLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setMaximumBlockCount(MaxLines);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFixedHeight(fontMetrics().lineSpacing() * 4 + 2 * frameWidth() + 8);
    hide();
}

void StatementLog::appendLine(const QString &line)
{
    appendPlainText(line);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    show();
}

QStringList StatementLog::lines() const { return isHidden() ? QStringList() : toPlainText().split(u'\n'); }

void StatementLog::clearLog()
{
    clear();
    hide();
}

} // namespace talvane
