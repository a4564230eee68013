#include "execution/ui/RunController.h"
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include "client/ParamScanner.h"
#include "client/Server.h"
#include "common/Error.h"
#include "common/ui/Dialogs.h"
#include "execution/Binding.h"
#include "execution/ParamGrid.h"
#include "execution/Plan.h"
#include "execution/Query.h"
#include "execution/ScriptLog.h"
#include "execution/TextConversions.h"
#include "execution/ui/SourceController.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"
#include "results/StatementOutcome.h"

namespace talvane {

namespace {

const QString RunCaption = QStringLiteral("RUN  ");

} // namespace

RunController::RunController(const Widgets &widgets, const ParamGrid &params, Query &query, SourceController &source,
                             QObject *parent)
    : QObject(parent),
      m_ui(widgets),
      m_params(params),
      m_query(query),
      m_source(source),
      m_ticker(new QTimer(this))
{
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, [this] { tick(); });
    // A plain text drawn as a link, as a rich text draws one: laying out a rich text document
    // for the label's size and paint cost a run more than the rest of the label under the grid.
    m_ui.stopLink->setTextFormat(Qt::PlainText);
    m_ui.stopLink->setText(QStringLiteral("Stop"));
    QFont underlined = m_ui.stopLink->font();
    underlined.setUnderline(true);
    m_ui.stopLink->setFont(underlined);
    m_ui.stopLink->setForegroundRole(QPalette::Link);
    m_ui.stopLink->setCursor(Qt::PointingHandCursor);
    m_ui.stopLink->installEventFilter(this);
    m_ui.stopLink->hide();
    connect(m_ui.stopLink, &QLabel::linkActivated, this, [this] { stop(); });
    // A later batch on its way can be stopped too.
    connect(m_query.model(), &ResultModel::fetchStateChanged, this, [this] { showBusy(); });
    connect(&m_query, &Query::opened, this, [this] { opened(); });
    connect(&m_query, &Query::failed, this, [this](const Failure &failure) { failed(failure); });
    connect(&m_query, &Query::transactionStateChanged, this,
            [this](TransactionState state) { showTransaction(state); });
    connect(&m_query.worker(), &Worker::notices, m_ui.log, &StatementLog::appendLines);
    connect(&m_query, &Query::notices, m_ui.log, &StatementLog::appendLines);
    connect(&m_query, &Query::statementsRan, this, [this](const QList<RanStatement> &statements) { ran(statements); });
}

bool RunController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.stopLink && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_ui.stopLink->rect().contains(mouse->position().toPoint()))
            emit m_ui.stopLink->linkActivated(QStringLiteral("stop"));
    }
    return QObject::eventFilter(watched, event);
}

// An alias typed into the box ends the session of the one before: its open transaction is
// settled as a choice from the list settles it, never rolled back without a word. True when that
// question was asked; again() runs once it is answered.
bool RunController::settledFirst(const std::function<void()> &again)
{
    const QString alias = m_ui.aliasBox->currentText();
    if (alias == m_query.databaseName() || m_query.databaseName().isEmpty()
        || m_query.transactionState() == TransactionState::None)
        return false;
    const auto notRun = [this] { emit runEnded({RunOutcome::Result::Stopped, QString(), 0}); };
    const auto cancelled = [this, notRun] {
        m_ui.aliasBox->setCurrentText(m_query.databaseName());
        notRun();
    };
    settleTransaction(again, cancelled, notRun);
    return true;
}

bool RunController::run(const QString &text, bool scriptStatement)
{
    if (m_running)
        return false;
    emit paramsWanted();
    if (settledFirst([this, text, scriptStatement] { run(text, scriptStatement); }))
        return true;
    // Running from here on; the busy look and the commands held back follow once the statement is
    // on its way, so that the worker does not wait for them.
    m_running = true;
    m_busyLater = true;
    m_scriptRun = false;
    m_clockShift = 0;
    m_text = text;
    m_scriptStatement = scriptStatement;
    const bool sent = runShowingErrors(
        [&] {
            letGoOfResult();
            m_query.setDatabaseName(m_ui.aliasBox->currentText());
            m_query.setSql(memoSqlText(memoLines(text)));
            m_clock.start();
            m_ui.runButton->setText(RunCaption);
            bindParamRows(m_query, m_params, QLocale());
            m_query.open();
            setRunning(true);
            // Seen at once, however long the statement takes; painted while the worker runs it.
            m_ui.runButton->repaint();
            m_ticker->start();
        },
        [this](const QString &message) { showError(message); });
    if (!sent) {
        if (m_busyLater)
            setRunning(true);
        finish({RunOutcome::Result::Failed, QString(), m_clock.isValid() ? m_clock.elapsed() : 0});
    }
    return true;
}

