#include "client/ParamScanner.h"
#include <optional>

namespace talvane {

namespace {

constexpr int MaxQuoteDepth = 5;

} // namespace

bool isSqlNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
               || u == u'$';
    return c.isLetterOrNumber() || c.isSurrogate() || c.isMark();
}

qsizetype dollarTagLength(QStringView sql, qsizetype i)
{
    const qsizetype n = sql.size();
    if (i >= n || sql.at(i) != u'$' || (i > 0 && isSqlNameChar(sql.at(i - 1))))
        return 0;
    qsizetype j = i + 1;
    if (j < n && sql.at(j) != u'$') {
        const QChar first = sql.at(j);
        // "$1" is a positional parameter, not a tag.
        if (first.isDigit() || !isSqlNameChar(first))
            return 0;
        while (j < n && sql.at(j) != u'$' && isSqlNameChar(sql.at(j)))
            ++j;
    }
    if (j >= n || sql.at(j) != u'$')
        return 0;
    return j + 1 - i;
}

qsizetype endOfDollarQuote(QStringView sql, qsizetype i, qsizetype tagLength)
{
    const qsizetype close = sql.indexOf(sql.mid(i, tagLength), i + tagLength);
    return close < 0 ? sql.size() : close + tagLength;
}

bool opensEscapeString(QStringView sql, qsizetype i)
{
    return i > 0 && sql.at(i) == u'\'' && (sql.at(i - 1) == u'E' || sql.at(i - 1) == u'e')
           && (i < 2 || !isSqlNameChar(sql.at(i - 2)));
}

qsizetype endOfEscapeString(QStringView sql, qsizetype i)
{
    const qsizetype n = sql.size();
    for (qsizetype j = i + 1; j < n; ++j) {
        const QChar c = sql.at(j);
        if (c == u'\\')
            ++j;
        else if (c == u'\'') {
            if (j + 1 < n && sql.at(j + 1) == u'\'')
                ++j;
            else
                return j + 1;
        }
    }
    return n;
}

std::optional<ParamOccurrence> paramAt(QStringView sql, qsizetype i, Engine engine, bool inSubscript, qsizetype *next)
{
    const qsizetype n = sql.size();
    *next = i + 1;
    if (i + 1 >= n)
        return std::nullopt;
    const QChar following = sql.at(i + 1);
    if (following == u':') {
        *next = i + 2;
        return std::nullopt;
    }
    // PostgreSQL: ":=" assigns (PL/pgSQL, named arguments) and a[1:2] is a slice.
    if (engine == Engine::Postgres && (following == u'=' || inSubscript))
        return std::nullopt;
    if (following == u'"') {
        const qsizetype close = sql.indexOf(u'"', i + 2);
        if (close < 0)
            return std::nullopt;
        *next = close + 1;
        return ParamOccurrence{sql.mid(i + 2, close - i - 2).toString(), i, close + 1};
    }
    // The character after the colon belongs to the name whatever it is.
    qsizetype end = i + 2;
    while (end < n && !endsParamName(sql.at(end)))
        ++end;
    *next = end;
    return ParamOccurrence{sql.mid(i + 1, end - i - 1).toString(), i, end};
}

// Quoted text: the quote that opened the innermost level closes it; a quote of another kind opens
// a further level, up to five. At the fifth level other quotes are plain characters. A quote left
// open quotes the rest of the text, so no parameter follows it. A colon as the last character
// names nothing; an unclosed :" is no parameter, its quote opens quoted text. On PostgreSQL,
// dollar-quoted text and E'...' strings (with their backslash escapes) are quoted text too.
QList<ParamOccurrence> scanParams(const QString &sql, Engine engine)
{
    QList<ParamOccurrence> found;
    const qsizetype n = sql.size();
    const bool pg = engine == Engine::Postgres;
    QChar open[MaxQuoteDepth];
    int depth = 0;
    int brackets = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (depth > 0) {
            if (c == open[depth - 1])
                --depth;
            else if (isParamQuote(c) && depth < MaxQuoteDepth)
                open[depth++] = c;
            ++i;
            continue;
        }
        if (pg) {
            if (opensEscapeString(sql, i)) {
                i = endOfEscapeString(sql, i);
                continue;
            }
            if (const qsizetype tag = dollarTagLength(sql, i)) {
                i = endOfDollarQuote(sql, i, tag);
                continue;
            }
            if (c == u'[')
                ++brackets;
            else if (c == u']' && brackets > 0)
                --brackets;
        }
        if (isParamQuote(c)) {
            open[depth++] = c;
            ++i;
            continue;
        }
        if (c != u':') {
            ++i;
            continue;
        }
        qsizetype next = 0;
        if (auto occurrence = paramAt(sql, i, engine, brackets > 0, &next))
            found.append(std::move(*occurrence));
        i = next;
    }
    return found;
}

static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

QString toPositional(const QString &sql, const QList<ParamOccurrence> &occurrences, Engine engine,
                     QList<PlaceholderSpan> *spans)
{
    const QChar mark = engine == Engine::Postgres ? u'$' : u'?';
    return toPositional(
        sql, occurrences, [mark](int number) { return mark + QString::number(number); },
        [](QStringView text) { return text.toString(); }, spans);
}

QString toPositional(const QString &sql, const QList<ParamOccurrence> &occurrences,
                     const std::function<QString(int number)> &placeholder,
                     const std::function<QString(QStringView text)> &between, QList<PlaceholderSpan> *spans)
{
    if (spans)
        spans->clear();
    QString out;
    out.reserve(sql.size() + occurrences.size() * 4);
    qsizetype copied = 0;
    int number = 0;
    for (const ParamOccurrence &o : occurrences) {
        ++number;
        // Only ranges that scanParams could have produced for this text are replaced.
        if (o.begin < copied || o.end <= o.begin || o.end > sql.size())
            continue;
        out.append(between(QStringView(sql).mid(copied, o.begin - copied)));
        const qsizetype sentBegin = out.size();
        // A placeholder glued to a word or a digit would merge with it ("a$1" is a name on
        // PostgreSQL, "$1" + "5" is "$15"), so a blank keeps them apart.
        if (o.begin > 0 && isWordChar(sql.at(o.begin - 1)))
            out.append(u' ');
        out.append(placeholder(number));
        // The naming rule makes ":v::numeric" one parameter named "v::numeric", but the cast is
        // the statement's: it stays after the placeholder ("$1::numeric"). A quoted name is all name.
        qsizetype end = o.end;
        if (o.end - o.begin > 1 && sql.at(o.begin + 1) != u'"') {
            const qsizetype cast = sql.indexOf(QLatin1String("::"), o.begin + 1);
            if (cast >= 0 && cast < o.end)
                end = cast;
        }
        if (end < sql.size() && isWordChar(sql.at(end)))
            out.append(u' ');
        if (spans)
            spans->append({o.begin, end, sentBegin, out.size()});
        copied = end;
    }
    out.append(between(QStringView(sql).mid(copied)));
    return out;
}

} // namespace talvane
