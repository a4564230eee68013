/*
 * Splits SQL text into tokens, one per call of next(), and packs the state left at the end of a
 * piece into an int. next() skips blanks and chooses a token by its first characters. For a
 * comment, quoted text or a dollar quote it sets the mode, moves m_pos past the opener and lets a
 * scan function find the closer. Without a closer, the token takes the rest of the piece and
 * m_state keeps the mode, so a tokenizer started on the next piece with that state resumes in
 * continueToken(). LexStateCodec stores dollar tags in its own table, so one codec must both
 * encode and decode a state.
 */
#include "assist/SqlTokenizer.h"
#include <algorithm>
#include <string_view>
#include <vector>
#include "client/ParamScanner.h"

namespace talvane {

namespace {

using Mode = LexState::Mode;

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// ASCII digits only, unlike QChar::isDigit, so digits of other scripts do not end up in a Number
// token.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Digits and '$' cannot open a name: "1a" becomes a number and a word, and a leading '$' is left
// for the dollar-quote test.
bool startsName(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return isAsciiLetter(u) || u == u'_';
    // A character outside the basic plane arrives as two surrogates, neither of which is a letter
    // by itself. Accepting both halves keeps the pair together in one name.
    return c.isLetter() || c.isSurrogate();
}

// A dollar-quote tag: a name without '$'.
bool isTagChar(QChar c) { return c != u'$' && isNameChar(c); }

// Control characters, line breaks included, count as blank, and so do non-ASCII spaces such as
// U+00A0.
bool isBlank(QChar c) { return c.unicode() <= u' ' || (c.unicode() >= 0x80 && c.isSpace()); }

// Kept alphabetical: isSqlKeyword searches it.
constexpr std::string_view Keywords[] = {
    "ADD",          "ALL",
    "ALTER",        "ANALYZE",
    "AND",          "ANY",
    "AS",           "ASC",
    "ATTACH",       "AUTOINCREMENT",
    "BEGIN",        "BETWEEN",
    "BIGINT",       "BOOLEAN",
    "BOTH",         "BY",
    "CASCADE",      "CASE",
    "CAST",         "CHAR",
    "CHECK",        "COALESCE",
    "COLLATE",      "COLUMN",
    "COMMIT",       "CONFLICT",
    "CONSTRAINT",   "CREATE",
    "CROSS",        "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "DATABASE",     "DATE",
    "DECLARE",      "DEFAULT",
    "DEFERRABLE",   "DELETE",
    "DESC",         "DETACH",
    "DISTINCT",     "DO",
    "DOUBLE",       "DROP",
    "EACH",         "ELSE",
    "END",          "ESCAPE",
    "EXCEPT",       "EXCLUSIVE",
    "EXISTS",       "EXPLAIN",
    "EXTENSION",    "FALSE",
    "FETCH",        "FILTER",
    "FIRST",        "FOLLOWING",
    "FOR",          "FOREIGN",
    "FROM",         "FULL",
    "FUNCTION",     "GLOB",
    "GRANT",        "GROUP",
    "HAVING",       "IF",
    "ILIKE",        "IMMEDIATE",
    "IN",           "INDEX",
    "INNER",        "INSERT",
    "INSTEAD",      "INT",
    "INTEGER",      "INTERSECT",
    "INTERVAL",     "INTO",
    "IS",           "ISNULL",
    "JOIN",         "KEY",
    "LANGUAGE",     "LAST",
    "LATERAL",      "LEFT",
    "LIKE",         "LIMIT",
    "MATERIALIZED", "NATURAL",
    "NOT",          "NOTHING",
    "NOTNULL",      "NULL",
    "NULLS",        "NUMERIC",
    "OF",           "OFFSET",
    "ON",           "ONLY",
    "OR",           "ORDER",
    "OUTER",        "OVER",
    "PARTITION",    "PRECEDING",
    "PRIMARY",      "PROCEDURE",
    "RANGE",        "REAL",
    "RECURSIVE",    "REFERENCES",
    "REGEXP",       "REINDEX",
    "RELEASE",      "RENAME",
    "REPLACE",      "RESTRICT",
    "RETURNING",    "RETURNS",
    "REVOKE",       "RIGHT",
    "ROLLBACK",     "ROW",
    "ROWS",         "SAVEPOINT",
    "SCHEMA",       "SELECT",
    "SEQUENCE",     "SET",
    "SIMILAR",      "SMALLINT",
    "TABLE",        "TEMP",
    "TEMPORARY",    "TEXT",
    "THEN",         "TIME",
    "TIMESTAMP",    "TO",
    "TRANSACTION",  "TRIGGER",
    "TRUE",         "TRUNCATE",
    "UNBOUNDED",    "UNION",
    "UNIQUE",       "UPDATE",
    "USING",        "VACUUM",
    "VALUES",       "VARCHAR",
    "VIEW",         "WHEN",
    "WHERE",        "WINDOW",
    "WITH",         "WITHOUT",
};
// The length of CURRENT_TIMESTAMP. It sizes the buffer in isSqlKeyword, which turns down longer
// words unseen, so a longer keyword in the table needs a larger value here.
constexpr std::size_t LongestKeyword = 17;

// The binary search needs this order; a keyword added in the wrong place stops the build.
static_assert(std::is_sorted(std::begin(Keywords), std::end(Keywords)));

} // namespace

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return isAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_' || u == u'$';
    // Marks are accepted here but not by startsName: a letter followed by a combining accent stays
    // one name, while a mark alone cannot open one.
    return c.isLetterOrNumber() || c.isSurrogate() || c.isMark();
}

