#pragma once
#include <QTextDocument>
#include <QWidget>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talvane {

// Find (and replace) in a plain text editor, in a bar meant to sit under it. Ctrl+F opens it for
// finding, Ctrl+H with the replace row too; Enter finds the next match, Shift+Enter the previous,
// F3 / Shift+F3 the same from the editor, Esc closes it and gives the editor the focus back.
// Searching wraps around the document. Replace all is one undo step.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    // The editor's key hook (after the editor's own key-down handling): Ctrl+F, Ctrl+H, F3,
    // Shift+F3, and Esc while the bar is open. True when the key was the bar's.
    bool handleKey(QKeyEvent *event);

    // Shows the bar (with the replace row or without) and puts the focus in the find field, which
    // takes the editor's selection when it lies on one line.
    void openFind();
    void openReplace();
    void closeBar();

    // From the caret (or the selection) on; false and "Not found" when the text has no match.
    bool findNext();
    bool findPrevious();
    // Replaces the match that is selected (if one is) and selects the next one.
    bool replaceCurrent();
    // Every match in the document, as one undo step; the count.
    int replaceAll();

    QTextDocument::FindFlags flags() const;

private:
    bool find(bool backward, bool fromSelectionStart = false);
    bool selectionIsMatch() const;
    void takeSelection();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPlainTextEdit *m_editor;
    QLineEdit *m_find;
    QLineEdit *m_replace;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeWord;
    QPushButton *m_replaceButton;
    QPushButton *m_replaceAllButton;
    QLabel *m_replaceLabel;
    QLabel *m_status;
};

} // namespace talvane
