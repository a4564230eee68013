// The catalogue an alias's schema browser, completion and join builder share: what one read gives
// on SQLite and PostgreSQL, the statements that recreate a table, the tree over it and its filter.
#include <QAbstractItemModelTester>
#include <QTest>
#include "assist/SchemaChange.h"
#include "assist/SchemaDdl.h"
#include "assist/SchemaTreeModel.h"
#include "assist/StatementSplitter.h"
#include "client/CatalogueReader.h"
#include "client/SchemaCatalogue.h"
#include "client/SqlName.h"
#include "support/TestEnv.h"

using talvane::Catalogue;
using talvane::CatalogueColumn;
using talvane::CatalogueForeignKey;
using talvane::CatalogueIndex;
using talvane::CatalogueReader;
using talvane::CatalogueRelation;
using talvane::CatalogueSchemaEntry;
using talvane::changesSchema;
using talvane::PgDefinitions;
using talvane::quoteIdentifier;
using talvane::schemaDdl;
using talvane::SchemaTreeModel;
using talvane::splitStatements;
using talvane::StatementRange;
using talvane::TableSchema;
using testenv::Engine;
using testenv::TestServer;

namespace {

// A table of each kind with a primary key, a default, a check, a unique column, a foreign key and
// an index of two columns.
const QStringList Fixture{"CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                          "credit NUMERIC DEFAULT 0 CHECK (credit >= 0), \"Note \"\"x\"\"\" TEXT)",
                          "CREATE TABLE orders (id INTEGER NOT NULL, line INTEGER NOT NULL, "
                          "customer_id INTEGER REFERENCES customers (id), placed DATE, PRIMARY KEY (id, line))",
                          "CREATE INDEX orders_placed ON orders (placed, customer_id)",
                          "CREATE VIEW big_customers AS SELECT id, email FROM customers WHERE credit > 100"};

// The fixtures create their objects without naming a schema, so this is where each engine puts
// them and where the tests look for them.
QString mainSchema(Engine engine) { return engine == Engine::Sqlite ? "main" : "public"; }

// Gives an empty relation for a name the catalogue lacks, so a missing table shows up as a failed
// comparison of its kind or columns and not as a null dereference. A found relation belongs to the
// catalogue, so the caller keeps that alive while it uses the reference.
const CatalogueRelation &relation(const Catalogue &catalogue, const QString &schema, const QString &name)
{
    static const CatalogueRelation none;
    const CatalogueRelation *r = catalogue.find(schema, name);
    return r ? *r : none;
}

// Keeps the catalogue's order, so comparing the result checks the order of the columns as well as
// their names.
QStringList columnNames(const CatalogueRelation &r)
{
    QStringList names;
    for (const CatalogueColumn &c : r.columns)
        names << c.name;
    return names;
}

// What a recreated schema must give back: every relation of the main schema with its columns,
// keys and indexes, in a text that compares whole.
QString summary(const Catalogue &catalogue, const QString &schema)
{
    // Lines follow the catalogue's own order, so two summaries are equal only if relations,
    // columns, indexes and keys also come in the same order. The oid, the row estimate and an
    // index's SQL text are left out, because they may differ between two databases with the same
    // schema.
    QStringList lines;
    for (const CatalogueRelation &r : catalogue.relations) {
        // On PostgreSQL the catalogue also holds the system schemas, which would swamp the
        // comparison.
        if (r.schema != schema)
            continue;
        lines << QString("%1 kind=%2").arg(r.name).arg(int(r.kind));
        // The type is lowered because SQLite gives it back as the statement spelled it, while
        // PostgreSQL has its own lower-case names. A column without a default prints "-", so "x
        // INTEGER NOT NULL DEFAULT 7" becomes "column x integer notnull=1 default=7 pk=0".
        for (const CatalogueColumn &c : r.columns)
            lines << QString("  column %1 %2 notnull=%3 default=%4 pk=%5")
                         .arg(c.name, c.type.toLower())
                         .arg(c.notNull)
                         .arg(c.hasDefault ? c.defaultValue : "-")
                         .arg(c.primaryKey);
        for (const CatalogueIndex &i : r.indexes)
            lines << QString("  index %1 (%2) unique=%3 primary=%4")
                         .arg(i.name, i.columns.join(','))
                         .arg(i.unique)
                         .arg(i.primary);
        // Foreign keys are told apart by their columns and target alone; no constraint name goes
        // into the text.
        for (const CatalogueForeignKey &k : r.foreignKeys)
            lines << QString("  key (%1) -> %2(%3)").arg(k.columns.join(','), k.targetTable, k.targetColumns.join(','));
    }
    return lines.join('\n');
}

// Cuts a script into the single statements that createAlias takes. Each is trimmed to its code,
// and a range without any code is dropped so that no empty statement is run. The engine is the
// application's own enum, not the one of the test support, so callers translate it.
QStringList statementsOf(const QString &text, talvane::Engine engine)
{
    QStringList statements;
    for (const StatementRange &range : splitStatements(text, engine))
        if (range.hasCode())
            statements << text.mid(range.codeBegin, range.codeEnd - range.codeBegin);
    return statements;
}

// The tree as a person reads it: one line per relation, "schema/relation: child, child", where
// the children are what the relation node shows (columns, then the folders).
QStringList shownTree(const SchemaTreeModel &model)
{
    // Reads three levels: schemas at the top, relations below them, then the direct children of a
    // relation. What is inside a folder is not read, only the folder's title, as in "main/orders:
    // id, line, customer_id, placed, Indexes, Foreign keys". A schema with no relation shown adds
    // no line.
    QStringList lines;
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex schema = model.index(s, 0);
        for (int r = 0; r < model.rowCount(schema); ++r) {
            const QModelIndex relation = model.index(r, 0, schema);
            QStringList children;
            for (int c = 0; c < model.rowCount(relation); ++c)
                children << model.index(c, 0, relation).data().toString();
            lines << schema.data().toString() + "/" + relation.data().toString() + ": " + children.join(", ");
        }
    }
    return lines;
}

} // namespace