const QStringList &sqlKeywords()
{
    // Built on the first call and shared by reference afterwards, in the sorted order of the
    // table.
    static const QStringList list = [] {
        QStringList l;
        for (std::string_view k : Keywords)
            l.append(QString::fromLatin1(k.data(), qsizetype(k.size())));
        return l;
    }();
    return list;
}

// Matches without regard to case by raising ASCII letters into a local buffer, with no allocation.
// A digit, '$' or non-ASCII character ends the test at once, since no keyword holds one.
bool isSqlKeyword(QStringView word)
{
    // This check comes before the copy because it is what keeps the loop inside the buffer.
    if (word.isEmpty() || std::size_t(word.size()) > LongestKeyword)
        return false;
    char upper[LongestKeyword];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            upper[i] = char(c - u'a' + 'A');
        else if ((c >= u'A' && c <= u'Z') || c == u'_')
            upper[i] = char(c);
        else
            return false;
    }
    const std::string_view key(upper, std::size_t(word.size()));
    return std::binary_search(std::begin(Keywords), std::end(Keywords), key);
}

// The text is held as a view, so its characters must outlive the tokenizer; the start state is
// copied.
SqlTokenizer::SqlTokenizer(QStringView text, const LexState &start) : m_text(text), m_state(start) {}

// Token positions count from the start of this piece, not of the whole text. When the result is
// false, the token is left as the caller passed it.
bool SqlTokenizer::next(Token &token)
{
    const qsizetype n = m_text.size();
    // Tells a ParamName mode handed in with the start state from one that a colon at the end of
    // this same piece has just set.
    const bool first = !m_started;
    m_started = true;
    if (m_state.mode != Mode::Code) {
        if (m_state.mode == Mode::ParamName) {
            if (!first)
                return false; // the colon ended this piece: the name goes on in the next
            // Only at the start of a piece: the colon ended the previous one, and the line break
            // between them already belongs to the name.
            qsizetype end = m_pos;
            while (end < n && !endsParamName(m_text.at(end)))
                ++end;
            m_state.mode = Mode::Code;
            // If the piece is empty or opens with an end character, no name is left to report; the
            // mode is already Code, so the scan below goes on from the same position.
            if (end > m_pos) {
                token = {TokenKind::Parameter, m_pos, end};
                m_pos = end;
                return true;
            }
        } else {
            // An empty line inside a comment or quoted text gives no token and keeps the mode for
            // the next piece.
            if (m_pos >= n)
                return false;
            continueToken(token);
            return true;
        }
    }
    while (m_pos < n) {
        const qsizetype i = m_pos;
        const QChar c = m_text.at(i);
        // At the last character this is a null QChar, which fails the two-character tests below.
        const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
        if (isBlank(c)) {
            ++m_pos;
            continue;
        }
        if (c == u'-' && next == u'-') {
            // The token stops before the line break, which is then skipped as a blank. No state is
            // carried, as a line comment cannot reach the next line.
            qsizetype end = m_text.indexOf(u'\n', i + 2);
            if (end < 0)
                end = n;
            token = {TokenKind::Comment, i, end};
            m_pos = end;
            return true;
        }
        if (c == u'/' && next == u'*') {
            m_state.mode = Mode::BlockComment;
            m_pos = i + 2;
            scanBlockComment(token);
            // The scan starts its token after the opener; this puts the opener back in.
            token.begin = i;
            return true;
        }
        if (isParamQuote(c)) {
            m_state.mode = Mode::Quoted;
            m_state.depth = 1;
            m_state.quotes[0] = c.unicode();
            m_pos = i + 1;
            scanQuoted(token);
            token.begin = i;
            return true;
        }
        if (c == u':') {
            // The name's first character lies in the next piece, so the colon alone is reported
            // and the mode carries the rest.
            if (i + 1 >= n) {
                token = {TokenKind::Parameter, i, n};
                m_state.mode = Mode::ParamName;
                m_pos = n;
                return true;
            }
            // Tested before the parameter forms, so "a::int" gives a word, a cast and a keyword
            // instead of a parameter.
            if (next == u':') {
                token = {TokenKind::Punctuation, i, i + 2};
                m_pos = i + 2;
                return true;
            }
            if (next == u'"') {
                // Only '"' ends this form; other quotes inside do not nest as they do in
                // scanQuoted().
                const qsizetype close = m_text.indexOf(u'"', i + 2);
                if (close < 0) {
                    m_state.mode = Mode::QuotedParamName;
                    token = {TokenKind::Parameter, i, n};
                    m_pos = n;
                } else {
                    token = {TokenKind::Parameter, i, close + 1};
                    m_pos = close + 1;
                }
                return true;
            }
            // The character after the colon belongs to the name whatever it is.
            qsizetype end = i + 2;
            while (end < n && !endsParamName(m_text.at(end)))
                ++end;
            token = {TokenKind::Parameter, i, end};
            m_pos = end;
            return true;
        }
        // On failure nothing has moved, so the '$' falls through to punctuation: "$1" gives '$'
        // and then the number 1.
        if (c == u'$' && startDollarQuote(token))
            return true;
        if (isDigit(c) || (c == u'.' && isDigit(next))) {
            qsizetype j = i;
            // The prefix counts only with a hex digit behind it: "0x1F" is one number, while "0xg"
            // gives the number 0 and the word "xg".
            if (c == u'0' && (next == u'x' || next == u'X') && i + 2 < n && isHexDigit(m_text.at(i + 2))) {
                j = i + 2;
                while (j < n && isHexDigit(m_text.at(j)))
                    ++j;
            } else {
                while (j < n && isDigit(m_text.at(j)))
                    ++j;
                // A leading point arrives here with no digits taken, so ".5" is read by this
                // branch; "1." is a complete number too.
                if (j < n && m_text.at(j) == u'.') {
                    ++j;
                    while (j < n && isDigit(m_text.at(j)))
                        ++j;
                }
                if (j < n && (m_text.at(j) == u'e' || m_text.at(j) == u'E')) {
                    qsizetype k = j + 1;
                    if (k < n && (m_text.at(k) == u'+' || m_text.at(k) == u'-'))
                        ++k;
                    // The exponent is taken only once a digit is certain: "1e+5" is one number,
                    // but "1e+" gives 1, the word "e" and '+'.
                    if (k < n && isDigit(m_text.at(k))) {
                        j = k;
                        while (j < n && isDigit(m_text.at(j)))
                            ++j;
                    }
                }
            }
            token = {TokenKind::Number, i, j};
            m_pos = j;
            return true;
        }
        if (startsName(c)) {
            qsizetype j = i + 1;
            // A '$' inside the name is taken too, so "a$b$" is one word and opens no dollar quote.
            while (j < n && isNameChar(m_text.at(j)))
                ++j;
            const bool keyword = isSqlKeyword(m_text.mid(i, j - i));
            token = {keyword ? TokenKind::Keyword : TokenKind::Word, i, j};
            m_pos = j;
            return true;
        }
        // Operators come one character at a time, "<=" as two tokens; only "::" is joined.
        token = {c == u';' ? TokenKind::Semicolon : TokenKind::Punctuation, i, i + 1};
        m_pos = i + 1;
        return true;
    }
    return false;
}