bool RunController::startScript(const QStringList &texts)
{
    if (m_running)
        return false;
    emit paramsWanted();
    if (settledFirst([this, texts] { startScript(texts); }))
        return true;
    // Bound once, at the start, as each run of a statement would bind it: the parameter list
    // carries over from one statement to the next.
    m_scriptTexts = texts;
    m_script = std::make_shared<QList<ScriptStatement>>();
    m_script->reserve(texts.size());
    m_unbound.clear();
    const Engine engine = configuredEngine();
    const QLocale locale;
    ParamList params = m_query.params();
    try {
        for (const QString &text : texts) {
            const QString sql = memoSqlText(memoLines(text));
            params.rebuild(scanParams(sql, engine));
            bindParamRows(params, m_params, locale);
            m_script->append(Query::prepareStatement(sql, params));
        }
    } catch (const Error &e) {
        m_unbound = e.message();
    }
    return runScriptFrom(0);
}

bool RunController::runScriptFrom(qsizetype from)
{
    if (m_running || !m_script || from >= m_scriptTexts.size())
        return false;
    m_scriptPosition = from;
    // The statement that does not bind fails as its own run does.
    if (from >= m_script->size())
        return run(m_scriptTexts.at(from), m_scriptTexts.size() > 1);
    setRunning(true);
    m_scriptRun = true;
    m_scriptStatement = m_scriptTexts.size() > 1;
    m_lastRan = -1;
    m_clockShift = 0;
    m_text = m_scriptTexts.at(from);
    const bool sent = runShowingErrors(
        [&] {
            letGoOfResult();
            m_query.setDatabaseName(m_ui.aliasBox->currentText());
            m_clock.start();
            m_ui.runButton->setText(RunCaption);
            m_query.openScript(m_script, from, m_script->size());
            m_ui.runButton->repaint();
            m_ticker->start();
        },
        [this](const QString &message) { showError(message); });
    if (!sent)
        finish({RunOutcome::Result::Failed, QString(), elapsed()});
    return true;
}

// Statements of the script's run ended: the window hears of them at the rate they come in
// batches, not one by one.
void RunController::ran(QList<RanStatement> statements)
{
    if (!m_running || !m_scriptRun || statements.isEmpty())
        return;
    for (RanStatement &statement : statements)
        statement.text = m_scriptTexts.at(statement.index);
    const RanStatement &last = statements.constLast();
    m_lastRan = last.index;
    // The running time under the grid is the statement's after these.
    m_clockShift = last.startedMs + last.elapsedMs - m_clock.msecsSinceReference();
    StatementOutcome said;
    said.rowsAffected = last.affectedRows;
    said.elapsedMs = last.elapsedMs;
    m_ui.rowLabel->setText(outcomeText(said));
    emit statementsRan(statements);
}

qint64 RunController::elapsed() const
{
    return m_clock.isValid() ? qMax<qint64>(0, m_clock.elapsed() - m_clockShift) : 0;
}

bool RunController::explain(const QString &text, bool analyze)
{
    if (m_running)
        return false;
    setRunning(true);
    m_scriptRun = false;
    m_clockShift = 0;
    m_clock.start();
    const auto ended = [this](RunOutcome outcome) {
        outcome.elapsedMs = m_clock.elapsed();
        outcome.explain = true;
        finish(outcome);
    };
    const bool sent = runShowingErrors(
        [&] {
            m_query.setDatabaseName(m_ui.aliasBox->currentText());
            const QString sql = memoSqlText(memoLines(text));
            // The parameters as a run of this text would have them.
            ParamList params = m_query.params();
            params.rebuild(scanParams(sql, configuredEngine()));
            bindParamRows(params, m_params, QLocale());
            m_query.explain(
                sql, params, analyze,
                [this, ended](const Plan &plan) {
                    emit planReady(plan);
                    ended({});
                },
                [ended](const Failure &failure) {
                    if (failure.stopped) {
                        ended({RunOutcome::Result::Stopped, QString(), 0});
                        return;
                    }
                    ShowError(failure.message);
                    ended({RunOutcome::Result::Failed, failure.message, 0, failure.position});
                });
        },
        ShowError);
    if (!sent)
        ended({RunOutcome::Result::Failed, QString(), 0});
    return true;
}

void RunController::opened()
{
    if (!m_running)
        return;
    if (m_scriptRun) {
        m_scriptPosition = m_query.scriptPosition();
        m_text = m_scriptTexts.at(m_scriptPosition);
    }
    const qint64 elapsed = this->elapsed();
    const bool written = runShowingErrors(
        [&] {
            m_ui.runButton->setText(RunCaption + elapsedText(elapsed, QLocale()));
            writeDelphiSource(m_text);
        },
        ShowError);
    finish({written ? RunOutcome::Result::Succeeded : RunOutcome::Result::Failed, QString(), elapsed});
}

