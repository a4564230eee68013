/*
 * Turns chosen cells of a fetched result into clipboard text, either tab-separated lines or INSERT
 * statements, and finds the table name such statements should carry. Both copies walk the store
 * rows and columns in the order given, build UTF-8 bytes and convert to QString once at the end.
 * The tab-separated form takes the raw text of a cell and leaves quoting to the delimited writer;
 * the INSERT form chooses a literal by the cell's storage kind first, then by the column's kind
 * and the engine. The name search is a small tokenizer that gives up with a fallback whenever the
 * statement is more than one plain table.
 */
#include "results/ResultCopy.h"
#include <QSet>
#include <algorithm>
#include <cmath>
#include "results/DelimitedText.h"

namespace talvane {

namespace {

// Decides whether a text may stand in SQL without quotes, so the whole of it has to be a number:
// "-1.50", ".5" and "2e10" pass, while "NaN", "1e", "1 " and an empty text do not.
bool isNumberText(const char *p, qsizetype n)
{
    qsizetype i = 0;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        ++i;
    bool digits = false;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        digits = true;
    if (i < n && p[i] == '.')
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
            digits = true;
    if (digits && i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '-' || p[i] == '+'))
            ++i;
        const qsizetype start = i;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {}
        // An exponent without digits, as in "1e+", is no number.
        if (i == start)
            return false;
    }
    return digits && i == n;
}

void appendQuoted(QByteArray &out, const char *data, qsizetype size)
{
    out.append('\'');
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\'')
            out.append('\'');
        out.append(data[i]);
    }
    out.append('\'');
}

void appendSqlLiteral(QByteArray &out, const RowStore::Cell &cell, ColumnKind kind, Engine engine)
{
    const bool pg = engine == Engine::Postgres;
    switch (cell.kind) {
    case RowStore::Kind::Null:
        out.append("NULL");
        return;
    case RowStore::Kind::Int:
        appendRawText(out, cell, kind, engine);
        return;
    case RowStore::Kind::Real:
        if (std::isfinite(cell.real)) {
            appendRawText(out, cell, kind, engine);
        } else if (pg) {
            // PostgreSQL has no bare literal for NaN or the infinities, so their text goes in
            // quotes with a cast.
            out.append('\'');
            appendRawText(out, cell, kind, engine);
            out.append("'::float8");
        } else {
            // SQLite reads a literal past the double's range as infinity; it keeps no NaN.
            out.append(std::isnan(cell.real) ? "NULL" : cell.real > 0 ? "9e999" : "-9e999");
        }
        return;
    case RowStore::Kind::Blob: {
        QByteArray hex;
        appendHex(hex, cell.data, cell.size);
        if (pg) {
            out.append('\'').append(hex).append("'::bytea");
        } else {
            // The hex text begins with the two characters \x, which belong to PostgreSQL's form;
            // X'..' takes the digits alone.
            out.append("X'").append(hex.constData() + 2, hex.size() - 2).append('\'');
        }
        return;
    }
    case RowStore::Kind::Text:
        break;
    }
    // A number kept as text goes out digit for digit, with no pass through a double that could
    // round it. Text in a number column that is no plain number, such as NaN, falls through to the
    // quoted form.
    if (kind == ColumnKind::Bool || (kind == ColumnKind::Number && isNumberText(cell.data, cell.size))) {
        appendRawText(out, cell, kind, engine);
        return;
    }
    const char *end = cell.data + cell.size;
    // A quoted literal could not carry these bytes: the final conversion to QString would replace
    // invalid UTF-8, and a NUL can end the statement early. Hex digits are plain ASCII and survive
    // both.
    if (!pg && (!isValidUtf8(cell.data, cell.size) || std::find(cell.data, end, '\0') != end)) {
        QByteArray hex;
        appendHex(hex, cell.data, cell.size);
        out.append("CAST(X'").append(hex.constData() + 2, hex.size() - 2).append("' AS TEXT)");
        return;
    }
    appendQuoted(out, cell.data, cell.size);
}

} // namespace

QString copyAsTsv(const FetchedRows &rows, const std::vector<std::uint32_t> &storeRows, const QList<int> &columns,
                  bool withHeaders)
{
    QByteArray out;
    if (withHeaders) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                out.append('\t');
            const QByteArray name = rows.columns.value(columns[i]).name.toUtf8();
            appendDelimitedField(out, name.constData(), name.size(), '\t');
        }
    }
    QByteArray value;
    for (std::size_t r = 0; r < storeRows.size(); ++r) {
        // The break goes before a line, not after it, so the last line has none; the first row
        // needs one only when headers precede it.
        if (withHeaders || r)
            out.append('\n');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                out.append('\t');
            const int column = columns[i];
            value.clear();
            appendRawText(value, rows.store->cell(storeRows[r], column), rows.columns.value(column).kind, rows.engine);
            appendDelimitedField(out, value.constData(), value.size(), '\t');
        }
    }
    return QString::fromUtf8(out);
}

