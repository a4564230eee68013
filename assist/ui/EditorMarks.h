#pragma once
#include <QMetaObject>
#include <QObject>
#include "common/ui/EditorTheme.h"

class QPlainTextEdit;
class QTimer;

namespace talvane {

// Transient marks in the SQL editor: the error's place after a failed run, and the statement
// that just ran.
class EditorMarks : public QObject {
    Q_OBJECT
public:
    // The editor's marks, made on first use (a child of the editor).
    static EditorMarks *of(QPlainTextEdit *editor);

    void setTheme(const EditorTheme &theme) { m_theme = theme; }

    // Puts the caret at position and underlines the token there with a red wave, until the text
    // is next edited. A position outside the text moves nothing.
    void markError(qsizetype position);
    bool hasErrorMark() const;
    // Shades [begin, end) for a moment.
    void flash(qsizetype begin, qsizetype end, int milliseconds = 700);

private:
    explicit EditorMarks(QPlainTextEdit *editor);

    QPlainTextEdit *m_editor;
    EditorTheme m_theme;
    QMetaObject::Connection m_clearOnEdit;
    QTimer *m_flashTimer;
};

} // namespace talvane
