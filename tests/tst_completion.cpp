// Completion candidates from a schema already read, at a caret in SQL text.
#include <QTest>
#include "assist/CompletionEngine.h"

using namespace talvane;

namespace {

using Kind = CompletionItem::Kind;

// The names are chosen for the rows below: "id" stands in two tables to show merging, "Mixed" and
// "Alpha" show matching across case, and the two "sales." names show schema prefixes. Expected
// lists follow the field order given here, so adding or reordering fields can change them.
QList<TableSchema> shopSchema()
{
    return {
        {QStringLiteral("customers"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email")}},
        {QStringLiteral("orders"), {QStringLiteral("id"), QStringLiteral("customer_id"), QStringLiteral("total")}},
        {QStringLiteral("Mixed"), {QStringLiteral("Alpha"), QStringLiteral("beta")}},
        {QStringLiteral("sales.invoices"), {QStringLiteral("inv_id"), QStringLiteral("amount")}},
        {QStringLiteral("sales.notes"), {QStringLiteral("body")}},
    };
}

// "|" marks the caret.
Completion completeAt(const CompletionEngine &engine, QString text, bool force = false)
{
    // The bar's index is also the caret once the bar is gone: in "select c.| from" it is 9, which
    // then lies just after the dot. The text must hold a bar; only the first is taken out, and a
    // later one stays in the SQL.
    const qsizetype caret = text.indexOf(u'|');
    text.remove(caret, 1);
    return engine.complete(text, caret, force);
}

// Keeps the engine's order, so comparing the result with a list checks the ranking as well as the
// members.
QStringList texts(const Completion &c)
{
    QStringList out;
    for (const CompletionItem &item : c.items)
        out.append(item.text);
    return out;
}

} // namespace

// QTest runs the private slots. One ending in _data fills a table, and the slot of the same name
// without that ending runs once for each row.
class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void candidates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("afterDot");

        // After "name.": the fields of that table in column order, the name an alias or a table.
        QTest::newRow("alias given after the caret")
            << "select c.| from customers c" << QStringList{"id", "name", "email"} << true;
        QTest::newRow("alias narrows by prefix") << "select c.E| from customers c" << QStringList{"email"} << true;
        QTest::newRow("alias of a join") << "select * from customers c join orders o on o.| = c.id"
                                         << QStringList{"id", "customer_id", "total"} << true;
        QTest::newRow("alias with AS, any case") << "select X.n| from CUSTOMERS as x" << QStringList{"name"} << true;
        QTest::newRow("alias in a comma list")
            << "select b.| from customers a, orders b" << QStringList{"id", "customer_id", "total"} << true;
        QTest::newRow("table name itself")
            << "select customers.| from customers" << QStringList{"id", "name", "email"} << true;
        // There is no from clause here, so the name before the dot must be found in the schema
        // itself and not among the tables of the statement. The item keeps the schema's spelling,
        // "Alpha", though "al" was typed.
        QTest::newRow("table name in another case") << "select MIXED.al|" << QStringList{"Alpha"} << true;
        QTest::newRow("quoted table and alias")
            << "select m.| from \"Mixed\" \"m\"" << QStringList{"Alpha", "beta"} << true;
        QTest::newRow("schema-qualified table with an alias")
            << "select s.| from sales.invoices s" << QStringList{"inv_id", "amount"} << true;
        // Only the last dot parts the name from the prefix: "sales.invoices" is the table and "a"
        // narrows its fields to "amount".
        QTest::newRow("schema-qualified table by name") << "select sales.invoices.a|" << QStringList{"amount"} << true;
        // The schema is already typed, so the items leave it out. Without the dot the full
        // "sales.invoices" is offered, as a later row shows.
        QTest::newRow("tables of a schema") << "select * from sales.|" << QStringList{"invoices", "notes"} << true;
        // Both readings of "orders" are possible; the fields expected are those of customers, so
        // the alias must be tried before the table name.
        QTest::newRow("alias shadows a table of that name")
            << "select orders.| from customers orders" << QStringList{"id", "name", "email"} << true;
        QTest::newRow("unknown name") << "select z.| from customers c" << QStringList{} << true;
        // Elsewhere, after two characters: fields of the tables named, tables, keywords.
        QTest::newRow("fields, tables and keywords")
            << "select na| from customers" << QStringList{"name", "natural"} << false;
        QTest::newRow("tables and keywords")
            << "select * from cu|" << QStringList{"customers", "current_date", "current_time", "current_timestamp"}
            << false;
        // Keywords take the case of what was typed, while table and field names keep the schema's
        // spelling.
        QTest::newRow("upper-case prefix, upper-case keywords") << "SEL|" << QStringList{"SELECT"} << false;
        // Both customers and orders have "id", and the two are merged into one item.
        QTest::newRow("same field in two tables once")
            << "select id| from customers c join orders o" << QStringList{"id"} << false;
        QTest::newRow("table outside the search path by its own name")
            << "select * from inv|" << QStringList{"sales.invoices"} << false;
        // "name" would match, so the empty list comes from the two-character minimum. That minimum
        // does not hold after a dot, where "c.E" is enough.
        QTest::newRow("one character is not enough") << "select n| from customers" << QStringList{} << false;
        // In this row and the four after it the prefix is "cu", which yields customers and three
        // keywords in plain SQL. The empty lists therefore come from where the caret stands, not
        // from a lack of matches.
        QTest::newRow("inside a string") << "select 'cu|" << QStringList{} << false;
        QTest::newRow("inside a closed string") << "select 'cu|x' from customers" << QStringList{} << false;
        QTest::newRow("inside a comment") << "select 1 -- cu|" << QStringList{} << false;
        QTest::newRow("inside a block comment") << "select /* cu| */ 1" << QStringList{} << false;
        QTest::newRow("a parameter") << "select * from customers where id = :cu|" << QStringList{} << false;
        QTest::newRow("a number") << "select 12|" << QStringList{} << false;
        QTest::newRow("after a blank") << "select |" << QStringList{} << false;
    }

