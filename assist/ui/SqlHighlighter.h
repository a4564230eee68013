#pragma once
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include "assist/SqlTokenizer.h"
#include "common/ui/EditorTheme.h"

namespace talvane {

// Colours SQL block by block with the tokenizer. Each block keeps the state its last line ends in
// (an open comment, quote or dollar quote), so an edit re-colours its own block and only as many
// following blocks as its change of state reaches. Plain names and operators keep the editor's
// base colour; only formats change, never the text.
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SqlHighlighter(QTextDocument *document, const EditorTheme &theme = EditorTheme::light());

    void setTheme(const EditorTheme &theme); // re-colours the whole document
    const EditorTheme &theme() const { return m_theme; }

    // The format a token of that kind gets (an empty format: the base colour).
    QTextCharFormat format(TokenKind kind) const { return m_formats[int(kind)]; }
    // The tokenizer's state at the start of a block, as this highlighter stored it.
    LexState stateBefore(const QTextBlock &block) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    void buildFormats();

    EditorTheme m_theme;
    static constexpr int KindCount = int(TokenKind::Punctuation) + 1;
    QTextCharFormat m_formats[KindCount];
    bool m_styled[KindCount] = {};
    LexStateCodec m_codec;
};

} // namespace talvane
