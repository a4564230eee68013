/*
 * Searches and replaces text in a plain text editor from a small bar of fields and buttons. Keys
 * reach it in two ways: handleKey takes key events passed to it, and eventFilter takes those typed
 * in the bar's own two fields. Both lead to find, which starts from the editor's selection and
 * selects the match there, so the selection is the only record of the current match.
 * replaceCurrent relies on this by checking the selection again before changing it. The options
 * are read from the check boxes at each search, so a changed box counts from the next one.
 */
#include "common/ui/FindBar.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

namespace talvane {

namespace {

// Gives a widget its object name and hands back the same pointer with its type kept, so it can be
// used inside the constructor's initialiser list.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The modifiers must match exactly, so Ctrl+Shift+F is not Ctrl+F. The keypad flag is ignored
// because it only tells where the key sits.
bool isKey(const QKeyEvent *event, int key, Qt::KeyboardModifiers modifiers)
{
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == modifiers;
}

} // namespace

// The widgets made here are children of the bar and are deleted with it. The editor is only
// pointed to and must exist as long as the bar is used.
FindBar::FindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent),
      m_editor(editor),
      m_find(named(new QLineEdit(this), "EdFind")),
      m_replace(named(new QLineEdit(this), "EdReplace")),
      m_matchCase(named(new QCheckBox(QStringLiteral("Match case"), this), "CbMatchCase")),
      m_wholeWord(named(new QCheckBox(QStringLiteral("Whole word"), this), "CbWholeWord")),
      m_replaceButton(named(new QPushButton(QStringLiteral("Replace"), this), "BtnReplace")),
      m_replaceAllButton(named(new QPushButton(QStringLiteral("Replace all"), this), "BtnReplaceAll")),
      m_replaceLabel(new QLabel(QStringLiteral("Replace with:"), this)),
      m_status(named(new QLabel(this), "LblFindStatus"))
{
    setObjectName(QStringLiteral("FindBar"));
    auto *next = named(new QPushButton(QStringLiteral("Next"), this), "BtnFindNext");
    auto *previous = named(new QPushButton(QStringLiteral("Previous"), this), "BtnFindPrevious");
    auto *close = named(new QToolButton(this), "BtnFindClose");
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    close->setAutoRaise(true);
    // Tab still reaches these buttons, but a click does not take the focus, so typing can go on in
    // the field.
    for (QWidget *w : std::initializer_list<QWidget *>{next, previous, m_matchCase, m_wholeWord, m_replaceButton,
                                                       m_replaceAllButton, close})
        w->setFocusPolicy(Qt::TabFocus);
    m_find->setPlaceholderText(QStringLiteral("Find"));
    m_find->setClearButtonEnabled(true);
    m_replace->setPlaceholderText(QStringLiteral("Replace with"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    grid->addWidget(m_find, 0, 1);
    grid->addWidget(next, 0, 2);
    grid->addWidget(previous, 0, 3);
    grid->addWidget(m_matchCase, 0, 4);
    grid->addWidget(m_wholeWord, 0, 5);
    grid->addWidget(m_status, 0, 6);
    grid->addWidget(close, 0, 7);
    grid->addWidget(m_replaceLabel, 1, 0);
    grid->addWidget(m_replace, 1, 1);
    grid->addWidget(m_replaceButton, 1, 2);
    grid->addWidget(m_replaceAllButton, 1, 3);
    grid->setColumnStretch(1, 1);

    connect(next, &QPushButton::clicked, this, &FindBar::findNext);
    connect(previous, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(m_replaceButton, &QPushButton::clicked, this, &FindBar::replaceCurrent);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(close, &QToolButton::clicked, this, &FindBar::closeBar);
    // Typing in the field finds as it goes, from where the current match starts.
    connect(m_find, &QLineEdit::textEdited, this, [this] { find(false, true); });
    // The filter sees the keys before the fields do, which lets Esc, Enter and the shortcuts work
    // while the focus is in either field.
    m_find->installEventFilter(this);
    m_replace->installEventFilter(this);
    hide();
}

// Holds only what the check boxes say. The direction is added by find, so replaceAll and
// selectionIsMatch always search forward.
QTextDocument::FindFlags FindBar::flags() const
{
    QTextDocument::FindFlags f;
    if (m_matchCase->isChecked())
        f |= QTextDocument::FindCaseSensitively;
    if (m_wholeWord->isChecked())
        f |= QTextDocument::FindWholeWords;
    return f;
}

// True means the key was used and the caller should not handle it further.
bool FindBar::handleKey(QKeyEvent *event)
{
    if (isKey(event, Qt::Key_F, Qt::ControlModifier)) {
        openFind();
        return true;
    }
    if (isKey(event, Qt::Key_H, Qt::ControlModifier)) {
        openReplace();
        return true;
    }
    if (isKey(event, Qt::Key_F3, Qt::NoModifier)) {
        findNext();
        return true;
    }
    if (isKey(event, Qt::Key_F3, Qt::ShiftModifier)) {
        findPrevious();
        return true;
    }
    // Esc is taken only while the bar is showing; otherwise it is left to the caller.
    if (isVisible() && isKey(event, Qt::Key_Escape, Qt::NoModifier)) {
        closeBar();
        return true;
    }
    return false;
}

// Setting the text from code does not emit textEdited, so filling the field here starts no search
// and leaves the editor's selection alone.
void FindBar::takeSelection()
{
    const QString selected = m_editor->textCursor().selectedText();
    // A selection across lines holds U+2029 where its line breaks are: not something to find.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_find->setText(selected);
    m_status->clear();
}

void FindBar::openFind()
{
    takeSelection();
    m_replaceLabel->hide();
    m_replace->hide();
    m_replaceButton->hide();
    m_replaceAllButton->hide();
    show();
    m_find->setFocus();
    // With the old text selected, the first typed character replaces it.
    m_find->selectAll();
}

void FindBar::openReplace()
{
    takeSelection();
    m_replaceLabel->show();
    m_replace->show();
    m_replaceButton->show();
    m_replaceAllButton->show();
    show();
    m_find->setFocus();
    m_find->selectAll();
}

void FindBar::closeBar()
{
    hide();
    m_editor->setFocus();
}

bool FindBar::findNext() { return find(false); }

bool FindBar::findPrevious() { return find(true); }

// Looks once from the selection and once more from the far end of the document. An empty text or a
// failed search leaves the editor's selection as it was.
bool FindBar::find(bool backward, bool fromSelectionStart)
{
    const QString text = m_find->text();
    if (text.isEmpty()) {
        m_status->clear();
        return false;
    }
    const QTextDocument *document = m_editor->document();
    QTextDocument::FindFlags f = flags();
    if (backward)
        f |= QTextDocument::FindBackward;
    const QTextCursor current = m_editor->textCursor();
    // With a match at 4 to 6, Next starts at 6 and Previous at 4, so neither finds the same match
    // first. Typing starts at 4, so "ab" growing to "abc" can stay at the same place. setPosition
    // also drops the copy's selection, which would otherwise influence where the search begins.
    QTextCursor from = current;
    if (fromSelectionStart)
        from.setPosition(current.selectionStart());
    else
        from.setPosition(backward ? current.selectionStart() : current.selectionEnd());
    QTextCursor found = document->find(text, from, f);
    if (found.isNull()) {
        // A new cursor stands at the start of the document, which suits a forward search; a
        // backward one has to begin at the end. A lone match that is already selected is found
        // again this way.
        QTextCursor wrap(m_editor->document());
        if (backward)
            wrap.movePosition(QTextCursor::End);
        found = document->find(text, wrap, f);
    }
    if (found.isNull()) {
        m_status->setText(QStringLiteral("Not found"));
        return false;
    }
    m_status->clear();
    m_editor->setTextCursor(found);
    m_editor->ensureCursorVisible();
    return true;
}

// Searches again from the start of the selection and demands the same two ends, so case and
// whole-word options count too. With "cat" to find, a selected "catalog" fails because the ends
// differ. The text must not be empty, which replaceCurrent checks first.
bool FindBar::selectionIsMatch() const
{
    const QTextCursor current = m_editor->textCursor();
    if (!current.hasSelection())
        return false;
    QTextCursor from = current;
    from.setPosition(current.selectionStart());
    const QTextCursor found = m_editor->document()->find(m_find->text(), from, flags());
    return !found.isNull() && found.selectionStart() == current.selectionStart()
           && found.selectionEnd() == current.selectionEnd();
}

// When the selection is not a match, nothing is replaced and the call only moves to the next one.
// The result tells whether another match was found, not whether a replacement was made.
bool FindBar::replaceCurrent()
{
    if (m_find->text().isEmpty())
        return false;
    if (selectionIsMatch()) {
        // textCursor gives a copy, so it must be set back. After insertText it stands behind the
        // new text, and findNext goes on from there.
        QTextCursor cursor = m_editor->textCursor();
        cursor.insertText(m_replace->text());
        m_editor->setTextCursor(cursor);
    }
    return findNext();
}

int FindBar::replaceAll()
{
    const QString text = m_find->text();
    if (text.isEmpty())
        return 0;
    QTextDocument *document = m_editor->document();
    const QString replacement = m_replace->text();
    QTextCursor edit(document);
    int count = 0;
    // Everything up to endEditBlock becomes one step for undo.
    edit.beginEditBlock();
    QTextCursor at(document);
    for (;;) {
        // After each insertion the cursor stands behind the new text and the search never wraps,
        // so a replacement is not searched again and the loop ends. Replacing "a" by "aa" in "aba"
        // gives "aabaa" with a count of 2.
        at = document->find(text, at, flags());
        if (at.isNull())
            break;
        at.insertText(replacement);
        ++count;
    }
    edit.endEditBlock();
    m_status->setText(count == 1 ? QStringLiteral("1 replaced") : QStringLiteral("%1 replaced").arg(count));
    return count;
}

// Returning true keeps the key from the field; other keys go on to it as ordinary input.
bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (isKey(key, Qt::Key_Escape, Qt::NoModifier)) {
        closeBar();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter in the replacement field replaces and moves on, whatever the modifiers. In the
        // search field it finds the next match, or the previous one with Shift.
        if (watched == m_replace)
            replaceCurrent();
        else
            find(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    if (isKey(key, Qt::Key_F3, Qt::NoModifier) || isKey(key, Qt::Key_F3, Qt::ShiftModifier)) {
        find(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    if (isKey(key, Qt::Key_H, Qt::ControlModifier)) {
        openReplace();
        return true;
    }
    // Unlike openFind, this leaves the replacement row and the search text as they are and only
    // returns to the field.
    if (isKey(key, Qt::Key_F, Qt::ControlModifier)) {
        m_find->setFocus();
        m_find->selectAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvane
