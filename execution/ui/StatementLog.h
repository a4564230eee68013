#pragma once
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

namespace talvane {

// The small log under the result grid: the server's messages of a run (NOTICE, WARNING) and one
// line per statement of a script. Read-only but selectable, so its lines can be copied; hidden
// while empty; keeps the last MaxLines lines, under a first line that says how many earlier ones
// were left out.
class StatementLog : public QPlainTextEdit {
public:
    static constexpr int MaxLines = 10000;

    explicit StatementLog(QWidget *parent = nullptr);

    // Adds a line at the end, shows the log and keeps the end in view.
    void appendLine(const QString &line);
    // The same for many lines at once; leftOut more came before them and were never kept.
    void appendLines(const QStringList &lines, qint64 leftOut = 0);
    // The lines kept, the line about those left out first when there is one.
    QStringList lines() const;
    void clearLog();

    // "(1,234 earlier lines left out)"
    static QString leftOutText(qint64 count);

private:
    qint64 m_leftOut = 0;
    int m_kept = 0; // lines kept, without the line about those left out
};

} // namespace talvane
