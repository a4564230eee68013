#pragma once
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

namespace talvane {

// The small log under the result grid: the server's messages of a run (NOTICE, WARNING) and one
// line per statement of a script. Read-only but selectable, so its lines can be copied; hidden
// while empty; keeps the last lines only.
class StatementLog : public QPlainTextEdit {
public:
    static constexpr int MaxLines = 500;

    explicit StatementLog(QWidget *parent = nullptr);

    // Adds a line at the end, shows the log and keeps the end in view.
    void appendLine(const QString &line);
    QStringList lines() const;
    void clearLog();
};

} // namespace talvane
