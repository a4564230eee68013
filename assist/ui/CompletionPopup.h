#pragma once
#include <QFrame>
#include "assist/CompletionEngine.h"

class QKeyEvent;
class QListView;
class QPlainTextEdit;

namespace talvane {

class CompletionListModel;

// A filterable list under the caret that opens while typing: after "name." and after two letters
// of a name (see CompletionEngine). Typing narrows it, Up/Down/PageUp/PageDown choose, Enter or Tab
// inserts the choice in place of the name being typed (as one edit, without the clipboard), Esc
// closes. It never takes the focus: the editor keeps every key, and hands each one to handleKey
// after its own key-down handling, so a key the popup uses still counts as a key-down of the
// editor.
class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    // The popup lives in the editor's window, above the other widgets.
    CompletionPopup(QPlainTextEdit *editor, const CompletionEngine *engine);
    ~CompletionPopup() override;

    // The editor's key hook. True when the key was the popup's (Enter, Tab, Esc and the list's
    // navigation keys while open): the editor then does nothing more with it. Enter on a choice that
    // the name typed already equals is the editor's: the list closes and the line breaks.
    bool handleKey(QKeyEvent *event);

    bool isOpen() const { return isVisible(); }
    QListView *list() const { return m_list; }
    // The shown candidates, top to bottom.
    QList<CompletionItem> items() const;
    // Opens at the caret whatever was typed (for a command that asks for completion).
    void openAtCaret();
    void close();

signals:
    void inserted(const QString &text);

private:
    void refresh(bool mayOpen, bool force = false);
    void insertRow(int row);
    QString typedText() const; // the name a choice would replace
    void place(qsizetype documentPosition);
    void onCursorMoved();

    QPlainTextEdit *m_editor;
    const CompletionEngine *m_engine;
    QListView *m_list;
    CompletionListModel *m_model;
    Completion m_completion;
    qsizetype m_offset = 0; // document position of the completion's text
    bool m_typed = false;   // the key being handled may type a name character
    bool m_changed = false; // ... and it changed the text
};

} // namespace talvane
