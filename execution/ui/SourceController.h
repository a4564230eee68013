#pragma once
#include <QObject>
#include <optional>
#include "execution/SourceRun.h"

class QComboBox;
class QPlainTextEdit;

namespace talvane {

// The generated source page: the language box (remembered in Param.ini) and the text, written
// after every successful run and again, from that run, when another language is chosen.
class SourceController : public QObject {
    Q_OBJECT
public:
    SourceController(QComboBox *languageBox, QPlainTextEdit *sourceView, QObject *parent = nullptr);

    // Writes the page for the run in the chosen language and keeps the run for a later choice.
    void show(const SourceRun &run);
    SourceLanguage language() const;

private:
    void languageChosen();

    QComboBox *m_box;
    QPlainTextEdit *m_view;
    std::optional<SourceRun> m_run;
};

} // namespace talvane
