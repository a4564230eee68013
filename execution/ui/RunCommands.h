#pragma once
#include <QObject>

namespace talvane {

class EditorController;
class RunController;

// The run commands of the editor beside the Run button: the whole text, the selection or the
// statement at the caret, and the text as a script. Every run goes through RunController::run.
class RunCommands : public QObject {
    Q_OBJECT
public:
    RunCommands(RunController &runner, EditorController &editor, QObject *parent = nullptr);

    // The whole text, as the Run button runs it.
    void runAll();
    // The selection, or the statement around the caret; nothing when that holds no code.
    void runStatement();

private:
    RunController &m_runner;
    EditorController &m_editor;
};

} // namespace talvane
