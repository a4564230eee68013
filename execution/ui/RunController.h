#pragma once
#include <QObject>
#include <QString>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace talvane {

class ParamGrid;
class Query;

// The query runner: the one place a run starts, with the elapsed time on the Run button and the
// generated source rewritten after each successful run.
class RunController : public QObject {
    Q_OBJECT
public:
    RunController(QPushButton *runButton, QComboBox *aliasBox, QPlainTextEdit *sourceView, const ParamGrid &params,
                  Query &query, QObject *parent = nullptr);

    // Runs the text (the editor's lines) on the alias with the table's parameters. A failure is
    // shown with ShowError. Nothing happens while a run is in flight.
    void run(const QString &text);
    bool isRunning() const { return m_running; }

    // The source that builds, parameterises and opens the query of the text.
    void writeDelphiSource(const QString &text);

signals:
    void runningChanged(bool running);
    // A statement opened, in ms (from the start of binding to the first rows).
    void ran(qint64 ms);

private:
    void setRunning(bool running);

    QPushButton *m_runButton;
    QComboBox *m_aliasBox;
    QPlainTextEdit *m_sourceView;
    const ParamGrid &m_params;
    Query &m_query;
    bool m_running = false;
};

} // namespace talvane
