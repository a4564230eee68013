/*
 * Turns an EditorTheme into one text format per token kind and lays those formats over the spans
 * that SqlTokenizer finds in a block. The tokenizer's state passes from block to block as Qt's
 * integer block state, packed and unpacked by m_codec.
 */
#include "assist/ui/SqlHighlighter.h"
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace talvane {

SqlHighlighter::SqlHighlighter(QTextDocument *document, const EditorTheme &theme)
    : QSyntaxHighlighter(document),
      m_theme(theme)
{
    buildFormats();
}

void SqlHighlighter::setTheme(const EditorTheme &theme)
{
    m_theme = theme;
    buildFormats();
    // Blocks keep the formats they were given, so they need a new pass, and only after
    // buildFormats has replaced the table.
    rehighlight();
}

void SqlHighlighter::buildFormats()
{
    // Kinds not set below end with an empty format and a false flag, so highlightBlock skips them.
    for (QTextCharFormat &f : m_formats)
        f = QTextCharFormat();
    std::fill(std::begin(m_styled), std::end(m_styled), false);
    const auto set = [this](TokenKind kind, const QColor &colour, bool bold = false, bool italic = false) {
        m_styled[int(kind)] = true;
        QTextCharFormat &f = m_formats[int(kind)];
        f.setForeground(colour);
        if (bold)
            f.setFontWeight(QFont::Bold);
        if (italic)
            f.setFontItalic(true);
    };
    set(TokenKind::Keyword, m_theme.keyword, true);
    set(TokenKind::String, m_theme.string);
    set(TokenKind::DollarQuoted, m_theme.string);
    set(TokenKind::QuotedIdentifier, m_theme.quotedIdentifier);
    set(TokenKind::Number, m_theme.number);
    set(TokenKind::Comment, m_theme.comment, false, true);
    set(TokenKind::Parameter, m_theme.parameter, true);
}

LexState SqlHighlighter::stateBefore(const QTextBlock &block) const
{
    const QTextBlock previous = block.previous();
    return previous.isValid() ? m_codec.decode(previous.userState()) : LexState();
}

void SqlHighlighter::highlightBlock(const QString &text)
{
    SqlTokenizer tokenizer(text, m_codec.decode(previousBlockState()));
    Token t;
    while (tokenizer.next(t)) {
        if (m_styled[int(t.kind)])
            setFormat(int(t.begin), int(t.end - t.begin), m_formats[int(t.kind)]);
    }
    // Qt goes on to the next block when this number changes, so the encoding must differ whenever
    // the state does.
    setCurrentBlockState(m_codec.encode(tokenizer.state()));
}

} // namespace talvane
