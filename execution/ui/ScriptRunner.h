#pragma once
#include <QList>
#include <QObject>
#include "assist/ui/EditorController.h"
#include "results/ResultModel.h"

namespace talvane {

class RunController;
struct RanStatement;
struct RunOutcome;

// The run commands of the editor beside the Run button: the whole text, the selection or the
// statement at the caret, or every statement in turn as a script. Every run goes through
// RunController::run, and none starts while a run or a script is in flight; after a failed run
// the caret goes to where the engine says the text went wrong.
class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(RunController &runner, EditorController &editor, QObject *parent = nullptr);

    // The whole text, as the Run button runs it; a text of several statements runs as a script.
    void runAll();
    // The selection, or the statement around the caret; nothing when that holds no code.
    void runStatement();
    // Every statement of the text in order, a line for each in the statement log; the first that
    // fails or is stopped ends the script, its error shown as raised and the caret on it. The
    // grid ends with the result of the last statement that returned rows. The worker runs the
    // statements back to back; the window hears of those without rows in batches.
    void runScript();
    // The plan of the selection, or of the statement around the caret (the whole text when it is
    // one statement); after a failure the caret goes where the engine says.
    void explainStatement(bool analyze);
    bool isBusy() const;

private:
    void startScript(QList<EditorController::Piece> statements);
    void run(const EditorController::Piece &piece);
    void runStep();
    void nextStep();
    void endScript();
    void ended(const RunOutcome &outcome);
    void ran(const QList<RanStatement> &statements);
    void logStep();

    RunController &m_runner;
    EditorController &m_editor;
    EditorController::Piece m_running;       // what the run in flight runs, and where it stands
    QList<EditorController::Piece> m_script; // the script in flight; empty when none
    qsizetype m_step = 0;                    // its statement in flight
    ResultModel::SetAside m_kept;            // the rows of its last statement that returned rows
    QMetaObject::Connection m_waitRows;      // for those rows to be read ahead
};

} // namespace talvane