QString copyAsInserts(const FetchedRows &rows, const std::vector<std::uint32_t> &storeRows, const QList<int> &columns,
                      const QString &table)
{
    QString names;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            names += QStringLiteral(", ");
        names += quoteIdentifier(rows.columns.value(columns[i]).name);
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the table name stays
    // as it is. The table goes in as given, without quoting, so the caller passes it ready for
    // SQL.
    const QByteArray head = QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(table, names).toUtf8();
    QByteArray out;
    for (std::size_t r = 0; r < storeRows.size(); ++r) {
        if (r)
            out.append('\n');
        out.append(head);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                out.append(", ");
            const int column = columns[i];
            appendSqlLiteral(out, rows.store->cell(storeRows[r], column), rows.columns.value(column).kind, rows.engine);
        }
        out.append(");");
    }
    return QString::fromUtf8(out);
}

// Works in two steps: split the statement into tokens at bracket depth zero, then read the name
// after the only FROM and look through the rest for signs of another table. Any doubt gives the
// fallback.
QString insertTableName(const QString &sql)
{
    const QString fallback = QStringLiteral("result");
    // The statement's words and punctuation outside brackets, comments and strings.
    struct Token {
        QString text; // lowercase for words; the name as written for identifiers
        bool word = false;
        qsizetype start = 0, end = 0;
    };
    QList<Token> tokens;
    int depth = 0;
    for (qsizetype i = 0, n = sql.size(); i < n;) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            // A comment that is never closed runs to the end of the text.
            i = close < 0 ? n : close + 2;
        } else if (c == u'(' || c == u')') {
            depth += c == u'(' ? 1 : -1;
            // Only the outermost pair leaves tokens: for "f(g(x))" the depth reaches 1 at the
            // first bracket and returns to 0 at the last. The "(" of "FROM (SELECT ..." thus
            // stands where a name is expected and leads to the fallback.
            if (depth == (c == u'(' ? 1 : 0))
                tokens.append({c, false, i, i + 1});
            ++i;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n && sql.at(j) != close)
                ++j;
            // Quoted names count as words, string literals do not. The token keeps its quotes, so
            // a column named "from" is not taken for the keyword.
            if (depth == 0)
                tokens.append({sql.mid(i, j + 1 - i), c != u'\'', i, j + 1});
            i = j + 1;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_' || sql.at(j) == u'$'))
                ++j;
            if (depth == 0)
                tokens.append({sql.mid(i, j - i), true, i, j});
            i = j;
        } else {
            if (depth == 0)
                tokens.append({c, false, i, i + 1});
            ++i;
        }
    }
    // Keywords match in any case, and an index past the last token is simply no match, so callers
    // need not check the range first.
    const auto is = [&](qsizetype k, const char *word) {
        return k < tokens.size() && tokens[k].text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    if (!is(0, "select"))
        return fallback;
    qsizetype from = -1;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        if (is(k, "from")) {
            if (from >= 0)
                return fallback; // a second FROM: UNION and the like
            from = k;
        }
    }
    if (from < 0 || from + 1 >= tokens.size() || !tokens[from + 1].word)
        return fallback;
    // The name: words joined by dots, as written.
    qsizetype k = from + 1;
    const qsizetype nameStart = tokens[k].start;
    qsizetype nameEnd = tokens[k].end;
    // For sales.orders the tokens are "sales", "." and "orders", so each further part moves k on
    // by two.
    while (k + 2 < tokens.size() && tokens[k + 1].text == QLatin1String(".") && tokens[k + 2].word) {
        k += 2;
        nameEnd = tokens[k].end;
    }
    ++k;
    if (is(k, "as"))
        ++k;
    const auto isAny = [&](qsizetype at, std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&](const char *w) { return is(at, w); });
    };
    // Words after which more tables follow.
    const std::initializer_list<const char *> joins = {"join",  "natural", "cross", "inner",     "left",
                                                       "right", "full",    "union", "intersect", "except"};
    const std::initializer_list<const char *> clauses = {"where",  "group",  "having", "order", "limit",
                                                         "offset", "window", "fetch",  "for"};
    // The word lists matter here: in "FROM a JOIN b", taking JOIN for an alias would step over it
    // and hide the second table.
    if (k < tokens.size() && tokens[k].word && !isAny(k, clauses) && !isAny(k, joins))
        ++k; // an alias
    for (; k < tokens.size(); ++k) {
        if (tokens[k].text == QLatin1String(",") || isAny(k, joins))
            return fallback;
        // A closing semicolon is fine, but tokens after one mean a second statement.
        if (tokens[k].text == QLatin1String(";") && k + 1 < tokens.size())
            return fallback;
    }
    // Cut from the original text, so the quotes and case of the name stay as typed.
    return sql.mid(nameStart, nameEnd - nameStart);
}

} // namespace talvane
