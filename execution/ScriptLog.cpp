/*
 * Words the log line and the error text for one statement of a script. scriptLogLine() takes the
 * command's name from commandName() and adds a row count or "done"; scriptFailureText() stands
 * apart and joins a message to a shortened statement. commandName() goes by the server's tag when
 * there is one and tokenizes the statement only without it. Nothing is kept between calls.
 */
#include "execution/ScriptLog.h"
#include <QStringList>
#include "assist/SqlTokenizer.h"

namespace talvane {

namespace {

bool isCount(const QString &word)
{
    bool ok = false;
    word.toLongLong(&ok);
    return ok;
}

// Words that sit between CREATE, DROP or ALTER and what they act on.
bool isObjectModifier(const QString &word)
{
    static const QStringList modifiers{
        QStringLiteral("OR"),     QStringLiteral("REPLACE"), QStringLiteral("TEMP"),     QStringLiteral("TEMPORARY"),
        QStringLiteral("UNIQUE"), QStringLiteral("VIRTUAL"), QStringLiteral("UNLOGGED"), QStringLiteral("MATERIALIZED"),
        QStringLiteral("GLOBAL"), QStringLiteral("LOCAL")};
    return modifiers.contains(word);
}

// The statement a WITH clause leads to: the first of these at the outer level after it.
bool isMainVerb(const QString &word)
{
    static const QStringList verbs{QStringLiteral("SELECT"), QStringLiteral("INSERT"),  QStringLiteral("UPDATE"),
                                   QStringLiteral("DELETE"), QStringLiteral("REPLACE"), QStringLiteral("VALUES"),
                                   QStringLiteral("MERGE")};
    return verbs.contains(word);
}

QString rows(qint64 count, const QLocale &locale)
{
    return locale.toString(count) + (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

} // namespace

QString commandName(QStringView statement, const QString &commandTag)
{
    if (!commandTag.isEmpty()) {
        QStringList words = commandTag.split(u' ', Qt::SkipEmptyParts);
        // From the end: "INSERT 0 3" loses 3, then 0, while "CREATE TABLE" keeps both words.
        while (!words.isEmpty() && isCount(words.last()))
            words.removeLast();
        return words.join(u' ');
    }
    SqlTokenizer tokens(statement);
    Token token;
    QString first;
    // Parentheses open so far. In "with a as (select 1) insert into t ..." the select stands at
    // depth 1 and is passed over; insert, at depth 0, gives the name.
    int depth = 0;
    while (tokens.next(token)) {
        if (token.kind == TokenKind::Comment)
            continue;
        const QStringView text = statement.sliced(token.begin, token.end - token.begin);
        if (token.kind == TokenKind::Punctuation) {
            if (text == u"(")
                ++depth;
            else if (text == u")")
                --depth;
            if (first.isEmpty())
                return {};
            continue;
        }
        if (token.kind != TokenKind::Keyword && token.kind != TokenKind::Word)
            continue;
        const QString word = text.toString().toUpper();
        if (first.isEmpty()) {
            first = word;
            if (first != u"CREATE" && first != u"DROP" && first != u"ALTER" && first != u"WITH")
                return first;
            continue;
        }
        if (first == u"WITH") {
            if (depth == 0 && isMainVerb(word))
                return word;
            continue;
        }
        // "create or replace temp view v" skips OR, REPLACE and TEMP and ends at VIEW: "CREATE
        // VIEW".
        if (!isObjectModifier(word))
            return first + u' ' + word;
    }
    // The tokens ran out: empty when there were only comments, else a lone verb such as a WITH
    // that no main verb follows.
    return first;
}

QString scriptLogLine(const ScriptStep &step, const QLocale &locale)
{
    const QString name = commandName(step.statement, step.commandTag);
    QString what;
    // Columns come before affectedRows: a statement that has both is logged by the rows fetched. "
    // fetched" marks a count that may still grow.
    if (step.hasColumns)
        what = rows(step.rowsFetched, locale) + (step.allFetched ? QString() : QStringLiteral(" fetched"));
    else if (step.affectedRows)
        what = rows(*step.affectedRows, locale);
    else
        what = QStringLiteral("done");
    return name.isEmpty() ? what : name + QStringLiteral(": ") + what;
}

QString scriptFailureText(const QString &message, QStringView statement, qsizetype limit)
{
    statement = statement.trimmed();
    QString shown;
    if (statement.size() <= limit) {
        shown = statement.toString();
    } else {
        // With limit 300 and a high surrogate at index 299, the cut moves to 299 and the whole
        // character goes.
        qsizetype cut = limit;
        // Never half a surrogate pair.
        if (cut > 0 && statement.at(cut - 1).isHighSurrogate())
            --cut;
        shown = statement.left(cut).toString() + QChar(0x2026);
    }
    return message + QStringLiteral("\n\nStatement: ") + shown;
}

} // namespace talvane
