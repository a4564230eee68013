#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

namespace talvane {

enum class TokenKind : quint8 {
    Word, // a name that is not a keyword
    Keyword,
    Number,
    String,           // '...'
    QuotedIdentifier, // "..." or `...`
    Comment,          // -- to the line end, or /* */
    DollarQuoted,     // $$...$$ or $tag$...$tag$
    Parameter,        // :name or :"name", as the parameter scanner reads them
    Semicolon,
    Punctuation, // operators, brackets, commas, dots, a "::" cast
};

struct Token {
    TokenKind kind = TokenKind::Punctuation;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// What an unfinished token carries from the end of one piece of text (a line) into the next.
struct LexState {
    enum class Mode : quint8 {
        Code,
        BlockComment,
        Quoted,          // quotes[0..depth) are the open levels, innermost last
        DollarQuoted,    // dollarTag is the whole delimiter, "$tag$"
        QuotedParamName, // after :" until the next "
        ParamName,       // a colon ended the line: the name goes on up to its end character
    };
    static constexpr int MaxQuoteDepth = 5;

    Mode mode = Mode::Code;
    quint8 depth = 0;
    std::array<char16_t, MaxQuoteDepth> quotes{};
    QString dollarTag;

    bool operator==(const LexState &) const = default;
};

// Splits SQL text into tokens, blanks skipped. Quoted text follows the parameter scanner's rules
// (a quote of another kind opens a nested level, up to five), so what looks quoted here is what
// the scanner skips; comments and dollar quotes are recognised outside quoted text. Feeding a text
// line by line with each line's end state as the next line's start state gives the same tokens
// as feeding it whole (a token that spans lines comes in pieces).
class SqlTokenizer {
public:
    explicit SqlTokenizer(QStringView text, const LexState &start = {});

    // The next token; false at the end of the text.
    bool next(Token &token);
    // After next() returned false: the state the text ends in.
    const LexState &state() const { return m_state; }

private:
    void continueToken(Token &token);
    void scanQuoted(Token &token);
    void scanDollarQuoted(Token &token);
    void scanBlockComment(Token &token);
    bool startDollarQuote(Token &token);

    QStringView m_text;
    qsizetype m_pos = 0;
    LexState m_state;
    bool m_started = false;
};

// The keywords shown as keywords and offered for completion (upper case, sorted).
const QStringList &sqlKeywords();
bool isSqlKeyword(QStringView word);

// A name character: letters, digits, '_' and '$' (what may follow the first letter of a name).
bool isNameChar(QChar c);

// LexState as the single int a QSyntaxHighlighter keeps per block (-1 and 0 both mean Code).
// Dollar tags are kept in a table of their own, so a codec lives as long as the states it made.
class LexStateCodec {
public:
    int encode(const LexState &state);
    LexState decode(int value) const;

private:
    QStringList m_tags;
};

} // namespace talvane