// Tests that need a database make their own TestServer and alias, so none relies on what an
// earlier one left. A slot whose name ends in _data fills the table of cases, and Qt Test then
// runs the slot of the same name once for each row.
class TestSchemaCatalogue : public QObject {
    Q_OBJECT
private slots:
    void oneReadGivesKindsColumnsKeysAndIndexes_data()
    {
        // The column has to exist before rows are added to it.
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void oneReadGivesKindsColumnsKeysAndIndexes()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("catalogue", Fixture);
        // The reader is a temporary that is gone after this line; the catalogue it returned stays
        // valid through the variable. The references taken below point into that catalogue.
        const auto catalogue = CatalogueReader().catalogue(alias);
        const QString schema = mainSchema(engine);
        // The schema that holds the user's own tables has to be listed before the others.
        QCOMPARE(catalogue->schemas.first().name, schema);

        const CatalogueRelation &customers = relation(*catalogue, schema, "customers");
        QCOMPARE(customers.kind, CatalogueRelation::Kind::Table);
        QCOMPARE(columnNames(customers), (QStringList{"id", "email", "credit", "Note \"x\""}));
        QCOMPARE(customers.columns[0].type.toLower(), QString("integer"));
        QVERIFY(customers.columns[0].primaryKey);
        QVERIFY(!customers.columns[1].primaryKey);
        QVERIFY(customers.columns[1].notNull);
        QVERIFY(customers.columns[2].hasDefault);
        QCOMPARE(customers.columns[2].defaultValue, QString("0"));
        QVERIFY(!customers.columns[3].hasDefault);
        // The index behind UNIQUE is named by the engine, and differently on each, so it is looked
        // for by its shape: unique, not the primary key's, and on email alone.
        bool uniqueEmail = false;
        for (const CatalogueIndex &i : customers.indexes)
            uniqueEmail = uniqueEmail || (i.unique && !i.primary && i.columns == QStringList{"email"});
        QVERIFY(uniqueEmail);

        const CatalogueRelation &orders = relation(*catalogue, schema, "orders");
        // The key of orders spans two columns, so both must carry the flag. Checking only that
        // some column has it would miss a reader that stops at the first.
        QStringList keyColumns;
        for (const CatalogueColumn &c : orders.columns)
            if (c.primaryKey)
                keyColumns << c.name;
        QCOMPARE(keyColumns, (QStringList{"id", "line"}));
        QCOMPARE(orders.foreignKeys.size(), 1);
        QCOMPARE(orders.foreignKeys[0].columns, QStringList{"customer_id"});
        QCOMPARE(orders.foreignKeys[0].targetTable, QString("customers"));
        QCOMPARE(orders.foreignKeys[0].targetColumns, QStringList{"id"});
        // Found by name, because the primary key of orders has an index of its own and the order
        // of the two is not what is tested here.
        const CatalogueIndex *placed = nullptr;
        for (const CatalogueIndex &i : orders.indexes)
            if (i.name == "orders_placed")
                placed = &i;
        // A failed QVERIFY leaves the function, so the pointer is not null in the lines below.
        QVERIFY(placed);
        // The order is that of the index, placed before customer_id, although the table declares
        // customer_id first.
        QCOMPARE(placed->columns, (QStringList{"placed", "customer_id"}));
        QVERIFY(!placed->unique);

        const CatalogueRelation &view = relation(*catalogue, schema, "big_customers");
        QCOMPARE(view.kind, CatalogueRelation::Kind::View);
        QCOMPARE(columnNames(view), (QStringList{"id", "email"}));

        // Completion, the menu and the join builder get the same tables and fields as before.
        const QList<TableSchema> tables = CatalogueReader().schema(alias);
        // Views are listed with the tables, by name and without a schema prefix. Field names come
        // bare, so the last field of customers reads Note "x" with neither the outer quotes nor
        // the doubled ones SQL needs.
        QStringList listed;
        for (const TableSchema &t : tables)
            listed << t.name + ":" + t.fields.join(',');
        QCOMPARE(listed, (QStringList{"big_customers:id,email", "customers:id,email,credit,Note \"x\"",
                                      "orders:id,line,customer_id,placed"}));
    }