void RunController::failed(const Failure &failure)
{
    if (!m_running)
        return;
    const qint64 elapsed = this->elapsed();
    if (m_scriptRun) {
        m_scriptPosition = m_query.scriptPosition();
        m_text = m_scriptTexts.at(m_scriptPosition);
        // The source is the last successful statement's, as after a run of each.
        if (m_lastRan >= 0)
            runShowingErrors([&] { writeSource(m_scriptTexts.at(m_lastRan), m_script->at(m_lastRan).params); },
                             ShowError);
    }
    if (failure.stopped) {
        // The user asked for it: no error box, the failure state, and what happened under the grid.
        finish({RunOutcome::Result::Stopped, QString(), elapsed});
        m_ui.rowLabel->setText(stoppedRunText(elapsed));
        return;
    }
    showError(failure.message);
    finish({RunOutcome::Result::Failed, failure.message, elapsed, failure.position});
}

// A result still open is let go: ended at once when it only reads, else read to its end first, so
// that its statement completes.
void RunController::letGoOfResult()
{
    const bool unfinished = m_query.active() && !m_query.model()->atEnd();
    m_query.close();
    if (unfinished)
        m_ui.rowLabel->setText(QStringLiteral("finishing the previous statement\u2026"));
}

void RunController::showError(const QString &message)
{
    const QString shown = m_scriptStatement ? scriptFailureText(message, m_text) : message;
    ShowError(shown);
    m_ui.log->appendLine(shown);
}

// Once a run passes a second, the label under the grid counts its time until the answer comes.
void RunController::tick()
{
    // In a script the label says how the last statement went until the next one takes a while.
    if (m_running && m_clock.isValid() && (!m_scriptRun || elapsed() >= 1000))
        m_ui.rowLabel->setText(runningText(elapsed()));
}

void RunController::finish(const RunOutcome &outcome)
{
    m_ticker->stop();
    m_scriptRun = false;
    setRunning(false);
    emit runEnded(outcome);
}

void RunController::stop()
{
    if (canStop())
        m_query.stop();
}

const ResultModel &RunController::result() const { return *m_query.model(); }

ResultModel &RunController::result() { return *m_query.model(); }

bool RunController::canStop() const { return m_running || m_query.model()->isFetching(); }

void RunController::writeDelphiSource(const QString &text) { writeSource(text, m_query.params()); }

void RunController::writeSource(const QString &text, const ParamList &bound)
{
    emit paramsWanted();
    SourceRun run;
    run.alias = m_ui.aliasBox->currentText();
    run.sqlLines = memoLines(text);
    run.paramRows = m_params.allCells().mid(1);
    for (qsizetype i = 0; i < bound.count(); ++i)
        run.params.append(bound.at(i));
    const ServerConfig config = Server::instance().config();
    run.engine = config.engine();
    run.database = m_query.openedDatabase().isEmpty() ? run.alias : m_query.openedDatabase();
    run.host = config.host;
    run.port = config.port;
    run.user = config.user;
    run.sslMode = config.sslMode;
    run.channelBinding = config.channelBinding;
    m_source.show(run);
}

void RunController::settleTransaction(const std::function<void()> &then, const std::function<void()> &cancelled,
                                      const std::function<void()> &failed)
{
    if (m_query.transactionState() == TransactionState::None) {
        then();
        return;
    }
    const TransactionChoice choice = askOpenTransaction(m_ui.grid->window());
    if (choice == TransactionChoice::Cancel) {
        if (cancelled)
            cancelled();
        return;
    }
    setRunning(true);
    m_query.endTransaction(
        choice == TransactionChoice::Commit,
        [this, then] {
            setRunning(false);
            then();
        },
        [this, failed](const Failure &failure) {
            setRunning(false);
            if (!failure.stopped)
                ShowError(failure.message);
            if (failed)
                failed();
        });
}

void RunController::showTransaction(TransactionState state)
{
    switch (state) {
    case TransactionState::None:
        m_ui.transactionLabel->clear();
        break;
    case TransactionState::Open:
        m_ui.transactionLabel->setText(QStringLiteral("in transaction"));
        break;
    case TransactionState::Failed:
        m_ui.transactionLabel->setText(QStringLiteral("transaction failed"));
        break;
    }
}

void RunController::setRunning(bool running)
{
    m_running = running;
    m_busyLater = false;
    showBusy();
    emit runningChanged(running);
}

void RunController::showBusy()
{
    if (m_busyLater)
        return;
    const bool stoppable = canStop();
    for (QWidget *w : {static_cast<QWidget *>(m_ui.runButton), m_ui.grid}) {
        if (stoppable)
            w->setCursor(Qt::BusyCursor);
        else
            w->unsetCursor();
    }
    m_ui.stopLink->setVisible(stoppable);
    if (stoppable != m_stoppable) {
        m_stoppable = stoppable;
        emit stoppableChanged(stoppable);
    }
}

} // namespace talvane