// Resumes a token left open by the previous piece. next() calls it only with text remaining and a
// mode other than Code or ParamName.
void SqlTokenizer::continueToken(Token &token)
{
    const qsizetype begin = m_pos;
    switch (m_state.mode) {
    case Mode::BlockComment:
        scanBlockComment(token);
        break;
    case Mode::Quoted:
        scanQuoted(token);
        break;
    case Mode::DollarQuoted:
        scanDollarQuoted(token);
        break;
    case Mode::QuotedParamName: {
        const qsizetype close = m_text.indexOf(u'"', m_pos);
        const qsizetype end = close < 0 ? m_text.size() : close + 1;
        token = {TokenKind::Parameter, m_pos, end};
        m_pos = end;
        if (close >= 0)
            m_state.mode = Mode::Code;
        break;
    }
    case Mode::Code:
    case Mode::ParamName:
        break;
    }
    token.begin = begin;
}

// The quote that opened the innermost level closes it; a quote of another kind opens a further
// level, up to five; at the fifth, other quotes are plain characters.
void SqlTokenizer::scanQuoted(Token &token)
{
    const qsizetype n = m_text.size();
    LexState &s = m_state;
    // Read before the loop, which clears quotes[0] on closing. The outermost quote decides the
    // kind, so a piece that starts in a nested level still gets the kind of the whole token.
    const TokenKind kind = s.quotes[0] == u'\'' ? TokenKind::String : TokenKind::QuotedIdentifier;
    qsizetype i = m_pos;
    while (i < n) {
        // In 'a "b" c' the depth goes 1, 2, 1, 0 and the text is one token. A doubled quote is no
        // escape: 'it''s' closes after "it" and gives two adjacent String tokens.
        const QChar c = m_text.at(i++);
        if (c.unicode() == s.quotes[s.depth - 1]) {
            s.quotes[--s.depth] = 0; // closed levels hold nothing, so equal states compare equal
            if (s.depth == 0)
                break;
        } else if (isParamQuote(c) && s.depth < LexState::MaxQuoteDepth) {
            s.quotes[s.depth++] = c.unicode();
        }
    }
    token = {kind, m_pos, i};
    m_pos = i;
    if (s.depth == 0)
        s.mode = Mode::Code;
}

