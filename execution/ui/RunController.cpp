#include "execution/ui/RunController.h"
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include "common/ui/Dialogs.h"
#include "execution/Binding.h"
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"
#include "execution/Query.h"
#include "execution/TextConversions.h"
#include "execution/ui/StatementLog.h"
#include "results/ResultModel.h"
#include "results/StatementOutcome.h"

namespace talvane {

namespace {

const QString RunCaption = QStringLiteral("RUN  ");

} // namespace

RunController::RunController(const Widgets &widgets, const ParamGrid &params, Query &query, QObject *parent)
    : QObject(parent),
      m_ui(widgets),
      m_params(params),
      m_query(query),
      m_ticker(new QTimer(this))
{
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, [this] { tick(); });
    m_ui.stopLink->setText(QStringLiteral("<a href=\"stop\">Stop</a>"));
    m_ui.stopLink->setTextFormat(Qt::RichText);
    m_ui.stopLink->hide();
    connect(m_ui.stopLink, &QLabel::linkActivated, this, [this] { stop(); });
    // A later batch on its way can be stopped too.
    connect(m_query.model(), &ResultModel::fetchStateChanged, this, [this] { showBusy(); });
    connect(&m_query, &Query::opened, this, [this] { opened(); });
    connect(&m_query, &Query::failed, this, [this](const Failure &failure) { failed(failure); });
    connect(&m_query, &Query::transactionStateChanged, this,
            [this](TransactionState state) { showTransaction(state); });
    connect(&m_query.worker(), &Worker::notice, m_ui.log, &StatementLog::appendLine);
}

bool RunController::run(const QString &text)
{
    if (m_running)
        return false;
    emit paramsWanted();
    setRunning(true);
    m_text = text;
    const bool sent = runShowingErrors(
        [&] {
            // A result still open is read to its end first, so that its statement completes.
            const bool unfinished = m_query.active() && !m_query.model()->atEnd();
            m_query.close();
            if (unfinished)
                m_ui.rowLabel->setText(QStringLiteral("finishing the previous statement\u2026"));
            m_query.setDatabaseName(m_ui.aliasBox->currentText());
            m_query.setSql(memoSqlText(memoLines(text)));
            m_clock.start();
            m_ui.runButton->setText(RunCaption);
            // Seen before anything else happens, however long the statement takes.
            m_ui.runButton->repaint();
            bindParamRows(m_query, m_params, QLocale());
            m_query.open();
            m_ticker->start();
        },
        [this](const QString &message) { showError(message); });
    if (!sent)
        finish({RunOutcome::Result::Failed, QString(), m_clock.isValid() ? m_clock.elapsed() : 0});
    return true;
}

void RunController::opened()
{
    if (!m_running)
        return;
    const qint64 elapsed = m_clock.elapsed();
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
    const qint64 elapsed = m_clock.elapsed();
    if (failure.stopped) {
        // The user asked for it: no error box, the failure state, and what happened under the grid.
        finish({RunOutcome::Result::Stopped, QString(), elapsed});
        m_ui.rowLabel->setText(stoppedRunText(elapsed));
        return;
    }
    showError(failure.message);
    finish({RunOutcome::Result::Failed, failure.message, elapsed, failure.position});
}

void RunController::showError(const QString &message)
{
    ShowError(message);
    m_ui.log->appendLine(message);
}

// Once a run passes a second, the label under the grid counts its time until the answer comes.
void RunController::tick()
{
    if (m_running && m_clock.isValid())
        m_ui.rowLabel->setText(runningText(m_clock.elapsed()));
}

void RunController::finish(const RunOutcome &outcome)
{
    m_ticker->stop();
    setRunning(false);
    emit runEnded(outcome);
}

void RunController::stop()
{
    if (canStop())
        m_query.worker().stop();
}

const ResultModel &RunController::result() const { return *m_query.model(); }

ResultModel &RunController::result() { return *m_query.model(); }

bool RunController::canStop() const { return m_running || m_query.model()->isFetching(); }

void RunController::writeDelphiSource(const QString &text)
{
    emit paramsWanted();
    const QStringList lines = delphiSourceLines(m_ui.aliasBox->currentText(), memoLines(text), m_params);
    m_ui.sourceView->setPlainText(lines.join(u'\n'));
}

void RunController::settleTransaction(const std::function<void()> &then, const std::function<void()> &cancelled)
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
        [this](const Failure &failure) {
            setRunning(false);
            if (!failure.stopped)
                ShowError(failure.message);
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
    showBusy();
    emit runningChanged(running);
}

void RunController::showBusy()
{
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
