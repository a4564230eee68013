#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include "execution/Query.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace talvane {

class ParamGrid;
class ResultModel;
class SourceController;
class StatementLog;
struct Failure;
struct Plan;
enum class TransactionState;

// How a run ended.
struct RunOutcome {
    enum class Result { Succeeded, Failed, Stopped };
    Result result = Result::Succeeded;
    QString message;      // the error shown, for Failed
    qint64 elapsedMs = 0; // from the start time to the end
    // For Failed: where the engine says the text went wrong, as an index into the text that ran;
    // -1 when it did not say.
    qsizetype errorPosition = -1;
    bool explain = false; // an explain, not a run: the grid and the Run button are as they were
};

// The query runner: the one place a run starts. The statement runs on the worker while the window
// stays alive; the steps keep their order: close, database name, SQL text, start time, caption
// "RUN  " (painted), binding, open, then on the answer the caption with the elapsed time and the
// generated source. While a run or a later batch is in flight the grid and the Run button show a
// busy cursor and the label under the grid offers a Stop link.
class RunController : public QObject {
    Q_OBJECT
public:
    // The grid view, the row label, the Stop link and the statement log live under the results
    // page; the transaction label in the status bar.
    struct Widgets {
        QPushButton *runButton;
        QComboBox *aliasBox;
        QWidget *grid;
        QLabel *rowLabel;
        QLabel *stopLink;
        StatementLog *log;
        QLabel *transactionLabel;
    };
    // The generated source goes to source after each successful run.
    RunController(const Widgets &widgets, const ParamGrid &params, Query &query, SourceController &source,
                  QObject *parent = nullptr);

    // Runs the text (a memo's worth of lines: the whole editor, a selection or one statement) on
    // the alias with the table's parameters; runEnded() follows. Returns false, doing nothing,
    // while a run is in flight. A failure is shown with ShowError; a stop is not. A statement of a
    // script shows its own text under the error, so that the user sees which one failed.
    bool run(const QString &text, bool scriptStatement = false);
    bool isRunning() const { return m_running; }
    // A script: binds every statement of texts as run() would bind it, each with the parameters of
    // the one before, then runs them from the first (runScriptFrom). Returns false as run() does.
    bool startScript(const QStringList &texts);
    // One run over the statements of the script from `from` on: the worker runs them back to back,
    // each committed on its own as run() commits it, and those that end without result columns
    // come in batches with statementsRan(). The first that returns columns, fails, is stopped or
    // does not bind, or the last, ends the run as run() ends it: runEnded(), with runText() that
    // statement and scriptPosition() its index.
    bool runScriptFrom(qsizetype from);
    qsizetype scriptPosition() const { return m_scriptPosition; }
    // The plan of the text (one statement) on the alias with the table's parameters bound as
    // run() binds them; planReady() and runEnded() follow. Returns false, doing nothing, while a
    // run is in flight. A failure is shown as a failed run's.
    bool explain(const QString &text, bool analyze);
    // The text of the run in flight, or of the last one once it has ended.
    const QString &runText() const { return m_text; }

    // Stops the run, or the batch being fetched; the rows already shown stay.
    void stop();
    // A run or a fetch is in flight, so stop() has something to stop.
    bool canStop() const;

    // The source that builds, parameterises and opens the query of the text, in the language the
    // source page shows, with the values and the database of the last open.
    void writeDelphiSource(const QString &text);

    // Before the run session ends (the window closes, the alias changes, another document opens):
    // with a transaction open, asks whether to commit or roll it back, does so, then calls then().
    // Without one, calls then() at once. When the user cancels, calls cancelled() instead; when
    // ending the transaction fails, shows the error and calls failed().
    void settleTransaction(const std::function<void()> &then, const std::function<void()> &cancelled = {},
                           const std::function<void()> &failed = {});

    // The log under the grid: the server's messages of the runs; others add their own lines.
    StatementLog &log() const { return *m_ui.log; }
    // The result of the last run, as the grid shows it.
    const ResultModel &result() const;
    ResultModel &result();

signals:
    // Before a run or the generated source reads the parameter table.
    void paramsWanted();
    void runningChanged(bool running);
    void runEnded(const talvane::RunOutcome &outcome);
    // Statements of the script's run in flight that ended without result columns, in order, each
    // with its text.
    void statementsRan(const QList<talvane::RanStatement> &ran);
    void planReady(const talvane::Plan &plan);
    // canStop() changed.
    void stoppableChanged(bool stoppable);

protected:
    // A click on the Stop link.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void opened();
    void failed(const Failure &failure);
    void finish(const RunOutcome &outcome);
    void setRunning(bool running);
    void letGoOfResult();
    void showError(const QString &message); // in the box, and in the log under the grid
    void tick();
    void showBusy();
    void showTransaction(TransactionState state);
    bool settledFirst(const std::function<void()> &again);
    void ran(QList<RanStatement> ran);
    void writeSource(const QString &text, const ParamList &bound);
    qint64 elapsed() const;

    Widgets m_ui;
    const ParamGrid &m_params;
    Query &m_query;
    SourceController &m_source;
    bool m_running = false;
    bool m_stoppable = false;
    bool m_busyLater = false; // a run is starting: setRunning(true) comes once its statement is sent
    QString m_text;           // of the run in flight
    bool m_scriptStatement = false;
    QElapsedTimer m_clock;   // from the start time
    qint64 m_clockShift = 0; // in a script's run: to the end of the last statement heard of
    // The script: its texts, and the statements bound, up to the first that does not bind.
    QStringList m_scriptTexts;
    std::shared_ptr<QList<ScriptStatement>> m_script;
    QString m_unbound; // why the statement after the bound ones does not bind
    qsizetype m_scriptPosition = -1;
    qsizetype m_lastRan = -1; // the last statement heard of in the script's run in flight
    bool m_scriptRun = false; // the run in flight is a script's
    QTimer *m_ticker;         // the running time under the grid
};

} // namespace talvane
