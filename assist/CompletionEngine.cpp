/*
 * Turns a schema list and a caret position into completion candidates. setSchema starts an Index
 * on a pool thread; index() waits for it when a lookup first needs it and keeps it until the next
 * setSchema. complete reads the tokens before the caret to find the typed prefix and any
 * qualifier, then picks fields, tables and keywords by that prefix. The const lookups swap
 * m_pending for m_index without a lock of the engine's own, so one engine is to be used from one
 * thread at a time.
 */
#include "assist/CompletionEngine.h"
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include "assist/SqlTokenizer.h"

namespace talvane {

namespace {

// Keywords count as names, so a part of a dotted name that is spelled like a keyword is still
// read.
bool isName(const Token &t)
{
    return t.kind == TokenKind::Word || t.kind == TokenKind::Keyword || t.kind == TokenKind::QuotedIdentifier;
}

// The length test keeps a longer operator that merely starts with c from matching.
bool isPunct(QStringView text, const Token &t, QChar c)
{
    return t.kind == TokenKind::Punctuation && t.end == t.begin + 1 && text.at(t.begin) == c;
}

bool isKeyword(QStringView text, const Token &t, QStringView word)
{
    return t.kind == TokenKind::Keyword && text.mid(t.begin, t.end - t.begin).compare(word, Qt::CaseInsensitive) == 0;
}

// A name as the engines read it: "a""b" is a"b.
QString nameText(QStringView text, const Token &t)
{
    const QStringView s = text.mid(t.begin, t.end - t.begin);
    // An unquoted name, or a token whose last character differs from its first, is returned as it
    // stands. The size test keeps a lone quote from serving as both its own opening and closing
    // one.
    if (t.kind != TokenKind::QuotedIdentifier || s.size() < 2 || s.back() != s.front())
        return s.toString();
    const QChar quote = s.front();
    QString name = s.mid(1, s.size() - 2).toString();
    name.replace(QString(2, quote), QString(quote));
    return name;
}

std::vector<Token> codeTokens(QStringView text)
{
    std::vector<Token> tokens;
    SqlTokenizer tokenizer(text);
    Token t;
    while (tokenizer.next(t)) {
        // With comments gone, a comment between FROM and a table name does not get in the way of
        // tableReferences.
        if (t.kind == TokenKind::Comment)
            continue;
        // A doubled quote inside a quoted name ends one token and starts the next: "a""b" is one name.
        if (t.kind == TokenKind::QuotedIdentifier && !tokens.empty() && tokens.back().kind == t.kind
            && tokens.back().end == t.begin && text.at(tokens.back().begin) == text.at(t.begin)) {
            // The two tokens touch, so moving the end is enough: "a""b" becomes one token of six
            // characters, which nameText then unescapes.
            tokens.back().end = t.end;
            continue;
        }
        tokens.push_back(t);
    }
    return tokens;
}

// A dotted name starting at tokens[i] (a.b."c") and ending before tokens[limit]; i moves past it.
QString dottedName(QStringView text, const std::vector<Token> &tokens, std::size_t &i, std::size_t limit)
{
    QString name = nameText(text, tokens[i]);
    ++i;
    // The parts must touch: "a.b" is read whole, while "a . b" gives only a. A dot with no name
    // after it is left unread, with i still on it.
    while (i + 1 < limit && isPunct(text, tokens[i], u'.') && tokens[i].begin == tokens[i - 1].end
           && isName(tokens[i + 1]) && tokens[i + 1].begin == tokens[i].end) {
        name += u'.' + nameText(text, tokens[i + 1]);
        i += 2;
    }
    return name;
}

// One upper-case letter anywhere keeps the keyword as listed: "Sel" gives SELECT, "sel" gives
// select. An empty prefix has none, so a forced completion with nothing typed offers keywords in
// lower case.
QString foldedKeywordCase(const QString &keyword, QStringView prefix)
{
    // A prefix typed in lower case gets the keyword in lower case.
    for (QChar c : prefix) {
        if (c.isUpper())
            return keyword;
    }
    return keyword.toLower();
}

} // namespace

CompletionEngine::Index::Index(const QList<TableSchema> &schema)
{
    tables.reserve(std::size_t(schema.size()));
    entries.reserve(std::size_t(schema.size()));
    for (const TableSchema &table : schema) {
        const int i = int(tables.size());
        Table t{table.name, table.fields, {}};
        t.foldedFields.reserve(table.fields.size());
        for (const QString &field : table.fields)
            t.foldedFields.append(field.toCaseFolded());
        tables.push_back(std::move(t));
        const QString foldedName = table.name.toCaseFolded();
        entries.push_back({foldedName, i});
        exact.insert(table.name, i); // a later duplicate wins nothing: see findTable
        // Of two names that differ only in case, the first listed keeps the folded key.
        if (!folded.contains(foldedName))
            folded.insert(foldedName, i);
        // Tables outside the search path are named schema.table: found by either part.
        const qsizetype dot = table.name.lastIndexOf(u'.');
        // Text is needed on both sides of the last dot. Table Sales.Orders gets the keys
        // "sales.orders" and "orders", both leading to the same table, and is listed under
        // "sales"; a.b.c splits into a.b and c.
        if (dot > 0 && dot + 1 < table.name.size()) {
            entries.push_back({foldedName.mid(dot + 1), i});
            schemas[foldedName.left(dot)].append(i);
        }
    }
    // addTables searches this list by halves, so it must be sorted by key. The stable sort leaves
    // equal keys in the catalogue's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry &a, const IndexEntry &b) { return a.key < b.key; });
    for (QList<int> &list : schemas) {
        std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
            return tables[a].name.toCaseFolded() < tables[b].name.toCaseFolded();
        });
    }
}

