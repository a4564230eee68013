#include "execution/ui/RunCommands.h"
#include "execution/ui/RunController.h"

namespace talvane {

RunCommands::RunCommands(RunController &runner, EditorController &editor, QObject *parent)
    : QObject(parent), m_runner(runner), m_editor(editor)
{
    connect(&m_runner, &RunController::runEnded, this, &RunCommands::ended);
}

void RunCommands::runAll()
{
    run(m_editor.wholeText());
}

void RunCommands::runStatement()
{
    if (m_runner.isRunning())
        return;
    const EditorController::Piece piece = m_editor.selectionOrStatement();
    if (piece.isEmpty())
        return;
    m_editor.showRunning(piece);
    run(piece);
}

void RunCommands::run(const EditorController::Piece &piece)
{
    if (m_runner.isRunning())
        return;
    m_running = piece;
    m_runner.run(piece.text);
}

void RunCommands::ended(const RunOutcome &outcome)
{
    if (outcome.result != RunOutcome::Result::Failed)
        return;
    if (outcome.errorPosition >= 0 && outcome.errorPosition <= m_running.text.size())
        m_editor.markError(m_running.begin + outcome.errorPosition);
}

} // namespace talvane
