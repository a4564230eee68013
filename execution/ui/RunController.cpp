#include "execution/ui/RunController.h"
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include "client/Query.h"
#include "common/ui/Dialogs.h"
#include "execution/Binding.h"
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"
#include "execution/TextConversions.h"

namespace talvane {

RunController::RunController(QPushButton *runButton, QComboBox *aliasBox, QPlainTextEdit *sourceView,
                             const ParamGrid &params, Query &query, QObject *parent)
    : QObject(parent), m_runButton(runButton), m_aliasBox(aliasBox), m_sourceView(sourceView), m_params(params),
      m_query(query)
{
}

void RunController::run(const QString &text)
{
    if (m_running)
        return;
    setRunning(true);
    runShowingErrors([&] {
        m_query.close();
        m_query.setDatabaseName(m_aliasBox->currentText());
        m_query.setSql(memoSqlText(memoLines(text)));
        QElapsedTimer clock;
        clock.start();
        m_runButton->setText(QStringLiteral("RUN  "));
        bindParamRows(m_query, m_params, QLocale());
        m_query.open();
        const qint64 ms = clock.elapsed();
        m_runButton->setText(QStringLiteral("RUN  ") + elapsedText(ms, QLocale()));
        emit ran(ms);
        writeDelphiSource(text);
    }, ShowError);
    setRunning(false);
}

void RunController::writeDelphiSource(const QString &text)
{
    const QStringList lines = delphiSourceLines(m_aliasBox->currentText(), memoLines(text), m_params);
    m_sourceView->setPlainText(lines.join(u'\n'));
}

void RunController::setRunning(bool running)
{
    m_running = running;
    emit runningChanged(running);
}

} // namespace talvane
