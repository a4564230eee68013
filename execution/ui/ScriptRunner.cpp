#include "execution/ui/ScriptRunner.h"
#include <QTimer>
#include "execution/ScriptLog.h"
#include "execution/ui/RunController.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"

namespace talvane {

ScriptRunner::ScriptRunner(RunController &runner, EditorController &editor, QObject *parent)
    : QObject(parent),
      m_runner(runner),
      m_editor(editor)
{
    connect(&m_runner, &RunController::runEnded, this, &ScriptRunner::ended);
    connect(&m_runner, &RunController::statementsRan, this, &ScriptRunner::ran);
}

bool ScriptRunner::isBusy() const { return m_runner.isRunning() || !m_script.isEmpty(); }

void ScriptRunner::runAll()
{
    if (isBusy())
        return;
    // Several statements run as a script: an engine takes one statement per call.
    QList<EditorController::Piece> statements = m_editor.statements();
    if (statements.size() > 1) {
        startScript(std::move(statements));
        return;
    }
    run(m_editor.wholeText());
}

void ScriptRunner::runStatement()
{
    if (isBusy())
        return;
    const EditorController::Piece piece = m_editor.selectionOrStatement();
    if (piece.isEmpty())
        return;
    m_editor.showRunning(piece);
    run(piece);
}

void ScriptRunner::explainStatement(bool analyze)
{
    if (isBusy())
        return;
    const EditorController::Piece piece = m_editor.selectionOrStatement();
    if (piece.isEmpty())
        return;
    m_editor.showRunning(piece);
    m_running = piece;
    m_runner.explain(piece.text, analyze);
}

void ScriptRunner::runScript()
{
    if (isBusy())
        return;
    startScript(m_editor.statements());
}

void ScriptRunner::startScript(QList<EditorController::Piece> statements)
{
    m_script = std::move(statements);
    if (m_script.isEmpty())
        return;
    m_step = 0;
    m_kept = {};
    m_runner.log().clearLog();
    QStringList texts;
    texts.reserve(m_script.size());
    for (const EditorController::Piece &piece : std::as_const(m_script))
        texts.append(piece.text);
    m_running = m_script.first();
    m_editor.showRunning(m_running);
    if (!m_runner.startScript(texts))
        endScript();
}

// The rows of a statement that returned some are set aside, as far as the grid would have read
// them ahead, so that the grid can show them again when the statements after it return none.
void ScriptRunner::nextStep()
{
    disconnect(m_waitRows);
    if (m_script.isEmpty())
        return;
    ResultModel &result = m_runner.result();
    if (result.columnCount() > 0) {
        if (result.isFetching()) {
            m_waitRows = connect(&result, &ResultModel::fetchStateChanged, this, [this] {
                if (!m_runner.result().isFetching())
                    nextStep();
            });
            return;
        }
        if (result.fetchWasStopped()) {
            endScript();
            return;
        }
        m_kept = result.take();
    }
    runStep();
}

void ScriptRunner::endScript()
{
    disconnect(m_waitRows);
    m_script.clear();
    ResultModel &result = m_runner.result();
    if (result.columnCount() == 0 && !m_kept.columns.isEmpty())
        result.restore(std::move(m_kept));
    m_kept = {};
}

void ScriptRunner::runStep()
{
    m_running = m_script.at(m_step);
    m_editor.showRunning(m_running);
    if (!m_runner.runScriptFrom(m_step))
        endScript();
}

void ScriptRunner::run(const EditorController::Piece &piece)
{
    // Each run's log starts afresh; a script's holds all its statements.
    m_runner.log().clearLog();
    m_running = piece;
    m_runner.run(piece.text);
}

// The statements a script ran without result columns: a line each in the log, and the one now
// running shown in the editor.
void ScriptRunner::ran(const QList<RanStatement> &statements)
{
    if (m_script.isEmpty() || statements.isEmpty())
        return;
    QStringList lines;
    lines.reserve(statements.size());
    qint64 leftOut = 0;
    for (const RanStatement &statement : statements) {
        // The server's messages before the line of the statement they came during.
        lines.append(statement.notices);
        leftOut += statement.noticesLeftOut;
        ScriptStep step;
        step.statement = statement.text;
        step.commandTag = statement.commandTag;
        step.allFetched = true;
        step.affectedRows = statement.affectedRows;
        lines.append(scriptLogLine(step));
    }
    m_runner.log().appendLines(lines, leftOut);
    m_step = statements.constLast().index + 1;
    if (m_step < m_script.size()) {
        m_running = m_script.at(m_step);
        m_editor.showRunning(m_running);
    }
}

void ScriptRunner::ended(const RunOutcome &outcome)
{
    const bool script = !m_script.isEmpty();
    if (script) {
        m_step = qBound(qsizetype(0), m_runner.scriptPosition(), m_script.size() - 1);
        m_running = m_script.at(m_step);
    }
    if (outcome.result == RunOutcome::Result::Failed) {
        if (outcome.errorPosition >= 0 && outcome.errorPosition <= m_running.text.size())
            m_editor.markError(m_running.begin + outcome.errorPosition);
        else if (script)
            m_editor.moveCaret(m_running.begin);
    }
    if (!script)
        return;
    if (outcome.result != RunOutcome::Result::Succeeded) {
        endScript();
        return;
    }
    logStep();
    if (++m_step >= m_script.size()) {
        endScript();
        return;
    }
    // After the other listeners have had this run's end: the next run empties the result.
    QTimer::singleShot(0, this, [this] { nextStep(); });
}

void ScriptRunner::logStep()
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
