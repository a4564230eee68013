#include "client/ParamScanner.h"

namespace talvane {

namespace {

constexpr int MaxQuoteDepth = 5;

} // namespace

// Quoted text: the quote that opened the innermost level closes it; a quote of another kind opens
// a further level, up to five. At the fifth level other quotes are plain characters. A quote left
// open quotes the rest of the text, so no parameter follows it. A colon as the last character
// names nothing; an unclosed :" is no parameter, its quote opens quoted text.
QList<ParamOccurrence> scanParams(const QString &sql)
{
    QList<ParamOccurrence> found;
    const qsizetype n = sql.size();
    QChar open[MaxQuoteDepth];
    int depth = 0;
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
        if (isParamQuote(c)) {
            open[depth++] = c;
            ++i;
            continue;
        }
        if (c != u':' || i + 1 >= n) {
            ++i;
            continue;
        }
        const QChar next = sql.at(i + 1);
        if (next == u':') {
            i += 2;
            continue;
        }
        if (next == u'"') {
            const qsizetype close = sql.indexOf(u'"', i + 2);
            if (close < 0) {
                ++i;
                continue;
            }
            found.append({sql.mid(i + 2, close - i - 2), i, close + 1});
            i = close + 1;
            continue;
        }
        // The character after the colon belongs to the name whatever it is.
        qsizetype end = i + 2;
        while (end < n && !endsParamName(sql.at(end)))
            ++end;
        found.append({sql.mid(i + 1, end - i - 1), i, end});
        i = end;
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
