/*
 * Ties the SQL editor to completion, the find bar, highlighting, line numbers and marks. Keys
 * arrive through two hooks set on the editor: keepsKey only answers whether a key is spoken for,
 * while handleKey acts on it, and both look shortcuts up through shortcutAction so that they
 * agree. The text is cut into Pieces whose offsets are document positions, so a piece can be
 * handed back to showRunning. Palette changes come in through an event filter on the window.
 */
#include "assist/ui/EditorController.h"
#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCursor>
#include "assist/StatementSplitter.h"
#include "assist/ui/CompletionPopup.h"
#include "assist/ui/EditorMarks.h"
#include "assist/ui/SqlHighlighter.h"
#include "client/Server.h"
#include "common/ui/FindBar.h"
#include "common/ui/LineNumberGutter.h"
#include "common/ui/MemoEdit.h"
#include "common/ui/SqlEditor.h"

namespace talvane {

// Members are built in the order the class declares them: m_theme before the highlighter and
// gutter that take it, m_engine before the popup that keeps its address.
EditorController::EditorController(SqlEditor *editor, FindBar *findBar, QWidget *runButton, QObject *parent)
    : QObject(parent),
      m_editor(editor),
      m_findBar(findBar),
      m_runButton(runButton),
      m_theme(EditorTheme::forPalette(editor->window()->palette())),
      m_highlighter(new SqlHighlighter(editor->document(), m_theme)),
      m_gutter(new LineNumberGutter(
          editor, [editor](int width) { editor->setLeftMargin(width); }, m_theme)),
      m_popup(new CompletionPopup(editor, &m_engine)),
      m_marks(EditorMarks::of(editor))
{
    m_theme.applyTo(m_editor);
    m_theme.applyRunCaption(m_runButton);
    m_marks->setTheme(m_theme);
    m_editor->keyHook = [this](QKeyEvent *event) { return handleKey(event); };
    m_editor->keepsKey = [this](const QKeyEvent *event) { return keepsKey(event); };
    m_editor->window()->installEventFilter(this);
}

EditorController::~EditorController()
{
    delete m_popup; // it reads the engine, which goes with this controller
    // Both hooks capture this and would call a destroyed object if the editor outlived the
    // controller.
    m_editor->keyHook = nullptr;
    m_editor->keepsKey = nullptr;
}

void EditorController::setSchema(const QList<TableSchema> &tables)
{
    m_popup->close();
    m_engine.setSchema(tables);
}

void EditorController::setWindowShortcuts(const QList<QAction *> &actions) { m_shortcuts = actions; }

// Completion first (it watches every key), then find, then the window's shortcuts.
bool EditorController::handleKey(QKeyEvent *event)
{
    // The popup has to see each key even while closed, as it notes there whether the key types a
    // name character; the find bar gets only what the popup declined.
    if (m_popup->handleKey(event) || m_findBar->handleKey(event))
        return true;
    if (QAction *action = shortcutAction(event)) {
        // A disabled action's shortcut is used up too, so the editor doesn't act on the key
        // instead.
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}

// Esc closes what is open over the editor before it means anything to the window.
bool EditorController::keepsKey(const QKeyEvent *event) const
{
    if (event->key() == Qt::Key_Escape && (m_popup->isOpen() || m_findBar->isVisible()))
        return true;
    return shortcutAction(event) != nullptr;
}

QAction *EditorController::shortcutAction(const QKeyEvent *event) const
{
    // One pressed key makes a one-key sequence, so a shortcut of several keys in a row never
    // matches. When two actions share a shortcut, the first in the list wins.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    for (QAction *action : m_shortcuts) {
        for (const QKeySequence &shortcut : action->shortcuts()) {
            if (shortcut == pressed)
                return action;
        }
    }
    return nullptr;
}

EditorController::Piece EditorController::piece(const QString &text, qsizetype begin, qsizetype end) const
{
    return {text.mid(begin, end - begin), begin, end};
}

EditorController::Piece EditorController::wholeText() const
{
    const QString text = memoText(m_editor);
    return {text, 0, text.size()};
}

EditorController::Piece EditorController::selectionOrStatement() const
{
    const QTextCursor cursor = m_editor->textCursor();
    const QString text = memoText(m_editor);
    if (cursor.hasSelection())
        return piece(text, cursor.selectionStart(), cursor.selectionEnd());
    const StatementRange statement = statementAt(text, cursor.position(), configuredEngine());
    // Without code at the caret the result is an empty piece there, which isEmpty reports.
    if (!statement.hasCode())
        return {QString(), cursor.position(), cursor.position()};
    return piece(text, statement.codeBegin, statement.codeEnd);
}

QList<EditorController::Piece> EditorController::statements() const
{
    const QString text = memoText(m_editor);
    QList<Piece> pieces;
    for (const StatementRange &statement : splitStatements(text, configuredEngine())) {
        if (statement.hasCode())
            pieces.append(piece(text, statement.codeBegin, statement.codeEnd));
    }
    return pieces;
}

void EditorController::showRunning(const Piece &piece) { m_marks->flash(piece.begin, piece.end); }

void EditorController::markError(qsizetype position)
{
    // Closed first because marking moves the caret, which would refresh an open list.
    m_popup->close();
    m_marks->markError(position);
}

void EditorController::moveCaret(qsizetype position)
{
    QTextCursor cursor = m_editor->textCursor();
    // Positions out of range go to the nearest end: 50 in a 20-character text becomes 20, as
    // characterCount also counts the final paragraph separator.
    cursor.setPosition(int(qBound(qsizetype(0), position, qsizetype(m_editor->document()->characterCount() - 1))));
    m_editor->setTextCursor(cursor);
    m_editor->ensureCursorVisible();
}

void EditorController::applyTheme()
{
    const EditorTheme theme = EditorTheme::forPalette(m_editor->window()->palette());
    // Only a switch between dark and light counts: a palette change that keeps the dark flag the
    // same leaves the colours as they are.
    if (theme.dark == m_theme.dark)
        return;
    m_theme = theme;
    m_theme.applyTo(m_editor);
    m_theme.applyRunCaption(m_runButton);
    m_highlighter->setTheme(m_theme);
    m_gutter->setTheme(m_theme);
    m_marks->setTheme(m_theme);
}

bool EditorController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor->window()
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        applyTheme();
    return QObject::eventFilter(watched, event);
}

} // namespace talvane
