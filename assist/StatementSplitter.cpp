#include "assist/StatementSplitter.h"
#include "assist/SqlTokenizer.h"

namespace talvane {

namespace {

// Walks the statements one by one, so statementAt can stop at the caret's.
class StatementWalker {
public:
    explicit StatementWalker(QStringView text) : m_text(text), m_tokens(text) {}

    bool next(StatementRange &range)
    {
        if (m_done)
            return false;
        range = {};
        range.begin = m_begin;
        range.codeBegin = range.codeEnd = -1;
        Token token;
        bool found = false;
        while (m_tokens.next(token)) {
            if (token.kind == TokenKind::Semicolon) {
                range.end = token.begin;
                range.terminated = true;
                m_begin = token.end;
                found = true;
                break;
            }
            if (token.kind == TokenKind::Comment)
                continue;
            if (range.codeBegin < 0)
                range.codeBegin = token.begin;
            range.codeEnd = token.end;
        }
        if (!found) {
            range.end = m_text.size();
            m_done = true;
        }
        if (range.codeBegin < 0)
            range.codeBegin = range.codeEnd = range.begin;
        return true;
    }

private:
    QStringView m_text;
    SqlTokenizer m_tokens;
    qsizetype m_begin = 0;
    bool m_done = false;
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

QList<StatementRange> splitStatements(QStringView text)
{
    QList<StatementRange> ranges;
    StatementWalker walker(text);
    StatementRange range;
    while (walker.next(range))
        ranges.append(range);
    return ranges;
}

namespace {

// The statement holding the caret, and the one before it (hasPrevious false for the first).
StatementRange findStatement(QStringView text, qsizetype caret, StatementRange *previous, bool *hasPrevious)
{
    StatementWalker walker(text);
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

StatementRange statementContaining(QStringView text, qsizetype caret)
{
    StatementRange previous;
    bool hasPrevious = false;
    return findStatement(text, qBound(qsizetype(0), caret, text.size()), &previous, &hasPrevious);
}

StatementRange statementAt(QStringView text, qsizetype caret)
{
    caret = qBound(qsizetype(0), caret, text.size());
    StatementRange previous;
    bool hasPrevious = false;
    const StatementRange range = findStatement(text, caret, &previous, &hasPrevious);
    if (hasPrevious && previous.hasCode() && onlyBlanks(text.mid(previous.end + 1, caret - previous.end - 1))
        && restOfLineIsIdle(text, caret))
        return previous;
    return range;
}

} // namespace talvane
