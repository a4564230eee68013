/*
 * Judges SQL by its words, without parsing it: whether a statement only reads, whether it is a
 * query, and where its code ends. skipQuotedOrComment keeps the other functions from taking words
 * or semicolons inside literals and comments for code. onlyReads walks the remaining words and
 * serves both public tests; withoutFinalSemicolons makes its own pass over the characters. Nothing
 * is kept between calls.
 */
#include "client/StatementKind.h"
#include <QStringList>
#include <QStringView>

namespace talvane {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Skips quoted text and comments from i; returns the index past them, or i when none starts there.
qsizetype skipQuotedOrComment(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    if (c == u'-' && next == u'-') {
        while (i < n && s[i] != u'\n')
            ++i;
        // The index stays on the line break, which the callers pass over as a blank.
        return i;
    }
    if (c == u'/' && next == u'*') {
        int depth = 0;
        while (i < n) {
            if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
                ++depth;
                i += 2;
            } else if (s[i] == u'*' && i + 1 < n && s[i + 1] == u'/') {
                i += 2;
                if (--depth == 0)
                    return i;
            } else {
                ++i;
            }
        }
        return n;
    }
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
        const QChar close = c == u'[' ? QChar(u']') : c;
        // E'...' takes backslash escapes.
        const bool escapes =
            c == u'\'' && i > 0 && (s[i - 1] == u'E' || s[i - 1] == u'e') && (i < 2 || !isWordChar(s[i - 2]));
        ++i;
        while (i < n) {
            if (escapes && s[i] == u'\\') {
                // A backslash as the very last character takes i past n; the loop ends and n is
                // returned.
                i += 2;
                continue;
            }
            if (s[i] == close) {
                // A doubled quote stays inside, so 'it''s' is one piece. A bracketed name ends at
                // its first closing bracket.
                if (i + 1 < n && s[i + 1] == close && close != u']') {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return n;
    }
    // A dollar sign within a word, as in a$b, belongs to the name and opens no quote.
    if (c == u'$' && (i == 0 || !isWordChar(s[i - 1]))) {
        qsizetype end = i + 1;
        // A tag cannot begin with a digit, so the placeholder $1 falls through as ordinary text,
        // while $$ and $body$ open a quote that ends at the same tag.
        while (end < n && (s[end].isLetterOrNumber() || s[end] == u'_') && !s[i + 1].isDigit())
            ++end;
        if (end < n && s[end] == u'$') {
            const QStringView tag = s.mid(i, end - i + 1);
            const qsizetype close = s.indexOf(tag, end + 1);
            return close < 0 ? n : close + tag.size();
        }
    }
    return i;
}

// Whether the statement only reads; its first word, upper case, into *first when given.
bool onlyReads(const QString &sql, QString *firstWord)
{
    const QStringView s(sql);
    const qsizetype n = s.size();
    bool first = true;
    for (qsizetype i = 0; i < n;) {
        const qsizetype past = skipQuotedOrComment(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (!s[i].isLetter() && s[i] != u'_') {
            ++i;
            continue;
        }
        // Digits, underscores and dollar signs belong to the word, so a column inserted_at is not
        // taken for INSERT.
        qsizetype end = i;
        while (end < n && isWordChar(s[end]))
            ++end;
        const QString word = s.mid(i, end - i).toString().toUpper();
        i = end;
        if (first) {
            if (firstWord)
                *firstWord = word;
            static const QStringList reading{QStringLiteral("SELECT"),  QStringLiteral("VALUES"),
                                             QStringLiteral("TABLE"),   QStringLiteral("SHOW"),
                                             QStringLiteral("EXPLAIN"), QStringLiteral("WITH")};
            // The first word has been handed out by now, even when the answer is no.
            if (!reading.contains(word))
                return false;
            first = false;
            continue;
        }
        static const QStringList changing{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                          QStringLiteral("MERGE"),  QStringLiteral("INTO"),   QStringLiteral("ANALYZE"),
                                          QStringLiteral("ANALYSE")};
        // One such word anywhere is enough: EXPLAIN ANALYZE SELECT 1 fails at its second word, and
        // WITH t AS (DELETE ...) SELECT at the DELETE.
        if (changing.contains(word))
            return false;
    }
    // Text without a single word does not count as reading.
    return !first;
}

} // namespace

bool statementOnlyReads(const QString &sql) { return onlyReads(sql, nullptr); }

bool statementIsQuery(const QString &sql)
{
    QString first;
    return onlyReads(sql, &first) && first != QLatin1String("SHOW") && first != QLatin1String("EXPLAIN");
}

QString withoutFinalSemicolons(const QString &sql)
{
    QString out = sql;
    // Each round removes one semicolon and scans afresh, as the removal shifts the text under the
    // view. "SELECT 1; ; -- end" takes two removals, and the third round finds the 1 last and
    // returns.
    for (;;) {
        const QStringView s(out);
        qsizetype last = -1; // the last character of code
        for (qsizetype i = 0; i < s.size();) {
            const qsizetype past = skipQuotedOrComment(s, i);
            if (past != i) {
                const bool comment = s[i] == u'-' || s[i] == u'/';
                // Quoted text counts as code, so in SELECT ';' the closing quote comes last and
                // the semicolon stays.
                if (!comment)
                    last = past - 1;
                i = past;
                continue;
            }
            if (!s[i].isSpace())
                last = i;
            ++i;
        }
        if (last < 0 || s[last] != u';')
            return out;
        out.remove(last, 1);
    }
}

} // namespace talvane
