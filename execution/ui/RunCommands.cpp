/*
 * Runs editor text through the runner, either as one piece or as a script of statements taken one
 * at a time. A script advances only from the runner's end signal: each success is logged and
 * queues the next step, while a failure or stop drops the remaining statements. A non-empty
 * m_script is what marks a script as in progress, so every way out of one clears it.
 */
#include "execution/ui/RunCommands.h"
#include <QTimer>
#include "client/ResultModel.h"
#include "execution/ScriptLog.h"
#include "execution/ui/RunController.h"
#include "execution/ui/StatementLog.h"

namespace talvane {

RunCommands::RunCommands(RunController &runner, EditorController &editor, QObject *parent)
    : QObject(parent),
      m_runner(runner),
      m_editor(editor)
{
    connect(&m_runner, &RunController::runEnded, this, &RunCommands::ended);
}

// Between two script steps the runner is idle but m_script still holds pieces; without the second
// test another command could start in that gap.
bool RunCommands::isBusy() const { return m_runner.isRunning() || !m_script.isEmpty(); }

void RunCommands::runAll()
{
    if (isBusy())
        return;
    run(m_editor.wholeText());
}

void RunCommands::runStatement()
{
    if (isBusy())
        return;
    const EditorController::Piece piece = m_editor.selectionOrStatement();
    if (piece.isEmpty())
        return;
    m_editor.showRunning(piece);
    run(piece);
}

void RunCommands::runScript()
{
    if (isBusy())
        return;
    m_script = m_editor.statements();
    if (m_script.isEmpty())
        return;
    m_step = 0;
    m_runner.log().clearLog();
    runStep();
}

void RunCommands::runStep()
{
    const EditorController::Piece piece = m_script.at(m_step);
    m_editor.showRunning(piece);
    run(piece);
}

void RunCommands::run(const EditorController::Piece &piece)
{
    // Set before the call, since a run that fails to start can reach ended() before run() returns.
    m_running = piece;
    if (!m_runner.run(piece.text))
        m_script.clear();
}

void RunCommands::ended(const RunOutcome &outcome)
{
    const bool script = !m_script.isEmpty();
    if (outcome.result == RunOutcome::Result::Failed) {
        // The position counts from the start of the piece: 7 in a piece beginning at 40 marks 47.
        // One equal to the text's length, its very end, still counts.
        if (outcome.errorPosition >= 0 && outcome.errorPosition <= m_running.text.size())
            m_editor.markError(m_running.begin + outcome.errorPosition);
        else if (script)
            m_editor.moveCaret(m_running.begin);
    }
    if (!script)
        return;
    if (outcome.result != RunOutcome::Result::Succeeded) {
        m_script.clear();
        return;
    }
    // Logged now, while the model still holds this statement's result.
    logStep();
    if (++m_step >= m_script.size()) {
        m_script.clear();
        return;
    }
    // After the other listeners have had this run's end: the next run empties the result.
    QTimer::singleShot(0, this, [this] {
        if (!m_script.isEmpty())
            runStep();
    });
}

void RunCommands::logStep()
{
    const ResultModel &result = m_runner.result();
    ScriptStep step;
    step.statement = m_running.text;
    step.commandTag = result.commandTag();
    step.hasColumns = result.columnCount() > 0;
    step.rowsFetched = result.fetchedRows();
    step.allFetched = result.atEnd();
    step.affectedRows = result.affectedRows();
    m_runner.log().appendLine(scriptLogLine(step));
}

} // namespace talvane