// Shared by the engine and the pool task, each with its own reference, so a build that is no
// longer wanted still has somewhere to put its result.
struct CompletionEngine::Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::shared_ptr<const Index> index;
};

void CompletionEngine::setSchema(const QList<TableSchema> &tables)
{
    m_hasSchema = !tables.isEmpty();
    // An earlier build may still be running; letting go of its Pending means that its result is
    // never read.
    m_pending.reset();
    if (!m_hasSchema) {
        m_index = std::make_shared<const Index>(tables);
        return;
    }
    // Twenty thousand tables take the window's thread tens of milliseconds to fold and sort;
    // meanwhile the tree they came with is shown.
    m_index.reset();
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    QThreadPool::globalInstance()->start([pending, tables] {
        // The slow part runs before the lock is taken; the mutex guards only the hand-over.
        auto index = std::make_shared<const Index>(tables);
        const std::lock_guard<std::mutex> lock(pending->mutex);
        pending->index = std::move(index);
        pending->done.notify_all();
    });
}

const CompletionEngine::Index &CompletionEngine::index() const
{
    if (m_pending) {
        std::unique_lock<std::mutex> lock(m_pending->mutex);
        // The predicate also covers a build that finished before the wait began, whose
        // notification has already passed.
        m_pending->done.wait(lock, [this] { return m_pending->index != nullptr; });
        m_index = std::move(m_pending->index);
        // Unlocked before the reset, which may destroy the mutex.
        lock.unlock();
        m_pending.reset();
    }
    // No schema has been set yet: lookups get an empty index and find nothing. The reference
    // returned holds until the next setSchema.
    if (!m_index)
        m_index = std::make_shared<const Index>(QList<TableSchema>{});
    return *m_index;
}

int CompletionEngine::findTable(const QString &name) const
{
    const Index &ix = index();
    // The exact spelling goes first, so tables that differ only in case can each be reached. The
    // folded lookup comes second and gives -1 for an unknown name.
    const auto exact = ix.exact.constFind(name);
    if (exact != ix.exact.cend())
        return *exact;
    return ix.folded.value(name.toCaseFolded(), -1);
}

void CompletionEngine::addFields(QList<CompletionItem> &items, int table, const QString &foldedPrefix) const
{
    const Table &t = index().tables[std::size_t(table)];
    for (qsizetype f = 0; f < t.fields.size(); ++f) {
        if (t.foldedFields.at(f).startsWith(foldedPrefix))
            items.append({t.fields.at(f), CompletionItem::Kind::Field, t.name});
    }
}