    // Materialized views, the planner's estimate, schemas outside the search path and the system
    // schemas last.
    void postgresKindsEstimatesAndSchemas()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres);
        const QString alias = server.createAlias(
            "pgkinds", {"CREATE TABLE counted (n INTEGER)", "INSERT INTO counted SELECT generate_series(1, 500)",
                        "ANALYZE counted", "CREATE MATERIALIZED VIEW summed AS SELECT sum(n) AS total FROM counted",
                        "CREATE SCHEMA zeta", "CREATE TABLE zeta.far (id INTEGER PRIMARY KEY)"});
        const auto catalogue = CatalogueReader().catalogue(alias);
        QStringList schemas;
        for (const CatalogueSchemaEntry &s : catalogue->schemas)
            schemas << s.name;
        // Taking the last two entries checks that no user schema comes after the system ones,
        // however many there are.
        QCOMPARE(schemas.mid(schemas.size() - 2), (QStringList{"information_schema", "pg_catalog"}));
        // indexOf gives -1 for a name that is not there, so a missing zeta fails this check too.
        QVERIFY(schemas.indexOf("public") < schemas.indexOf("zeta"));
        // The figure is exact because ANALYZE reads a table of 500 rows whole. It has to run after
        // the INSERT, or the planner would not know about the rows.
        QCOMPARE(relation(*catalogue, "public", "counted").rowEstimate, 500);
        QCOMPARE(relation(*catalogue, "public", "summed").kind, CatalogueRelation::Kind::MaterializedView);
        const CatalogueRelation &far = relation(*catalogue, "zeta", "far");
        // zeta is not on the search path, so a bare "far" would not be found by SQL; both the
        // shown name and the one written into statements carry the schema.
        QCOMPARE(far.displayName, QString("zeta.far"));
        QCOMPARE(catalogue->sqlName(far), QString("zeta.far"));
        // The system relations are in the catalogue itself; it is completionTables that leaves
        // them out.
        QVERIFY(catalogue->find("pg_catalog", "pg_class"));
        // The system schemas stay out of completion.
        for (const TableSchema &t : catalogue->completionTables())
            QVERIFY2(!t.name.startsWith("pg_") && !t.name.startsWith("information_schema."), qPrintable(t.name));
    }

    // A schema the user may not use is listed, with its tables, and said to be so.
    void postgresSchemaWithoutUsage()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        {
            // Roles belong to the whole PostgreSQL server and outlive a test's database, so the
            // role is made only if an earlier run has not left it. The block ends this TestServer
            // before the one for the new role is made.
            TestServer admin(Engine::Postgres);
            admin.exec("postgres", {"DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                    "'talvane_nousage') THEN CREATE ROLE talvane_nousage LOGIN; END IF; END$$"});
        }
        TestServer server(Engine::Postgres, "talvane_nousage");
        const QString alias = server.createAlias(
            "nousage", {"CREATE SCHEMA hidden", "CREATE TABLE hidden.t (a INTEGER PRIMARY KEY, b TEXT DEFAULT 'x')",
                        "REVOKE ALL ON SCHEMA hidden FROM PUBLIC"});
        const auto catalogue = CatalogueReader().catalogue(alias);
        bool listed = false;
        // True only when the schema is listed and also marked as not usable, so the one check
        // below covers both; a schema left out of the list keeps it false.
        for (const CatalogueSchemaEntry &s : catalogue->schemas)
            if (s.name == "hidden")
                listed = !s.usable;
        QVERIFY(listed);
        const CatalogueRelation &t = relation(*catalogue, "hidden", "t");
        QCOMPARE(columnNames(t), (QStringList{"a", "b"}));
        QVERIFY(t.columns[0].primaryKey);
        // PostgreSQL gives a default back as it stores it, with the cast added, and not as 'x' was
        // typed.
        QCOMPARE(t.columns[1].defaultValue, QString("'x'::text"));
    }

    // Every odd name is listed as it is and, written by the one rule, names its object in SQL.
    void oddNamesListedAndUsableInSql_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("name");
        // Each name brings one difficulty: capitals with a space, both kinds of quote mark, a line
        // break, letters outside ASCII, a reserved word, and a great length.
        const QStringList names{"Mixed Case", "quote \" and ' both", "line\nbreak", "n\u00e4me \u6771\u4eac",
                                "select",     QString(10000, 'w')};
        // The name is copied in the inner loop, so shortening it for PostgreSQL leaves the list as
        // it is. One hundred letters are still more than the 63 bytes it keeps, so the cut is
        // still tested.
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres})
            for (QString name : names) {
                // PostgreSQL cuts it at 63 bytes either way, with a notice that repeats it whole.
                if (engine == Engine::Postgres && name.size() > 100)
                    name.truncate(100);
                // The title takes only the first 20 characters, so the long name does not fill the
                // test's output.
                QTest::newRow(qPrintable(testenv::engineName(engine) + " " + name.left(20))) << engine << name;
            }
    }
    void oddNamesListedAndUsableInSql()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, name);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        // Quoted by hand here, so that quoteIdentifier is not checked against itself: a double
        // quote inside the name is doubled and the whole is put between double quotes, while a
        // single quote stays as it is.
        QString q = name;
        q.replace('"', "\"\"");
        const QString quoted = '"' + q + '"';
        const QString alias = server.createAlias(
            "odd", {"CREATE TABLE " + quoted + " (" + quoted + " INTEGER)", "INSERT INTO " + quoted + " VALUES (7)"});
        const auto catalogue = CatalogueReader().catalogue(alias);
        const QList<CatalogueRelation> &relations = catalogue->relations;
        // Chosen by schema and not by name, since PostgreSQL may have shortened the name. The
        // database holds one table of its own, so there is just one candidate.
        const CatalogueRelation *table = nullptr;
        for (const CatalogueRelation &r : relations)
            if (r.schema == mainSchema(engine))
                table = &r;
        QVERIFY(table);
        // PostgreSQL cuts a name at 63 bytes; what it keeps is listed exactly.
        QVERIFY(name.startsWith(table->name));
        QCOMPARE(table->columns.size(), 1);
        // Built from the names the catalogue gives, not from the one the test made up, so a name
        // that was listed wrongly or quoted wrongly finds no table. Reading back the 7 shows that
        // table and column were both reached.
        const QString sql = "SELECT " + quoteIdentifier(table->columns[0].name) + " FROM " + catalogue->sqlName(*table);
        QCOMPARE(server.value(alias, sql).toInt(), 7);
    }

    // Completion and the menu list tables by the bytes of their names' UTF-8, on both engines:
    // a name past U+FFFF comes after one in U+E000..U+FFFF, which UTF-16 puts the other way.
    void completionTablesByCodePoint_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void completionTablesByCodePoint()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        // After the shared "a" the UTF-8 bytes begin C3, EF and F0, which gives this order. In
        // UTF-16 the third name begins with the surrogate D83D, which is below FF5E, so a plain
        // QString comparison would put it second.
        const QStringList byBytes{"a\u00e9", "a\uff5e", "a\U0001F600", "b"};
        QStringList statements;
        // Created in an order that is neither the expected one nor its reverse, so a list in order
        // of creation cannot pass.
        for (const QString &name : {byBytes[3], byBytes[2], byBytes[0], byBytes[1]})
            statements << "CREATE TABLE " + quoteIdentifier(name) + " (x INTEGER)";
        const QString alias = server.createAlias("order", statements);
        QStringList listed;
        for (const TableSchema &t : CatalogueReader().schema(alias))
            listed << t.name;
        QCOMPARE(listed, byBytes);
    }

    // The statements Show DDL gives, run on an empty database, make the same columns, keys and
    // indexes.
    void ddlRecreatesTheSameCatalogue_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void ddlRecreatesTheSameCatalogue()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        QStringList fixture = Fixture;
        // These are PostgreSQL's own forms and each is easy to lose in a copy. SERIAL stands for a
        // default that draws on a sequence, so the statements must bring that sequence into being
        // too, and an identity or a computed column is not a plain default.
        if (engine == Engine::Postgres)
            fixture << "CREATE TABLE tagged (id SERIAL PRIMARY KEY, code TEXT UNIQUE, "
                       "n BIGINT GENERATED ALWAYS AS IDENTITY, twice INTEGER GENERATED ALWAYS AS (id * 2) STORED)";
        const QString alias = server.createAlias("ddl", fixture);
        CatalogueReader reader;
        const auto original = reader.catalogue(alias);
        const QString schema = mainSchema(engine);
        QStringList statements;
        // Parents first: the foreign key needs its target.
        for (const char *name : {"customers", "orders", "big_customers", "tagged"}) {
            // On SQLite there is no table tagged, so the lookup gives null and the name is passed
            // over.
            const CatalogueRelation *r = original->find(schema, name);
            if (!r)
                continue;
            // PostgreSQL's definitions are asked from the server by the relation's oid, in the
            // same database the catalogue was read from. SQLite needs none and gets an empty set.
            const PgDefinitions definitions =
                engine == Engine::Postgres ? reader.pgDefinitions(alias, r->oid) : PgDefinitions{};
            statements << statementsOf(schemaDdl(*original, *r, definitions), engine == Engine::Postgres
                                                                                  ? talvane::Engine::Postgres
                                                                                  : talvane::Engine::Sqlite);
        }
        // The alias is a new, empty database, so each statement must succeed in the order given,
        // with nothing there but what the ones before it made.
        const QString copy = server.createAlias("ddlcopy", statements);
        // Both sides are read back from a database, so the text of the statements may differ from
        // the fixture as long as the resulting schema does not.
        QCOMPARE(summary(*reader.catalogue(copy), schema), summary(*original, schema));
    }

    void statementsThatChangeTheSchema_data()
    {
        // The check works on the text alone, without a database. What counts is the word that
        // begins a statement's code; the same word further on, in a string or between quotes does
        // not.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("changes");
        // clang-format off
        QTest::newRow("create")          << "create table x (a int)"                    << true;
        // A comment and a line break come before the first word and must be skipped to find it.
        QTest::newRow("after a comment") << "-- note\n  ALTER TABLE x ADD b int"       << true;
        // One such statement anywhere in the text is enough; the SELECT before it must not decide
        // the answer.
        QTest::newRow("second statement")<< "select 1; drop view v"                     << true;
        QTest::newRow("comment on")      << "COMMENT ON TABLE x IS 'y'"                 << true;
        QTest::newRow("select")          << "select create from t"                      << false;
        QTest::newRow("in a string")     << "insert into t values ('drop table t')"    << false;
        // Here the word does come first, but as a quoted name it is no keyword.
        QTest::newRow("quoted name")     << "\"create\""                                << false;
        QTest::newRow("update")          << "update t set drop = 1"                     << false;
        // clang-format on
    }
    void statementsThatChangeTheSchema()
    {
        QFETCH(QString, sql);
        QFETCH(bool, changes);
        QCOMPARE(changesSchema(sql), changes);
    }

    // The filter narrows and widens the tree in place (no reset): after every step it shows what
    // a tree given only that filter shows, a node that stays keeps its place for a view, and one
    // the filter hides is let go.
    void filterChangesTheTreeInPlace_data()
    {
        // "expected" is the tree after the last step only; the steps between are compared with a
        // fresh tree in the test itself.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // Relations come in the order of their character codes, so the capital S is before the
        // small b. A folder is shown only when it has something in it: customers has indexes but
        // no foreign keys, and a view has neither.
        const QStringList everything{"main/Stra\u00dfe: \u00c4PFEL, menge", "main/big_customers: id, email",
                                     "main/customers: id, email, credit, Note \"x\", Indexes",
                                     "main/orders: id, line, customer_id, placed, Indexes, Foreign keys"};
        // A relation that matches only through a column loses its other columns and its folders.
        const QStringList email{"main/big_customers: email", "main/customers: email"};
        // clang-format off
        QTest::newRow("columns only, any case") << QStringList{"MAIL"} << email;
        QTest::newRow("typed letter by letter") << QStringList{"m", "ma", "mai", "mail"} << email;
        // Widening again. "mai" is also part of the schema's name, main, yet only the email
        // columns stay, so a schema's name does not count as a match.
        QTest::newRow("taken back") << QStringList{"mail", "mai"} << email;
        QTest::newRow("a name keeps it all") << QStringList{"ord"} << QStringList{everything[3]};
        // Two relations match by name and are shown whole, while orders matches only through
        // customer_id and keeps just that column.
        QTest::newRow("names and columns") << QStringList{"c", "cu", "cust"}
            << QStringList{"main/big_customers: id, email", everything[2], "main/orders: customer_id"};
        // The table is shown whole for the first two steps and goes at the third, where neither
        // its name nor a column matches any longer.
        QTest::newRow("name, then a column of it") << QStringList{"ord", "orders", "ordersx"} << QStringList{};
        // The match ignores case outside ASCII as well; a comparison that folds only a to z would
        // not find this column.
        QTest::newRow("non-ASCII column") << QStringList{"\u00e4pfel"} << QStringList{"main/Stra\u00dfe: \u00c4PFEL"};
        QTest::newRow("non-ASCII name") << QStringList{"STRA\u00dfE"} << QStringList{everything[0]};
        QTest::newRow("nothing") << QStringList{"zzz"} << QStringList{};
        QTest::newRow("cleared") << QStringList{"cust", "custo", "x", ""} << everything;
        QTest::newRow("cleared from nothing") << QStringList{"zzz", ""} << everything;
        // clang-format on
    }
    void filterChangesTheTreeInPlace()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        TestServer server(Engine::Sqlite);
        const QString alias = server.createAlias(
            "filter", Fixture + QStringList{"CREATE TABLE \"Stra\u00dfe\" (\"\u00c4PFEL\" TEXT, menge INTEGER)"});
        const auto catalogue = CatalogueReader().catalogue(alias);
        SchemaTreeModel model;
        // Listens to the model's signals and reports as a test failure a change of rows that was
        // announced wrongly, for instance a removal whose count does not agree with rowCount.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCatalogue(catalogue);
        const QModelIndex customers = model.relationIndex("main", "customers");
        // Persistent indexes are how a view remembers open and selected nodes. They follow rows
        // that are inserted, removed or moved, which is why the tree may not be rebuilt by a
        // reset.
        const QPersistentModelIndex table(customers);
        const QPersistentModelIndex id(model.index(0, 0, customers));
        const QPersistentModelIndex emailColumn(model.index(1, 0, customers));
        // Row 4 is the Indexes folder, after the four columns. These row numbers hold only while
        // no filter is set, so the indexes are taken before the first step.
        const QPersistentModelIndex indexes(model.index(4, 0, customers));
        int resets = 0;
        // Connected after setCatalogue, so only resets made by the filter are counted.
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        // Once hidden, a node is let go for good: it comes back closed, as a new node.
        bool tableLost = false;
        bool lost[3] = {};
        for (const QString &step : std::as_const(steps)) {
            model.setFilter(step);
            // A tree that never had another filter is the measure for this step, so a result that
            // depends on the steps before it is noticed.
            SchemaTreeModel fresh;
            fresh.setCatalogue(catalogue);
            fresh.setFilter(step);
            QCOMPARE(shownTree(model), shownTree(fresh));
            // What a view holds on to follows its node, or is let go with it.
            const QModelIndex now = model.relationIndex("main", "customers");
            // Stays true once set. With the steps "zzz" and "", customers is gone after the first
            // and back after the second, but the index held from before must stay invalid, because
            // the table has come back as a new node.
            tableLost = tableLost || !now.isValid();
            QCOMPARE(QModelIndex(table), tableLost ? QModelIndex() : now);
            const std::pair<QPersistentModelIndex, QString> held[3]{
                {id, "id"}, {emailColumn, "email"}, {indexes, "Indexes"}};
            // Looks for each child by its text, since its row changes with the filter. With
            // "MAIL", email moves from row 1 to row 0 and its index must follow, while id and
            // Indexes are hidden and theirs must become invalid.
            for (int i = 0; i < 3; ++i) {
                QModelIndex shown;
                for (int c = 0; now.isValid() && c < model.rowCount(now); ++c)
                    if (model.index(c, 0, now).data().toString() == held[i].second)
                        shown = model.index(c, 0, now);
                lost[i] = lost[i] || !shown.isValid();
                QCOMPARE(QModelIndex(held[i].first), lost[i] ? QModelIndex() : shown);
            }
        }
        QCOMPARE(shownTree(model), expected);
        QCOMPARE(resets, 0);
    }

    // Tables and views in any order of creation come by name; SQLite's indexes and foreign keys of
    // every kind are found, also those the statement text hides in its spelling.
    void sqliteIndexesAndKeysOfEverySpelling()
    {
        TestServer server(Engine::Sqlite);
        // The first foreign key is a table constraint in mixed case that names no target column,
        // and the second arrives by ALTER TABLE. The tables are not created in the order of their
        // names.
        const QString alias = server.createAlias(
            "spelling", {"CREATE TABLE zeta (a TEXT PRIMARY KEY, b INTEGER) WITHOUT ROWID",
                         "CREATE TABLE Alpha (id INTEGER PRIMARY KEY, code TEXT UNIQUE)",
                         "CREATE TABLE mid (x INTEGER, y INTEGER, CONSTRAINT k FOREIGN KEY (x) rEfErEnCeS Alpha)",
                         "ALTER TABLE mid ADD COLUMN z TEXT REFERENCES zeta (a)", "CREATE INDEX mid_yx ON mid (y, x)",
                         "CREATE VIEW beta AS SELECT 1 AS one"});
        const auto catalogue = CatalogueReader().catalogue(alias);
        QStringList names;
        for (const CatalogueRelation &r : catalogue->relations)
            names << r.name;
        QCOMPARE(names, (QStringList{"Alpha", "beta", "mid", "zeta"}));
        // The id of Alpha has no index, because an INTEGER PRIMARY KEY is the rowid itself; only
        // its UNIQUE column has one. zeta has no rowid, so its primary key is an index and is
        // marked as primary.
        QCOMPARE(summary(*catalogue, "main").split('\n').filter("  index ").join('|'),
                 QString("  index sqlite_autoindex_Alpha_1 (code) unique=1 primary=0"
                         "|  index mid_yx (y,x) unique=0 primary=0"
                         "|  index sqlite_autoindex_zeta_1 (a) unique=1 primary=1"));
        // The first key names no column in its statement, so the reader must fill in the primary
        // key of Alpha, id.
        QCOMPARE(summary(*catalogue, "main").split('\n').filter("  key ").join('|'),
                 QString("  key (x) -> Alpha(id)|  key (z) -> zeta(a)"));
        // value(0) gives an empty index when the list is empty, so a missing index fails the
        // comparison and does not stop the program.
        QCOMPARE(relation(*catalogue, "main", "mid").indexes.value(0).sql,
                 QString("CREATE INDEX mid_yx ON mid (y, x)"));
    }

    // The index and key lists are asked for only when the schema's rows or texts call for them:
    // each case holds just one thing that does, which must still be found.
    void sqliteIndexesAndKeysFoundAlone_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("expected");
        // The view's column keeps the type of the table's column but neither its NOT NULL nor its
        // default, both of which belong to the table.
        QTest::newRow("nothing") << QStringList{"CREATE TABLE a (x INTEGER NOT NULL DEFAULT 7, y TEXT)",
                                                "CREATE VIEW v AS SELECT x FROM a"}
                                 << "a kind=0|  column x integer notnull=1 default=7 pk=0|  column y text notnull=0 "
                                    "default=- pk=0|v kind=1|  column x integer notnull=0 default=- pk=0";
        // The key column is NOT NULL without being declared so, because SQLite demands it of the
        // primary key in a table without rowid.
        QTest::newRow("without rowid only")
            << QStringList{"CREATE TABLE w (k TEXT PRIMARY KEY, v INTEGER) wItHoUt RoWiD"}
            << "w kind=0|  column k text notnull=1 default=- pk=1|  column v integer notnull=0 default=- pk=0"
               "|  index sqlite_autoindex_w_1 (k) unique=1 primary=1";
        // The table p has no index line, since its key is the rowid, so the reference in c is the
        // only thing that calls for a further look. It names no column and must still come out as
        // p(id).
        QTest::newRow("key only") << QStringList{"CREATE TABLE p (id INTEGER PRIMARY KEY)",
                                                 "CREATE TABLE c (p_id INTEGER ReFeReNcEs p)"}
                                  << "c kind=0|  column p_id integer notnull=0 default=- pk=0|  key (p_id) -> p(id)"
                                     "|p kind=0|  column id integer notnull=0 default=- pk=1";
        QTest::newRow("index only") << QStringList{"CREATE TABLE t (a INTEGER, b INTEGER)",
                                                   "CREATE INDEX t_ba ON t (b, a)"}
                                    << "t kind=0|  column a integer notnull=0 default=- pk=0|  column b integer "
                                       "notnull=0 default=- pk=0|  index t_ba (b,a) unique=0 primary=0";
    }
    void sqliteIndexesAndKeysFoundAlone()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, expected);
        TestServer server(Engine::Sqlite);
        const QString alias = server.createAlias("alone", statements);
        const auto catalogue = CatalogueReader().catalogue(alias);
        // Compares the whole text, so an index or key that should not be there fails as surely as
        // a missing one.
        QCOMPARE(summary(*catalogue, "main").split('\n').join('|'), expected);
    }

    // The tree over the catalogue, checked by Qt's model tester through every filter step.
    void treeAndFilter()
    {
        TestServer server(Engine::Sqlite);
        const QString alias = server.createAlias("tree", Fixture);
        SchemaTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCatalogue(CatalogueReader().catalogue(alias));
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex main = model.index(0, 0);
        QCOMPARE(main.data().toString(), QString("main"));
        QCOMPARE(model.rowCount(main), 3);
        // Relations come by name, so big_customers, customers and orders are rows 0, 1 and 2.
        const QModelIndex orders = model.index(2, 0, main);
        QCOMPARE(orders.data().toString(), QString("orders"));
        // Four columns, then the indexes and the foreign keys.
        QCOMPARE(model.rowCount(orders), 6);
        const QModelIndex keyColumn = model.index(0, 0, orders);
        QVERIFY(keyColumn.data(SchemaTreeModel::PrimaryKeyRole).toBool());
        // The second column of the tree describes the node: the type as declared, followed by NOT
        // NULL.
        QCOMPARE(model.index(0, 1, orders).data().toString(), QString("INTEGER NOT NULL"));
        const QModelIndex keys = model.index(5, 0, orders);
        QCOMPARE(keys.data().toString(), QString("Foreign keys"));
        QCOMPARE(model.index(0, 0, keys).data().toString(), QString("(customer_id) \u2192 customers(id)"));
        // Going down and up again must give the same index, or views would lose their way in the
        // tree.
        QCOMPARE(model.parent(model.index(0, 0, keys)), keys);
        // Row 3 of customers is the column Note "x". Its text for insertion is quoted for SQL,
        // with the inner quotes doubled, unlike the plain name the tree shows.
        QCOMPARE(model.index(3, 0, model.index(1, 0, main)).data(SchemaTreeModel::InsertTextRole).toString(),
                 QString("\"Note \"\"x\"\"\""));

        // A table matched by a column keeps only the columns that match.
        model.setFilter("MAIL");
        QCOMPARE(model.shownRelations(), 2);
        // Looked up again after the filter, because an ordinary QModelIndex taken before it is not
        // kept up to date when rows go.
        const QModelIndex customers = model.relationIndex("main", "customers");
        QCOMPARE(model.rowCount(customers), 1);
        QCOMPARE(model.index(0, 0, customers).data().toString(), QString("email"));
        // A table matched by its name keeps everything.
        model.setFilter("ord");
        QCOMPARE(model.shownRelations(), 1);
        QCOMPARE(model.rowCount(model.relationIndex("main", "orders")), 6);
        model.setFilter("nothing like it");
        // The schema node goes along with its last relation, so the top level is empty.
        QCOMPARE(model.rowCount(), 0);
        model.setFilter("");
        QCOMPARE(model.shownRelations(), 3);
    }
};

// The tree is tested as a model without any widget, so the program needs only a core application
// and no display.
QTEST_GUILESS_MAIN(TestSchemaCatalogue)
#include "tst_schema_catalogue.moc"