void SqlTokenizer::scanBlockComment(Token &token)
{
    const qsizetype close = m_text.indexOf(u"*/", m_pos);
    const qsizetype end = close < 0 ? m_text.size() : close + 2;
    token = {TokenKind::Comment, m_pos, end};
    m_pos = end;
    if (close >= 0)
        m_state.mode = Mode::Code;
}

void SqlTokenizer::scanDollarQuoted(Token &token)
{
    const qsizetype close = m_text.indexOf(m_state.dollarTag, m_pos);
    // The length must be taken before the tag is cleared below.
    const qsizetype end = close < 0 ? m_text.size() : close + m_state.dollarTag.size();
    token = {TokenKind::DollarQuoted, m_pos, end};
    m_pos = end;
    if (close >= 0) {
        m_state.mode = Mode::Code;
        // LexState compares all its members, so a leftover tag would make this state differ from a
        // plain Code state.
        m_state.dollarTag.clear();
    }
}

// $$ or $tag$ where tag is a name without '$' that does not start with a digit ("$1" is a
// positional parameter). A '$' inside a name never gets here: the name took it.
bool SqlTokenizer::startDollarQuote(Token &token)
{
    const qsizetype n = m_text.size();
    const qsizetype i = m_pos;
    qsizetype j = i + 1;
    // For "$$" this block is skipped and j already stands on the closing '$' of an empty tag.
    if (j < n && m_text.at(j) != u'$') {
        if (!startsName(m_text.at(j)))
            return false;
        while (j < n && isTagChar(m_text.at(j)))
            ++j;
    }
    if (j >= n || m_text.at(j) != u'$')
        return false;
    m_state.mode = Mode::DollarQuoted;
    // Both dollars are included: for "$fn$" at 0, j is 3 and four characters are taken. The copy
    // lets the tag outlive this piece's text.
    m_state.dollarTag = m_text.mid(i, j + 1 - i).toString();
    // The search must begin behind the opener, or the opener would be found as its own closer.
    m_pos = j + 1;
    scanDollarQuoted(token);
    token.begin = i;
    return true;
}

// Bits 0-2: the mode. Quoted: bits 3-5 the depth, then two bits per level for its quote.
// Dollar quoted: the tag's index in the table from bit 3.
int LexStateCodec::encode(const LexState &state)
{
    // A double quote open inside a single quote gives mode 2, depth 2 as 16 and the second level's
    // code 1 shifted by 8 as 256: 274 in all. Five levels end at bit 15.
    int value = int(state.mode);
    if (state.mode == Mode::Quoted) {
        value |= state.depth << 3;
        for (int level = 0; level < state.depth; ++level) {
            const char16_t q = state.quotes[std::size_t(level)];
            const int code = q == u'\'' ? 0 : q == u'"' ? 1 : 2;
            value |= code << (6 + 2 * level);
        }
    } else if (state.mode == Mode::DollarQuoted) {
        // Tags are only appended, so an index already handed out keeps its meaning, and the same
        // tag gives the same int again. The first tag encodes as 3, the second as 11.
        qsizetype index = m_tags.indexOf(state.dollarTag);
        if (index < 0) {
            index = m_tags.size();
            m_tags.append(state.dollarTag);
        }
        value |= int(index) << 3;
    }
    return value;
}

LexState LexStateCodec::decode(int value) const
{
    LexState state;
    // Must come before the masking: -1 & 7 is 7, which is no Mode.
    if (value <= 0)
        return state;
    state.mode = Mode(value & 7);
    if (state.mode == Mode::Quoted) {
        // The value must come from encode(), whose depth stays within the five entries of quotes.
        // For 274 this gives 2, and the loop then reads the codes 0 and 1, a single quote holding
        // a double one.
        state.depth = quint8((value >> 3) & 7);
        for (int level = 0; level < state.depth; ++level) {
            const int code = (value >> (6 + 2 * level)) & 3;
            state.quotes[std::size_t(level)] = code == 0 ? u'\'' : code == 1 ? u'"' : u'`';
        }
    } else if (state.mode == Mode::DollarQuoted) {
        state.dollarTag = m_tags.value(value >> 3);
    }
    return state;
}

} // namespace talvane
