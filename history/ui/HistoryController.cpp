#include "history/ui/HistoryController.h"
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "client/Server.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/WindowGeometry.h"
#include "execution/ParamGrid.h"
#include "execution/ui/RunController.h"
#include "execution/ui/StatementLog.h"
#include "history/HistoryService.h"
#include "history/ui/DocumentText.h"
#include "history/ui/HistoryWindow.h"
#include "history/ui/JournalController.h"
#include "results/ResultModel.h"
#include "results/StatementOutcome.h"

namespace talvane {

namespace {

const QString GeometryKey = QStringLiteral("HistoryWindowGeometry"); // x,y,width,height

} // namespace

HistoryController::HistoryController(const Widgets &widgets, ParamGrid &params, RunController &runner,
                                     JournalController &journal, HistoryService &history, QObject *parent)
    : QObject(parent),
      m_ui(widgets),
      m_params(params),
      m_runner(runner),
      m_journal(journal),
      m_history(history)
{
    connect(&m_runner, &RunController::runningChanged, this, [this](bool running) {
        if (running)
            runStarted();
    });
    connect(&m_runner, &RunController::runEnded, this, &HistoryController::runEnded);
    connect(&m_runner, &RunController::statementsRan, this, &HistoryController::statementsRan);
    connect(&m_history, &HistoryService::problem, m_ui.log, &StatementLog::appendLine);
    connect(&m_journal, &JournalController::problem, m_ui.log, &StatementLog::appendLine);
    connect(&m_journal, &JournalController::discarded, this, [this](const JournalSnapshot &snapshot) {
        recordSnapshot(snapshot, QStringLiteral("unsaved text discarded"));
    });
}

HistoryController::~HistoryController() { delete m_window; }

HistoryWindow *HistoryController::historyWindow() const { return m_window; }

QString HistoryController::serverText()
{
    // A Client.ini that does not read fails the run with its own message; the entry names no server.
    ServerConfig cfg;
    try {
        cfg = Server::instance().config();
    } catch (const Error &) {
        return {};
    }
    if (cfg.protocol == ServerConfig::Protocol::SingleUser)
        return cfg.folder;
    return (cfg.host.isEmpty() ? QStringLiteral("localhost") : cfg.host) + u':'
           + QString::number(cfg.port ? cfg.port : 5432);
}

void HistoryController::runStarted()
{
    m_runTime = QDateTime::currentDateTime();
    m_runAlias = m_ui.aliasBox->currentText();
    m_runParams = paramRowsOf(m_params);
}

void HistoryController::runEnded(const RunOutcome &outcome)
{
    if (!m_history.isEnabled())
        return;
    HistoryEntry e;
    e.time = m_runTime.isValid() ? m_runTime : QDateTime::currentDateTime();
    e.alias = m_runAlias;
    e.server = serverText();
    e.text = m_runner.runText();
    e.params = m_runParams;
    e.elapsedMs = outcome.elapsedMs;
    switch (outcome.result) {
    case RunOutcome::Result::Succeeded: {
        const ResultModel &result = m_runner.result();
        StatementOutcome said;
        said.hasColumns = result.columnCount() > 0;
        said.rowsFetched = result.fetchedRows();
        said.rowsAffected = result.affectedRows();
        e.outcome = outcomeText(said);
        break;
    }
    case RunOutcome::Result::Failed:
        e.outcome = outcome.message.isEmpty() ? QStringLiteral("failed") : outcome.message;
        break;
    case RunOutcome::Result::Stopped:
        e.outcome = QStringLiteral("stopped");
        break;
    }
    m_history.record(e);
}

// The statements of a script that ended without rows, each an entry as its own run would make.
void HistoryController::statementsRan(const QList<RanStatement> &ran)
{
    if (!m_history.isEnabled() || ran.isEmpty())
        return;
    // In UTC, as the store keeps it: a local time costs a zone lookup per entry.
    const qint64 epochMs = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    const qint64 nowMs = clock.msecsSinceReference();
    const auto at = [&](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(epochMs + ms - nowMs, Qt::UTC); };
    const QString server = serverText();
    QList<HistoryEntry> entries;
    entries.reserve(ran.size());
    for (const RanStatement &statement : ran) {
        HistoryEntry e;
        e.time = at(statement.startedMs);
        e.alias = m_runAlias;
        e.server = server;
        e.text = statement.text;
        e.params = m_runParams;
        e.elapsedMs = statement.elapsedMs;
        StatementOutcome said;
        said.rowsAffected = statement.affectedRows;
        e.outcome = outcomeText(said);
        entries.append(std::move(e));
    }
    m_history.record(entries);
    // The statement after them began as the last of them ended.
    const RanStatement &last = ran.constLast();
    m_runTime = at(last.startedMs + last.elapsedMs);
}

void HistoryController::recordDraft(const QString &cause)
{
    if (m_journal.hasUnsavedText())
        recordSnapshot(m_journal.snapshot(), QStringLiteral("unsaved text replaced by %1").arg(cause));
}

void HistoryController::recordSnapshot(const JournalSnapshot &snapshot, const QString &outcome)
{
    HistoryEntry e;
    e.time = QDateTime::currentDateTime();
    e.alias = m_ui.aliasBox->currentText();
    e.server = serverText();
    e.text = snapshot.text;
    e.params = snapshot.params;
    e.remark = snapshot.remark;
    e.outcome = outcome;
    e.draft = true;
    m_history.record(e);
}

void HistoryController::closing()
{
    recordDraft(QStringLiteral("close"));
    m_journal.closedCleanly();
    if (m_window)
        m_window->hide();
}

void HistoryController::showWindow()
{
    if (!m_window) {
        m_window = new HistoryWindow(m_ui.window);
        connect(m_window, &HistoryWindow::searchChanged, this, &HistoryController::search);
        connect(m_window, &HistoryWindow::entryChosen, this, &HistoryController::choose);
        connect(m_window, &HistoryWindow::copyRequested, this, &HistoryController::copy);
        connect(m_window, &HistoryWindow::hidden, this, &HistoryController::saveGeometry);
        restoreGeometry();
        m_window->show();
        // Once shown the window has its frame, which must be on the screen as well.
        if (m_restored)
            clampToScreen(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->searchField()->setFocus();
    m_window->searchField()->selectAll();
    // What was recorded since it was last open.
    search(m_window->searchField()->text());
}

// Where the window was when it was last hidden, in this run or an earlier one; the first time
// the window manager places it.
void HistoryController::restoreGeometry()
{
    try {
        m_restored = applyGeometryText(m_window, readSetting(GeometryKey, QString()));
    } catch (const Error &) {
        // An unreadable Param.ini leaves the window where it would be anyway.
    }
}

void HistoryController::saveGeometry()
{
    try {
        writeSetting(GeometryKey, geometryText(m_window));
    } catch (const Error &) {
        // A settings file that cannot be written never keeps the window from closing.
    }
}

void HistoryController::search(const QString &needle)
{
    const quint64 generation = ++m_searchGeneration;
    m_history.search(needle, [this, generation](const QList<HistorySummary> &found) {
        // Only the answer to the latest keystroke is shown.
        if (generation == m_searchGeneration && m_window)
            m_window->showEntries(found);
    });
}

void HistoryController::choose(qint64 id)
{
    m_history.fetch(id, [this](const std::optional<HistoryEntry> &entry) {
        if (!entry)
            return;
        recordDraft(QStringLiteral("History"));
        replaceMemoText(m_ui.editor, entry->text);
        putParamRows(m_params, entry->params);
        m_ui.window->activateWindow();
        m_ui.editor->setFocus();
    });
}

void HistoryController::copy(qint64 id)
{
    m_history.fetch(id, [](const std::optional<HistoryEntry> &entry) {
        if (entry)
            QGuiApplication::clipboard()->setText(entry->text);
    });
}

} // namespace talvane