void CompletionEngine::addTables(QList<CompletionItem> &items, const QString &foldedPrefix) const
{
    const Index &ix = index();
    // Matching keys form one run in the sorted list, starting at the lower bound. An empty prefix
    // starts at the first entry and takes them all.
    auto it = std::lower_bound(ix.entries.begin(), ix.entries.end(), foldedPrefix,
                               [](const IndexEntry &e, const QString &key) { return e.key < key; });
    // A table has two keys only when its name has a schema part: for the prefix "s", sales.stock
    // is met as "sales.stock" and as "stock". Without such names no table can come up twice, and
    // the set is not needed.
    const bool qualified = !ix.schemas.isEmpty();
    QSet<int> seen;
    for (; it != ix.entries.end() && it->key.startsWith(foldedPrefix); ++it) {
        if (qualified) {
            if (seen.contains(it->table))
                continue;
            seen.insert(it->table);
        }
        items.append({ix.tables[std::size_t(it->table)].name, CompletionItem::Kind::Table, {}});
    }
}

QList<CompletionEngine::TableReference> CompletionEngine::tableReferences(QStringView text)
{
    QList<TableReference> refs;
    const std::vector<Token> tokens = codeTokens(text);
    // True while the next name is to be read as a table. "FROM a.b x, c" gives a.b with alias x,
    // then, as the comma keeps the flag set, c with no alias.
    bool expectTable = false;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token &t = tokens[i];
        if (isKeyword(text, t, u"FROM") || isKeyword(text, t, u"JOIN") || isKeyword(text, t, u"UPDATE")
            || isKeyword(text, t, u"INTO") || isKeyword(text, t, u"USING")) {
            expectTable = true;
            ++i;
            continue;
        }
        if (!expectTable) {
            ++i;
            continue;
        }
        // These words may stand before the table, so they are passed over with the flag still set.
        if (isKeyword(text, t, u"ONLY") || isKeyword(text, t, u"LATERAL")) {
            ++i;
            continue;
        }
        // An opening parenthesis ends the wait, so a subquery is not taken for a table; a FROM
        // inside it starts a new one.
        if (!isName(t)) {
            expectTable = false;
            ++i;
            continue;
        }
        TableReference ref;
        ref.name = dottedName(text, tokens, i, tokens.size());
        if (i < tokens.size() && isKeyword(text, tokens[i], u"AS"))
            ++i;
        // Keywords are left out here, so the WHERE of "FROM t WHERE" is not taken as an alias.
        if (i < tokens.size() && (tokens[i].kind == TokenKind::Word || tokens[i].kind == TokenKind::QuotedIdentifier)) {
            ref.alias = nameText(text, tokens[i]);
            ++i;
        }
        refs.append(ref);
        expectTable = i < tokens.size() && isPunct(text, tokens[i], u',');
        if (expectTable)
            ++i;
    }
    return refs;
}

