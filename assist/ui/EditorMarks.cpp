/*
 * Builds two temporary marks as extra selections and hands them to SelectionLayers, each under its
 * own layer. The error mark covers the token at a position and stays until the document's revision
 * moves; the run shade goes when a single-shot timer fires. The object is a child of its editor,
 * which is how a later call to of finds it again.
 */
#include "assist/ui/EditorMarks.h"
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include "assist/SqlTokenizer.h"
#include "assist/ui/SqlHighlighter.h"
#include "common/ui/SelectionLayers.h"

namespace talvane {

EditorMarks::EditorMarks(QPlainTextEdit *editor)
    : QObject(editor),
      m_editor(editor),
      m_theme(EditorTheme::forPalette(editor->palette())),
      m_flashTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("EditorMarks"));
    m_flashTimer->setSingleShot(true);
    connect(m_flashTimer, &QTimer::timeout, this,
            [this] { SelectionLayers::of(m_editor)->clear(SelectionLayers::RunFlash); });
}

EditorMarks *EditorMarks::of(QPlainTextEdit *editor)
{
    auto *marks = editor->findChild<EditorMarks *>(QString(), Qt::FindDirectChildrenOnly);
    return marks ? marks : new EditorMarks(editor);
}

bool EditorMarks::hasErrorMark() const
{
    return !SelectionLayers::of(m_editor)->layer(SelectionLayers::ErrorMark).isEmpty();
}

void EditorMarks::markError(qsizetype position)
{
    QTextDocument *document = m_editor->document();
    if (position < 0 || position >= document->characterCount())
        return;
    const QTextBlock block = document->findBlock(int(position));
    const qsizetype inBlock = position - block.position();
    // The token at the position, read in the state its line starts in when a highlighter keeps it.
    LexState start;
    if (const auto *highlighter = document->findChild<SqlHighlighter *>())
        start = highlighter->stateBefore(block);
    const QString text = block.text();
    SqlTokenizer tokenizer(text, start);
    Token token;
    qsizetype begin = inBlock;
    qsizetype end = qMin(inBlock + 1, text.size());
    // Tokens come in order, so the first to end past the position decides. With tokens at 0 to 6
    // and 7 to 11, position 8 gives 7 to 11; if none covers the position, the single character
    // there is kept.
    while (tokenizer.next(token)) {
        if (token.end > inBlock) {
            if (token.begin <= inBlock) {
                begin = token.begin;
                end = token.end;
            }
            break;
        }
    }
    // At 5 in a line of 5 characters, begin and end are both 5, so begin drops to 4. In an empty
    // line begin stays 0 and doesn't reach into the line above.
    if (end <= begin && begin > 0)
        --begin; // at the line's end: the character before it

    QTextCursor caret(document);
    caret.setPosition(int(position));
    m_editor->setTextCursor(caret);
    m_editor->ensureCursorVisible();

    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document);
    mark.cursor.setPosition(int(block.position() + begin));
    mark.cursor.setPosition(int(block.position() + qMax(end, begin + 1)), QTextCursor::KeepAnchor);
    mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    mark.format.setUnderlineColor(m_theme.errorUnderline);
    SelectionLayers::of(m_editor)->set(SelectionLayers::ErrorMark, {mark});

    // Cut before m_clearOnEdit is overwritten: the old connection could no longer be reached
    // through it and would stay active beside the new one.
    disconnect(m_clearOnEdit);
    // The highlighter's formats change the contents too, but only an edit moves the revision.
    const int revision = document->revision();
    m_clearOnEdit = connect(document, &QTextDocument::contentsChange, this, [this, document, revision] {
        if (document->revision() == revision)
            return;
        disconnect(m_clearOnEdit);
        SelectionLayers::of(m_editor)->clear(SelectionLayers::ErrorMark);
    });
}

void EditorMarks::flash(qsizetype begin, qsizetype end, int milliseconds)
{
    QTextDocument *document = m_editor->document();
    const qsizetype last = document->characterCount() - 1;
    // begin is clamped first so that end can't fall before it: with last at 20, 15 to 30 becomes
    // 15 to 20.
    begin = qBound(qsizetype(0), begin, last);
    end = qBound(begin, end, last);
    QTextEdit::ExtraSelection shade;
    shade.cursor = QTextCursor(document);
    shade.cursor.setPosition(int(begin));
    shade.cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    shade.format.setBackground(m_theme.runFlash);
    SelectionLayers::of(m_editor)->set(SelectionLayers::RunFlash, {shade});
    // Starting a running timer restarts it, so a second flash gets its full time instead of being
    // cleared by the first.
    m_flashTimer->start(milliseconds);
}

} // namespace talvane
