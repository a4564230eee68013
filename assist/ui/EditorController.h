#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include "assist/CompletionEngine.h"
#include "client/CatalogueReader.h"
#include "common/ui/EditorTheme.h"

class QAction;
class QKeyEvent;

namespace talvane {

class SqlEditor;

class CompletionPopup;
class EditorMarks;
class FindBar;
class LineNumberGutter;
class SqlHighlighter;

// What the SQL editor offers beside the completion menu: colours in a theme that follows the
// window's palette (the Run caption's too), line numbers and the caret line's shade, completion
// while typing from the schema already read, find and replace, and the marks a run leaves. The
// window's own shortcuts keep working while the editor has the focus, each key counted as a
// key-down of the editor first.
class EditorController : public QObject {
    Q_OBJECT
public:
    EditorController(SqlEditor *editor, FindBar *findBar, QWidget *runButton, QObject *parent = nullptr);
    ~EditorController() override;

    // The schema of the alias, as the catalogue read it: what completion offers.
    void setSchema(const QList<TableSchema> &tables);
    // Window actions whose shortcuts the editor passes on to them rather than acting on the key.
    void setWindowShortcuts(const QList<QAction *> &actions);

    // A stretch of the editor's text: [begin, end) of the document and its text.
    struct Piece {
        QString text;
        qsizetype begin = 0;
        qsizetype end = 0;
        bool isEmpty() const { return text.trimmed().isEmpty(); }
    };
    Piece wholeText() const;
    // The selection when there is one, otherwise the statement the caret is in (blanks and
    // comments around it left out).
    Piece selectionOrStatement() const;
    // Every statement of the text that holds code, in order.
    QList<Piece> statements() const;

    // Shades the piece that runs for a moment.
    void showRunning(const Piece &piece);
    // The caret to a document position, the token there underlined until the next edit.
    void markError(qsizetype position);
    // The caret to a document position, in view.
    void moveCaret(qsizetype position);

    // The theme for the window's palette, now; it follows later changes of the palette itself.
    void applyTheme();
    const EditorTheme &theme() const { return m_theme; }

    CompletionPopup *completionPopup() const { return m_popup; }
    FindBar *findBar() const { return m_findBar; }

private:
    bool handleKey(QKeyEvent *event);
    bool keepsKey(const QKeyEvent *event) const;
    QAction *shortcutAction(const QKeyEvent *event) const;
    Piece piece(const QString &text, qsizetype begin, qsizetype end) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    SqlEditor *m_editor;
    FindBar *m_findBar;
    QWidget *m_runButton;
    EditorTheme m_theme;
    CompletionEngine m_engine;
    SqlHighlighter *m_highlighter;
    LineNumberGutter *m_gutter;
    CompletionPopup *m_popup;
    EditorMarks *m_marks;
    QList<QAction *> m_shortcuts;
};

} // namespace talvane