Completion CompletionEngine::complete(QStringView text, qsizetype caret, bool force) const
{
    Completion result;
    caret = qBound(qsizetype(0), caret, text.size());
    result.begin = result.end = caret;

    // What the caret stands in, from the text before it.
    const QStringView left = text.left(caret);
    // Comments are kept here, unlike in codeTokens, because one that ends at the caret has to stop
    // the completion below.
    std::vector<Token> before;
    {
        SqlTokenizer tokenizer(left);
        Token t;
        while (tokenizer.next(t))
            before.push_back(t);
        if (tokenizer.state().mode != LexState::Mode::Code)
            return result; // inside quotes, a comment or a parameter name
    }
    qsizetype begin = caret;
    std::size_t k = before.size(); // tokens before the typed name
    // A word that touches the caret is the typed part: begin moves to its start and k leaves it
    // out. After a blank the prefix stays empty.
    if (!before.empty() && before.back().end == caret) {
        const Token &last = before.back();
        switch (last.kind) {
        case TokenKind::Word:
        case TokenKind::Keyword:
            begin = last.begin;
            --k;
            break;
        case TokenKind::Punctuation:
            if (text.at(last.begin) != u'.')
                break;
            [[fallthrough]];
        case TokenKind::Semicolon:
            break;
        default:
            // A number, a parameter, a line comment running up to the caret, a closing quote.
            return result;
        }
    }
    // The name may run on past the caret: with the caret after "cus" in customer, the prefix is
    // "cus", but a choice replaces the whole word.
    qsizetype end = caret;
    while (end < text.size() && isNameChar(text.at(end)))
        ++end;
    result.begin = begin;
    result.end = end;
    result.prefix = text.mid(begin, caret - begin).toString();
    const QString folded = result.prefix.toCaseFolded();

    // "name." right before the typed part.
    if (k >= 2 && isPunct(text, before[k - 1], u'.') && before[k - 1].end == begin && isName(before[k - 2])
        && before[k - 2].end == before[k - 1].begin) {
        // Walks back over "name." pairs: for "a.b." it goes from b to a, so that dottedName reads
        // a.b. The limit k - 1 keeps the dot before the typed part out of the qualifier.
        std::size_t first = k - 2;
        while (first >= 2 && isPunct(text, before[first - 1], u'.') && before[first - 1].end == before[first].begin
               && isName(before[first - 2]) && before[first - 2].end == before[first - 1].begin)
            first -= 2;
        std::size_t i = first;
        const QString qualifier = dottedName(text, before, i, k - 1);
        result.afterDot = true;
        const QString foldedQualifier = qualifier.toCaseFolded();
        int table = -1;
        // The whole text is searched, so in "SELECT o. FROM orders o" the alias is found although
        // it comes after the caret. An alias goes before a table of the same name; if its table is
        // unknown, the qualifier is tried as a table.
        for (const TableReference &ref : tableReferences(text)) {
            if (!ref.alias.isEmpty() && ref.alias.toCaseFolded() == foldedQualifier) {
                table = findTable(ref.name);
                break;
            }
        }
        if (table < 0)
            table = findTable(qualifier);
        if (table >= 0) {
            addFields(result.items, table, folded);
        } else if (const auto schema = index().schemas.constFind(foldedQualifier); schema != index().schemas.cend()) {
            for (int t : *schema) {
                const QString &name = index().tables[std::size_t(t)].name;
                // Drops the schema and its dot: with the qualifier Sales, sales.orders is cut at 5
                // + 1 and gives orders.
                const QString bare = name.mid(qualifier.size() + 1);
                if (bare.toCaseFolded().startsWith(folded))
                    result.items.append({bare, CompletionItem::Kind::Table, {}});
            }
        }
        // Returned even when empty, so keywords are not offered after a dot.
        return result;
    }

    // The size test also keeps at(0) from being asked of an empty prefix.
    if (!force && (result.prefix.size() < MinimumPrefix || result.prefix.at(0).isDigit()))
        return result;

    // Fields of the tables the statement names, each name once.
    QSet<int> named;
    QList<CompletionItem> fields;
    for (const TableReference &ref : tableReferences(text)) {
        const int table = findTable(ref.name);
        if (table >= 0 && !named.contains(table)) {
            named.insert(table);
            addFields(fields, table, folded);
        }
    }
    // A field name that several tables share is kept for the first of them, which is then the
    // table the item carries.
    QSet<QString> seen;
    for (const CompletionItem &item : std::as_const(fields)) {
        if (!seen.contains(item.text)) {
            seen.insert(item.text);
            result.items.append(item);
        }
    }
    addTables(result.items, folded);

    const QString upper = result.prefix.toUpper();
    const QStringList &keywords = sqlKeywords();
    // The binary search needs sqlKeywords() sorted and in upper case, which is why the prefix is
    // raised first.
    auto it = std::lower_bound(keywords.begin(), keywords.end(), upper);
    for (; it != keywords.end() && it->startsWith(upper); ++it)
        result.items.append({foldedKeywordCase(*it, result.prefix), CompletionItem::Kind::Keyword, {}});
    return result;
}

} // namespace talvane
