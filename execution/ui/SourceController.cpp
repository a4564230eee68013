/*
 * Turns the last run shown into source text in the language picked in the box, whose index doubles
 * as the SourceLanguage value, and writes it again from the kept run when the choice changes.
 */
#include "execution/ui/SourceController.h"
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include "common/Settings.h"
#include "common/ui/Dialogs.h"

namespace talvane {

namespace {

const QString SourceLanguageKey = QStringLiteral("SourceLanguage");

} // namespace

SourceController::SourceController(QComboBox *languageBox, QPlainTextEdit *sourceView, QObject *parent)
    : QObject(parent),
      m_box(languageBox),
      m_view(sourceView)
{
    {
        // This object's own slot is connected only after the fill, so restoring the language
        // writes no setting; the blocker covers slots connected earlier.
        const QSignalBlocker block(m_box);
        m_box->addItems(sourceLanguageNames());
        const QString stored = readSetting(SourceLanguageKey, sourceLanguageName(SourceLanguage::Delphi));
        m_box->setCurrentIndex(int(sourceLanguageNamed(stored)));
    }
    connect(m_box, &QComboBox::currentIndexChanged, this, [this] { languageChosen(); });
}

// With nothing selected the index is -1, which becomes 0, the first language.
SourceLanguage SourceController::language() const { return SourceLanguage(qMax(0, m_box->currentIndex())); }

void SourceController::show(const SourceRun &run)
{
    m_run = run;
    m_view->setPlainText(sourceText(language(), run));
}

void SourceController::languageChosen()
{
    runShowingErrors([this] { writeSetting(SourceLanguageKey, sourceLanguageName(language())); }, ShowError);
    // Before the first successful run there is nothing to write.
    if (m_run)
        m_view->setPlainText(sourceText(language(), *m_run));
}

} // namespace talvane
