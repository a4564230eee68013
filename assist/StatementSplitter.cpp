#include "assist/StatementSplitter.h"
#include <array>
#include "client/ParamScanner.h"

namespace talvane {

namespace {

bool isBlankChar(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool sameWord(QStringView word, const char *keyword)
{
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Walks the statements one by one, so statementAt can stop at the caret's. A ';' ends a statement
// where the engine's own command-line client ends it: sqlite3 where sqlite3_complete() says the
// text so far is complete (a trigger's body runs to "END;"), psql outside parentheses and outside
// the BEGIN ... END of a CREATE FUNCTION or PROCEDURE (BEGIN ATOMIC). Quotes, comments and
// parameters are read as the engine reads them; a parameter as the parameter scanner reads it.
class StatementWalker {
public:
    StatementWalker(QStringView text, Engine engine) : m_text(text), m_engine(engine) {}

    bool next(StatementRange &range)
    {
        if (m_done)
            return false;
        range = {};
        range.begin = m_pos;
        range.codeBegin = range.codeEnd = -1;
        const auto code = [&](qsizetype begin, qsizetype end) {
            if (range.codeBegin < 0)
                range.codeBegin = begin;
            range.codeEnd = end;
        };
        m_parens = m_begins = m_brackets = 0;
        m_words = 0;
        m_leading.fill(0);
        const qsizetype n = m_text.size();
        while (m_pos < n) {
            const qsizetype i = m_pos;
            const QChar c = m_text.at(i);
            const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
            if (isBlankChar(c)) {
                ++m_pos;
                continue;
            }
            if (c == u'-' && next == u'-') {
                const qsizetype end = m_text.indexOf(u'\n', i + 2);
                m_pos = end < 0 ? n : end;
                continue;
            }
            if (c == u'/' && next == u'*') {
                m_pos = endOfComment(i);
                continue;
            }
            if (c == u';') {
                if (endsStatement()) {
                    range.end = i;
                    range.terminated = true;
                    m_pos = i + 1;
                    break;
                }
                code(i, i + 1);
                ++m_pos;
                continue;
            }
            m_wasWord = false;
            m_pos = token(i);
            if (!pg() && !m_wasWord)
                sqliteStep(Other);
            code(i, m_pos);
        }
        if (!range.terminated) {
            range.end = n;
            m_done = true;
        }
        if (range.codeBegin < 0)
            range.codeBegin = range.codeEnd = range.begin;
        return true;
    }

private:
    bool pg() const { return m_engine == Engine::Postgres; }

    qsizetype endOfComment(qsizetype i) const
    {
        if (!pg()) {
            const qsizetype close = m_text.indexOf(u"*/", i + 2);
            return close < 0 ? m_text.size() : close + 2;
        }
        // PostgreSQL nests block comments.
        int depth = 0;
        const qsizetype n = m_text.size();
        for (qsizetype j = i; j + 1 < n; ++j) {
            if (m_text.at(j) == u'/' && m_text.at(j + 1) == u'*') {
                ++depth;
                ++j;
            } else if (m_text.at(j) == u'*' && m_text.at(j + 1) == u'/') {
                ++j;
                if (--depth == 0)
                    return j + 1;
            }
        }
        return n;
    }

    qsizetype closing(qsizetype i, QChar quote) const
    {
        const qsizetype close = m_text.indexOf(quote, i + 1);
        return close < 0 ? m_text.size() : close + 1;
    }

    // One token that is not a blank, a comment or a ';': its end.
    qsizetype token(qsizetype i)
    {
        const QChar c = m_text.at(i);
        if (c == u':') {
            qsizetype after = 0;
            if (paramAt(m_text, i, m_engine, m_brackets > 0, &after))
                return after;
            return qMax(after, i + 1);
        }
        if (pg()) {
            if (opensEscapeString(m_text, i))
                return endOfEscapeString(m_text, i);
            if (c == u'\'' || c == u'"')
                return closing(i, c);
            if (const qsizetype tag = dollarTagLength(m_text, i))
                return endOfDollarQuote(m_text, i, tag);
            if (c == u'(')
                ++m_parens;
            else if (c == u')' && m_parens > 0)
                --m_parens;
            else if (c == u'[')
                ++m_brackets;
            else if (c == u']' && m_brackets > 0)
                --m_brackets;
        } else {
            if (c == u'\'' || c == u'"' || c == u'`')
                return closing(i, c);
            if (c == u'[')
                return closing(i, u']');
        }
        // Both clients take every character past ASCII into a name.
        const auto nameChar = [](QChar ch) { return ch.unicode() >= 0x80 || isSqlNameChar(ch); };
        if (!nameChar(c) || (pg() && c == u'$'))
            return i + 1;
        qsizetype end = i + 1;
        while (end < m_text.size() && nameChar(m_text.at(end)))
            ++end;
        m_wasWord = true;
        word(m_text.mid(i, end - i));
        return end;
    }

    void word(QStringView w)
    {
        if (!pg()) {
            sqliteStep(sameWord(w, "create")                             ? Create
                       : sameWord(w, "temp") || sameWord(w, "temporary") ? Temp
                       : sameWord(w, "trigger")                          ? Trigger
                       : sameWord(w, "end")                              ? End
                       : sameWord(w, "explain")                          ? Explain
                                                                         : Other);
            return;
        }
        if (w.front().isDigit())
            return;
        // psql's own reckoning: the statement's first words say CREATE [OR REPLACE] FUNCTION or
        // PROCEDURE; then BEGIN opens a body that END closes, and CASE inside it nests.
        if (m_words < int(m_leading.size())
            && (sameWord(w, "create") || sameWord(w, "function") || sameWord(w, "procedure") || sameWord(w, "or")
                || sameWord(w, "replace")))
            m_leading[std::size_t(m_words)] = char(w.front().toLower().unicode());
        ++m_words;
        const auto &l = m_leading;
        const bool routine =
            l[0] == 'c' && (l[1] == 'f' || l[1] == 'p' || (l[1] == 'o' && l[2] == 'r' && (l[3] == 'f' || l[3] == 'p')));
        if (!routine || m_parens > 0)
            return;
        if (sameWord(w, "begin"))
            ++m_begins;
        else if (sameWord(w, "case") && m_begins > 0)
            ++m_begins;
        else if (sameWord(w, "end") && m_begins > 0)
            --m_begins;
    }

    // sqlite3_complete()'s tokens and states.
    enum SqliteToken { Semi, Other, Explain, Create, Temp, Trigger, End };
    void sqliteStep(SqliteToken token)
    {
        // Rows: the states Start, Normal, Explain, Create, Trigger, Semi, End; columns: the tokens.
        static constexpr int next[7][7] = {
            /* Start   */ {0, 1, 2, 3, 1, 1, 1},
            /* Normal  */ {0, 1, 1, 1, 1, 1, 1},
            /* Explain */ {0, 2, 1, 3, 1, 1, 1},
            /* Create  */ {0, 1, 1, 1, 3, 4, 1},
            /* Trigger */ {5, 4, 4, 4, 4, 4, 4},
            /* Semi    */ {5, 4, 4, 4, 4, 4, 6},
            /* End     */ {0, 4, 4, 4, 4, 4, 4},
        };
        m_sqliteState = next[m_sqliteState][token];
    }

    bool endsStatement()
    {
        if (pg()) {
            if (m_parens > 0 || m_begins > 0)
                return false;
            return true;
        }
        sqliteStep(Semi);
        return m_sqliteState == 0;
    }

    QStringView m_text;
    Engine m_engine;
    qsizetype m_pos = 0;
    bool m_done = false;
    bool m_wasWord = false;
    int m_sqliteState = 0;
    int m_parens = 0;
    int m_begins = 0;
    int m_brackets = 0;
    int m_words = 0;
    std::array<char, 4> m_leading{};
};

bool onlyBlanks(QStringView text)
{
    for (QChar c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// The rest of the caret's line holds no code: blanks, maybe a "--" comment or a "/*" comment.
bool restOfLineIsIdle(QStringView text, qsizetype caret)
{
    qsizetype lineEnd = text.indexOf(u'\n', caret);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView rest = text.mid(caret, lineEnd - caret).trimmed();
    return rest.isEmpty() || rest.startsWith(u"--") || rest.startsWith(u"/*");
}

} // namespace

QList<StatementRange> splitStatements(QStringView text, Engine engine)
{
    QList<StatementRange> ranges;
    StatementWalker walker(text, engine);
    StatementRange range;
    while (walker.next(range))
        ranges.append(range);
    return ranges;
}

namespace {

// The statement holding the caret, and the one before it (hasPrevious false for the first).
StatementRange findStatement(QStringView text, qsizetype caret, Engine engine, StatementRange *previous,
                             bool *hasPrevious)
{
    StatementWalker walker(text, engine);
    StatementRange range;
    *hasPrevious = false;
    while (walker.next(range)) {
        if (caret <= range.end)
            break;
        *previous = range;
        *hasPrevious = true;
    }
    return range;
}

} // namespace

StatementRange statementContaining(QStringView text, qsizetype caret, Engine engine)
{
    StatementRange previous;
    bool hasPrevious = false;
    return findStatement(text, qBound(qsizetype(0), caret, text.size()), engine, &previous, &hasPrevious);
}

StatementRange statementAt(QStringView text, qsizetype caret, Engine engine)
{
    caret = qBound(qsizetype(0), caret, text.size());
    StatementRange previous;
    bool hasPrevious = false;
    const StatementRange range = findStatement(text, caret, engine, &previous, &hasPrevious);
    if (hasPrevious && previous.hasCode() && onlyBlanks(text.mid(previous.end + 1, caret - previous.end - 1))
        && restOfLineIsIdle(text, caret))
        return previous;
    return range;
}

} // namespace talvane
