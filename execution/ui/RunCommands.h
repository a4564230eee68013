#pragma once
#include <QObject>
#include "assist/ui/EditorController.h"

namespace talvane {

class RunController;
struct RunOutcome;

// The run commands of the editor beside the Run button: the whole text, the selection or the
// statement at the caret. Every run goes through RunController::run, and none starts while a run
// is in flight; after a failed run the caret goes to where the engine says the text went wrong.
class RunCommands : public QObject {
    Q_OBJECT
public:
    RunCommands(RunController &runner, EditorController &editor, QObject *parent = nullptr);

    // The whole text, as the Run button runs it.
    void runAll();
    // The selection, or the statement around the caret; nothing when that holds no code.
    void runStatement();

private:
    void run(const EditorController::Piece &piece);
    void ended(const RunOutcome &outcome);

    RunController &m_runner;
    EditorController &m_editor;
    EditorController::Piece m_running;   // what the run in flight runs, and where it stands
};

} // namespace talvane
