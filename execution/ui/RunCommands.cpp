#include "execution/ui/RunCommands.h"
#include "assist/ui/EditorController.h"
#include "execution/ui/RunController.h"

namespace talvane {

RunCommands::RunCommands(RunController &runner, EditorController &editor, QObject *parent)
    : QObject(parent), m_runner(runner), m_editor(editor)
{
}

void RunCommands::runAll()
{
    m_runner.run(m_editor.wholeText().text);
}

void RunCommands::runStatement()
{
    const EditorController::Piece piece = m_editor.selectionOrStatement();
    if (piece.isEmpty() || m_runner.isRunning())
        return;
    m_editor.showRunning(piece);
    m_runner.run(piece.text);
}

} // namespace talvane
