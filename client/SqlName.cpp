/*
 * Writes names into SQL text, bare where that is possible and in double quotes otherwise.
 * qualifiedIdentifier passes each part through quoteIdentifier, which asks isPlainIdentifier; that
 * tests the characters first and the reserved words last. The only state is the keyword set, built
 * on first use and read from then on.
 */
#include "client/SqlName.h"
#include <QSet>

namespace talvane {

namespace {

// The set holds lower-case words and the lookup minds case, so the word must come in lower case;
// isPlainIdentifier has made sure of that before it asks.
bool isKeyword(const QString &word)
{
    // Reserved in PostgreSQL or SQLite; a superset does no harm, it only adds quotes.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        // clang-format off
        for (const char *w :
             {"abort", "add", "all", "alter", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric",
              "autoincrement", "between", "both", "by", "case", "cast", "check", "collate", "column", "commit",
              "constraint", "create", "cross", "current", "current_catalog", "current_date", "current_role",
              "current_time", "current_timestamp", "current_user", "default", "deferrable", "delete", "desc",
              "distinct", "do", "drop", "else", "end", "escape", "except", "exists", "false", "fetch", "filter",
              "for", "foreign", "from", "full", "glob", "grant", "group", "having", "ilike", "in", "index",
              "initially", "inner", "insert", "intersect", "into", "is", "isnull", "join", "lateral", "leading",
              "left", "like", "limit", "localtime", "localtimestamp", "match", "natural", "not", "nothing",
              "notnull", "null", "offset", "on", "only", "or", "order", "outer", "over", "placing", "primary",
              "references", "regexp", "replace", "returning", "right", "rollback", "select", "session_user", "set",
              "similar", "some", "symmetric", "table", "then", "to", "trailing", "transaction", "true", "union",
              "unique", "update", "user", "using", "values", "variadic", "verbose", "when", "where", "window",
              "with"})
            set.insert(QString::fromLatin1(w));
        // clang-format on
        return set;
    }();
    return words.contains(word);
}

bool isPlainIdentifier(const QString &name)
{
    // A capital letter fails the test because PostgreSQL folds bare names to lower case: Orders
    // without quotes would look for orders.
    if (name.isEmpty() || !(name.at(0) == u'_' || (name.at(0) >= u'a' && name.at(0) <= u'z')))
        return false;
    for (const QChar c : name)
        if (!(c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return !isKeyword(name);
}

} // namespace

QString quoteIdentifier(const QString &name)
{
    if (isPlainIdentifier(name))
        return name;
    QString quoted = name;
    // The name a"b becomes "a""b"; undoubled, the inner quote would end the identifier early.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString qualifiedIdentifier(const QString &schema, const QString &name)
{
    // Quoting the parts apart keeps a dot inside a name from separating: schema a.b and name c
    // give "a.b".c.
    return schema.isEmpty() ? quoteIdentifier(name) : quoteIdentifier(schema) + u'.' + quoteIdentifier(name);
}

} // namespace talvane