    void candidates()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, afterDot);
        CompletionEngine engine;
        engine.setSchema(shopSchema());
        const Completion c = completeAt(engine, text);
        QCOMPARE(texts(c), expected);
        // Rows that expect nothing leave the flag unchecked, so the value they give for afterDot
        // has no effect.
        if (!expected.isEmpty())
            QCOMPARE(c.afterDot, afterDot);
    }

    void kindsAndReplacedRange()
    {
        CompletionEngine engine;
        engine.setSchema(shopSchema());
        // The whole name around the caret is replaced, not only its start.
        const QString text = QStringLiteral("select c.na from customers c where cust");
        // The caret lands at 10, between "n" and "a". The prefix stops at the caret, but the range
        // to replace runs from 9 to 11 and takes in the whole "na".
        Completion c = engine.complete(text, text.indexOf(u"na") + 1);
        QCOMPARE(c.prefix, QStringLiteral("n"));
        QCOMPARE(text.mid(c.begin, c.end - c.begin), QStringLiteral("na"));
        QCOMPARE(c.items, (QList<CompletionItem>{{QStringLiteral("name"), Kind::Field, QStringLiteral("customers")}}));

        c = engine.complete(text, text.size());
        QCOMPARE(text.mid(c.begin, c.end - c.begin), QStringLiteral("cust"));
        // The orders field "customer_id" also starts with "cust", but orders is not named in this
        // statement, so only the table is offered. A table item has an empty third member, where a
        // field item holds its table's name.
        QCOMPARE(c.items, (QList<CompletionItem>{{QStringLiteral("customers"), Kind::Table, {}}}));

        // Forced: any prefix, even none.
        c = completeAt(engine, QStringLiteral("select | from orders"), true);
        // The three fields of orders and the five tables make eight, so more than ten items means
        // that keywords are in the list too.
        QVERIFY(c.items.size() > 10);
        QCOMPARE(c.items.first(), (CompletionItem{QStringLiteral("id"), Kind::Field, QStringLiteral("orders")}));
        // Fields come first, then tables, then keywords: orders fills places 0 to 2, and place 3
        // is the first table.
        QCOMPARE(c.items.at(3).kind, Kind::Table);
        QCOMPARE(c.items.last().kind, Kind::Keyword);
    }

    // The schema is indexed away from the caller: a lookup right after a change answers from the
    // schema last given, never from one it replaced, and an emptied schema offers no names.
    void lookupFollowsTheLastSchema()
    {
        CompletionEngine engine;
        engine.setSchema(shopSchema());
        // Follows the first call with nothing in between, so an index of the shop schema may still
        // be under way. "cus" would match customers there, and a stale answer would show.
        engine.setSchema({{QStringLiteral("custard"), {QStringLiteral("flavour")}}});
        QVERIFY(engine.hasSchema());
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from cus|"))), QStringList{"custard"});
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select custard.| from custard"))), QStringList{"flavour"});

        engine.setSchema(shopSchema());
        // The same replacement with an empty schema. No keyword is expected for "cus" either, so
        // the list must be empty.
        engine.setSchema({});
        QVERIFY(!engine.hasSchema());
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from cus|"))), QStringList{});
        engine.setSchema(shopSchema());
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from sales.|"))),
                 (QStringList{"invoices", "notes"}));
    }

    // Typing a name on a 400-table schema narrows to the tables it starts.
    void narrowsAsOneTypes()
    {
        QList<TableSchema> tables;
        for (int i = 1; i <= 400; ++i)
            tables.append({QStringLiteral("t_%1").arg(i), {QStringLiteral("id"), QStringLiteral("v%1").arg(i)}});
        CompletionEngine engine;
        engine.setSchema(tables);
        // All 400 tables are expected back, so the result must not be capped at a shorter length.
        QCOMPARE(completeAt(engine, QStringLiteral("select * from t_|")).items.size(), 400);
        // These are t_3 itself, the ten from t_30 to t_39 and the hundred from t_300 to t_399: 1 +
        // 10 + 100 = 111.
        QCOMPARE(completeAt(engine, QStringLiteral("select * from t_3|")).items.size(), 111);
        // The exact name comes first, then the ten longer ones that start with it.
        QStringList expected{QStringLiteral("t_39")};
        for (int i = 390; i <= 399; ++i)
            expected.append(QStringLiteral("t_%1").arg(i));
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from t_39|"))), expected);
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from T_399|"))),
                 QStringList{QStringLiteral("t_399")});
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from t_3999|"))), QStringList{});

        // A new schema replaces the old index.
        engine.setSchema(shopSchema());
        QCOMPARE(texts(completeAt(engine, QStringLiteral("select * from t_3|"))), QStringList{});
        QVERIFY(engine.hasSchema());
        engine.setSchema({});
        QVERIFY(!engine.hasSchema());
        // Keywords do not depend on the schema and are still offered after it has been emptied.
        QCOMPARE(texts(completeAt(engine, QStringLiteral("sel|"))), QStringList{QStringLiteral("select")});
    }

    void tableReferences_data()
    {
        using Refs = QList<CompletionEngine::TableReference>;
        QTest::addColumn<QString>("text");
        QTest::addColumn<Refs>("expected");
        // "left" and "on" must end a reference and not be read as aliases, so c has an empty one.
        // "d.e" stays one name with its schema, and the list in "using (id)" adds no table.
        QTest::newRow("from list and joins")
            << "select * from a x, b as y left join c on c.id = x.id join d.e f using (id) where 1"
            << Refs{{"a", "x"}, {"b", "y"}, {"c", ""}, {"d.e", "f"}};
        // References are gathered across all three statements. "only" is skipped before v, and
        // "set" is not taken as the alias of t.
        QTest::newRow("update, insert, delete")
            << "update t set a = 1; insert into u (a) values (1); delete from only v w"
            << Refs{{"t", ""}, {"u", ""}, {"v", "w"}};
        QTest::newRow("subquery has no name, its tables have")
            << "select * from (select * from inner_t i) sub" << Refs{{"inner_t", "i"}};
        QTest::newRow("keywords are no aliases") << "select * from t where x" << Refs{{"t", ""}};
        // Without the C++ escapes the name is "My ""T""". The outer quotes go and each doubled
        // quote becomes one, which leaves My "T".
        QTest::newRow("quoted names") << "select * from \"My \"\"T\"\"\" \"m\"" << Refs{{"My \"T\"", "m"}};
        // The line comment ends at the newline, so z on the next line is still the alias of t.
        QTest::newRow("comments between") << "select * from /* x */ t -- y\n z" << Refs{{"t", "z"}};
    }

    void tableReferences()
    {
        using Refs = QList<CompletionEngine::TableReference>;
        QFETCH(QString, text);
        QFETCH(Refs, expected);
        QCOMPARE(CompletionEngine::tableReferences(text), expected);
    }
};

Q_DECLARE_METATYPE(QList<talvane::CompletionEngine::TableReference>)

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
