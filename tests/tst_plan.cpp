// Query plans: reading both engines' answers into a tree, and explaining through the run session
// on real databases, where explain analyze undoes what the statement changed.
#include <QTest>
#include <QTimer>
#include "client/ParamScanner.h"
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Plan.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/SlowStatements.h"
#include "support/TestEnv.h"

using talvane::Plan;
using talvane::PlanNode;
using talvane::Query;
using talvane::SqlitePlanRow;
using Engine = testenv::Engine;
using testenv::TestServer;

namespace {

// What one explain came to, flattened so a test can compare it after the call: a plan when error
// is empty, otherwise the message and perhaps a position.
struct Explained {
    Plan plan;
    QString error; // empty when it succeeded
    // Counted from 0 in the statement as the test wrote it; -1 stays when the failure came as a
    // thrown error or not at all.
    qsizetype position = -1;
};

// Makes the callback-driven Query::explain look like a plain call: it waits until one of the two
// callbacks has answered, or returns early on a thrown error. It never fails the test itself, so
// callers have to check error before they read the plan.
Explained explain(Query &query, const QString &sql, bool analyze, const talvane::ParamList &params = {})
{
    Explained out;
    bool answered = false;
    talvane::ParamList bound = params;
    // A caller without values still gets a list built from the statement's own placeholders. A
    // list that already has entries is passed on as it is, so a missing value in it stays missing.
    if (params.count() == 0)
        bound.rebuild(talvane::scanParams(sql));
    try {
        query.explain(
            sql, bound, analyze,
            [&](const Plan &plan) {
                out.plan = plan;
                answered = true;
            },
            [&](const talvane::Failure &failure) {
                // A stop gets one fixed word, so that analyzeStopped can compare the same text on
                // both engines.
                out.error = failure.stopped ? QStringLiteral("Stopped") : failure.message;
                out.position = failure.position;
                answered = true;
            });
    } catch (const talvane::Error &e) {
        // A refusal thrown by the call itself ends here, without waiting two minutes for a
        // callback. The position keeps its -1.
        out.error = e.message();
        return out;
    }
    // qWaitFor keeps the event loop turning, which also lets a timer armed before the call fire
    // during it; analyzeStopped depends on that.
    if (!QTest::qWaitFor([&] { return answered; }, 120000))
        out.error = QStringLiteral("(no answer from the worker)");
    return out;
}

// Runs a statement in the query's own session and returns its error, empty on success. The
// transaction tests need this session, since a BEGIN run through the test server would not be seen
// by the explain.
QString run(Query &query, const QString &sql)
{
    query.setSql(sql);
    const QString error = testenv::openQuery(query);
    // Reads the result to its end, so that no half-read result is left open in the session when
    // the next statement or explain comes.
    if (error.isEmpty())
        testenv::fetchToEnd(query.model());
    return error;
}

QStringList joinTables(Engine engine)
{
    QStringList statements{
        "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)",
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total INTEGER)",
        "CREATE TABLE lines (id INTEGER PRIMARY KEY, order_id INTEGER, qty INTEGER)",
        "CREATE INDEX orders_customer ON orders (customer_id)",
        "CREATE INDEX lines_order ON lines (order_id)",
    };
    if (engine == Engine::Postgres) {
        // The closing ANALYZE gives the planner statistics on the rows just inserted, so its
        // choice of plan does not rest on default guesses.
        statements << "INSERT INTO customers SELECT g, 'c' || g FROM generate_series(1, 100) g"
                   << "INSERT INTO orders SELECT g, g % 100 + 1, g FROM generate_series(1, 2000) g"
                   << "INSERT INTO lines SELECT g, g % 2000 + 1, 1 FROM generate_series(1, 5000) g"
                   << "ANALYZE";
    } else {
        // A recursive query counts up to the row total here, because generate_series is not part
        // of every SQLite build.
        statements << "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 100) "
                      "INSERT INTO customers SELECT n, 'c' || n FROM g"
                   << "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 2000) "
                      "INSERT INTO orders SELECT n, n % 100 + 1, n FROM g"
                   << "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 5000) "
                      "INSERT INTO lines SELECT n, n % 2000 + 1, 1 FROM g";
    }
    return statements;
}

// The tables a plan touches, sorted and without repeats, so that a test does not depend on the
// join order or on how many nodes read the same table. Joins, hashes and other nodes without a
// relation are left out.
QStringList relations(const Plan &plan)
{
    QStringList names;
    for (const PlanNode &node : plan.nodes) {
        if (!node.relation.isEmpty())
            names << node.relation;
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

// A PostgreSQL answer small enough to check by hand: 40 ms in all, 30 of them in the scan, which
// expected 10 rows and found 500.
const char *const PgAnswer = R"json([{"Plan": {"Node Type": "Hash Join", "Join Type": "Left", "Total Cost": 100,
  "Plan Rows": 50, "Actual Rows": 40, "Actual Loops": 1, "Actual Total Time": 40, "Hash Cond": "(a.id = b.a_id)",
  "Shared Hit Blocks": 7, "Shared Read Blocks": 3, "Output": ["a.id", "b.x"],
  "Plans": [
    {"Node Type": "Seq Scan", "Relation Name": "a", "Alias": "a", "Total Cost": 60, "Plan Rows": 10,
     "Actual Rows": 500, "Actual Loops": 1, "Actual Total Time": 30, "Filter": "(a.x > 1)"},
    {"Node Type": "Hash", "Total Cost": 20, "Plan Rows": 5, "Actual Rows": 5, "Actual Loops": 2,
     "Actual Total Time": 2,
     "Plans": [{"Node Type": "Index Scan", "Relation Name": "b", "Alias": "bb", "Index Name": "b_pkey",
                "Total Cost": 15, "Plan Rows": 5, "Actual Rows": 5, "Actual Loops": 2, "Actual Total Time": 1.5}]}
  ]}, "Planning Time": 0.25, "Execution Time": 40.5}])json";

} // namespace

// The first three tests feed fixed answers to the parsers and need no database. The others each
// make their own server, database, worker and query, so no transaction or changed row passes from
// one data row to the next.
class TestPlan : public QObject {
    Q_OBJECT
private slots:
    // Checks the figures of PgAnswer one by one. Nodes are numbered parent first, then each child
    // with its subtree: Hash Join 0, Seq Scan 1, Hash 2, Index Scan 3.
    void readsPostgresAnswer()
    {
        const Plan plan = talvane::parsePgPlan(QString::fromUtf8(PgAnswer), true);
        QCOMPARE(plan.nodes.size(), 4);
        // The join type is folded into the node's type, so an outer join can be told from an inner
        // one in the tree.
        QCOMPARE(plan.nodes[0].nodeType, QString("Hash Join (Left)"));
        // The alias is shown only where it differs from the table's name: a with alias a stays
        // "a", while b with alias bb becomes "b bb" below.
        QCOMPARE(plan.nodes[1].relation, QString("a"));
        QCOMPARE(plan.nodes[1].parent, 0);
        QCOMPARE(plan.nodes[2].nodeType, QString("Hash"));
        QCOMPARE(plan.nodes[3].relation, QString("b bb"));
        QCOMPARE(plan.nodes[3].index, QString("b_pkey"));
        // The parent is a position in nodes, here the Hash at 2.
        QCOMPARE(plan.nodes[3].parent, 2);
        QCOMPARE(plan.nodes[3].depth, 2);
        QCOMPARE(plan.nodes[0].conditions, QStringList{"Hash Cond: (a.id = b.a_id)"});
        // Times over all loops; a node's own time is what its children did not take.
        QCOMPARE(*plan.nodes[2].totalMs, 4.0);
        // PostgreSQL gives times per loop. The Hash took 2 ms over 2 loops, 4 in all; its child
        // took 1.5 over 2 loops, 3 in all; 1 ms is left for the Hash itself.
        QCOMPARE(plan.nodes[2].selfMs, 1.0);
        // 40 ms less the children's totals of 30 and 4. Taking the Hash's 2 ms without its loops
        // would give 8.
        QCOMPARE(plan.nodes[0].selfMs, 6.0);
        // Judged by own time, which is 6, 30, 1 and 3 ms for the four nodes. By total time the
        // root would always win.
        QCOMPARE(plan.mostExpensive, 1);
        QCOMPARE(plan.share(1), 30.0 / 40.0);
        QVERIFY(plan.nodes[1].misestimated());
        // 500 rows found against 10 expected. The root, with 40 against 50, is close enough not to
        // be marked.
        QCOMPARE(*plan.nodes[1].misestimate(), 50.0);
        QVERIFY(!plan.nodes[0].misestimated());
        QCOMPARE(*plan.nodes[0].hitBlocks, 7);
        QCOMPARE(*plan.nodes[0].readBlocks, 3);
        QCOMPARE(*plan.planningMs, 0.25);
        QCOMPARE(*plan.executionMs, 40.5);
        QCOMPARE(plan.json, QString::fromUtf8(PgAnswer));
        // Every field but the children is in the tooltip's list.
        QVERIFY(plan.nodes[0].fields.contains({QString("Output"), QString("a.id, b.x")}));
        QVERIFY(!plan.nodes[0].fields.contains({QString("Plans"), QString()}));
        const QString text = talvane::planText(plan);
        QVERIFY2(text.contains("-> Seq Scan on a  (estimated rows=10 rows=500 loops=1 self=30.000 ms"),
                 qPrintable(text));
        QVERIFY(text.contains("[misestimated 50x]  [most expensive]"));

        // Without analyze, the cost decides which node is the most expensive.
        const Plan estimated = talvane::parsePgPlan(QString::fromUtf8(PgAnswer), false);
        // Own cost counts, as own time does above: 100 - 60 - 20 = 20 for the join, 60 for the
        // scan, 20 - 15 = 5 for the Hash and 15 for the Index Scan.
        QCOMPARE(estimated.mostExpensive, 1);
        // The same text still holds the actual figures, but without analyze they are not taken
        // over, and so nothing can be called misestimated.
        QVERIFY(!estimated.nodes[1].actualRows);
        QVERIFY(!estimated.nodes[1].misestimated());

        // Valid JSON without a plan in it and JSON cut short must both end in the same message,
        // not in an empty plan.
        QCOMPARE(testenv::errorOf([] { talvane::parsePgPlan("[]", false); }),
                 QString("The server's plan could not be read"));
        QCOMPARE(testenv::errorOf([] { talvane::parsePgPlan("{\"Plan\": 1", false); }),
                 QString("The server's plan could not be read"));
    }

    void readsSqliteDetail_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("relation");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("condition");
        // clang-format off
        QTest::newRow("scan")        << "SCAN c" << "SCAN" << "c" << "" << "";
        // SQLite before 3.36 wrote the word TABLE here; both wordings have to give the same node.
        QTest::newRow("old scan")    << "SCAN TABLE c" << "SCAN" << "c" << "" << "";
        QTest::newRow("index")       << "SEARCH b USING INDEX b_a (a_id=?)" << "SEARCH" << "b" << "b_a" << "(a_id=?)";
        QTest::newRow("covering")    << "SCAN b USING COVERING INDEX b_a" << "SCAN" << "b" << "b_a" << "";
        // The rowid has no index name, so the phrase itself stands in the index column. The
        // automatic index below is treated the same way.
        QTest::newRow("rowid")       << "SEARCH q USING INTEGER PRIMARY KEY (rowid=?)" << "SEARCH" << "q"
                                     << "INTEGER PRIMARY KEY" << "(rowid=?)";
        QTest::newRow("automatic")   << "SEARCH t USING AUTOMATIC COVERING INDEX (x=?)" << "SEARCH" << "t"
                                     << "AUTOMATIC COVERING INDEX" << "(x=?)";
        QTest::newRow("alias")       << "SCAN TABLE t AS x" << "SCAN" << "t x" << "" << "";
        // Begins with SCAN but names no table, so the whole text stays the type and CONSTANT is
        // not taken for a relation.
        QTest::newRow("constant")    << "SCAN CONSTANT ROW" << "SCAN CONSTANT ROW" << "" << "" << "";
        QTest::newRow("temp b-tree") << "USE TEMP B-TREE FOR ORDER BY" << "USE TEMP B-TREE FOR ORDER BY" << "" << "" << "";
        // clang-format on
    }
    void readsSqliteDetail()
    {
        QFETCH(QString, detail);
        // A row is id, parent, detail; parent 0 means the top of the plan.
        const Plan plan = talvane::parseSqlitePlan({{2, 0, detail}});
        QCOMPARE(plan.nodes.size(), 1);
        const PlanNode &node = plan.nodes[0];
        QTEST(node.nodeType, "type");
        QTEST(node.relation, "relation");
        QTEST(node.index, "index");
        QFETCH(QString, condition);
        // An empty cell stands for no condition at all, not for a list holding one empty string.
        QCOMPARE(node.conditions, condition.isEmpty() ? QStringList() : QStringList{condition});
    }

    // Children follow their parent whatever order the rows come in; a row whose parent is not
    // there, or a loop of parents, still shows and ends.
    void buildsSqliteTree()
    {
        // Row 3 belongs under 2 but comes after 6, so it has to move up. Row 9 names a parent, 42,
        // that no row has. Rows 20 and 21 are each other's parent.
        const QList<SqlitePlanRow> rows{
            {1, 0, "COMPOUND QUERY"}, {2, 1, "LEFT-MOST SUBQUERY"}, {6, 1, "UNION ALL"}, {3, 2, "SCAN a"},
            {7, 6, "SCAN b"},         {9, 42, "SCAN orphan"},       {20, 21, "SCAN x"},  {21, 20, "SCAN y"},
        };
        const Plan plan = talvane::parseSqlitePlan(rows);
        QStringList shape;
        for (const PlanNode &node : plan.nodes)
            shape << QString(node.depth, u'.') + node.nodeType + u' ' + node.relation;
        // One dot for each level. The orphan becomes a root, and the loop is cut at the row that
        // came first: x is the root and y its child.
        QCOMPARE(shape, (QStringList{"COMPOUND QUERY ", ".LEFT-MOST SUBQUERY ", "..SCAN a", ".UNION ALL ", "..SCAN b",
                                     "SCAN orphan", "SCAN x", ".SCAN y"}));
        // SQLite's id for that parent is 6; the node holds its position in the list, 3.
        QCOMPARE(plan.nodes[4].parent, 3);
        QVERIFY(talvane::sqlitePlanJson(rows).contains("\"detail\": \"SCAN orphan\""));
    }

    void joinOfThreeTables_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // Plain explain of a join whose tables and indexes are known beforehand, without running the
    // statement.
    void joinOfThreeTables()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("join3", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        const QString sql = "SELECT c.name, o.total, l.qty FROM customers c JOIN orders o ON o.customer_id = c.id "
                            "JOIN lines l ON l.order_id = o.id WHERE c.id = 7\n";
        const Explained e = explain(query, sql, false);
        QCOMPARE(e.error, QString());
        QStringList types;
        for (const PlanNode &node : e.plan.nodes)
            types << node.nodeType;
        // Which join PostgreSQL picks is the planner's affair, so the checks accept either kind
        // and either index, and ask only that some index was used.
        if (engine == Engine::Postgres) {
            QCOMPARE(relations(e.plan), (QStringList{"customers c", "lines l", "orders o"}));
            QVERIFY2(types.contains("Hash Join") || types.contains("Nested Loop"), qPrintable(types.join(',')));
            QVERIFY(types.contains("Index Scan") || types.contains("Bitmap Index Scan"));
            bool indexUsed = false;
            for (const PlanNode &node : e.plan.nodes)
                indexUsed = indexUsed || node.index == "orders_customer" || node.index == "lines_order";
            QVERIFY2(indexUsed, qPrintable(talvane::planText(e.plan)));
            QVERIFY(!e.plan.nodes[0].actualRows);
            QVERIFY(e.plan.json.startsWith("["));
        } else {
            // SQLite's plan names a table by its alias alone, where PostgreSQL gives both the
            // table and the alias.
            QCOMPARE(relations(e.plan), (QStringList{"c", "l", "o"}));
            QVERIFY(types.contains("SEARCH"));
            bool indexUsed = false;
            for (const PlanNode &node : e.plan.nodes)
                indexUsed = indexUsed || node.index == "orders_customer";
            QVERIFY2(indexUsed, qPrintable(talvane::planText(e.plan)));
        }
        QVERIFY(!e.plan.analyzed);
    }

    // Explain analyze runs the statement and undoes it, by itself or within the session's open
    // transaction, whose earlier change stays.
    void analyzeRollsBack_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("sqlite") << Engine::Sqlite << false;
        QTest::newRow("sqlite, open transaction") << Engine::Sqlite << true;
        QTest::newRow("pg") << Engine::Postgres << false;
        QTest::newRow("pg, open transaction") << Engine::Postgres << true;
    }
    // Counts the orders twice after the explain: first in the query's own session, then through
    // the server once any open transaction is committed.
    void analyzeRollsBack()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, inTransaction);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("undo", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        if (inTransaction) {
            QCOMPARE(run(query, "BEGIN"), QString());
            // Id 9999 lies outside the 1 to 2000 of joinTables, so the insert cannot collide, and
            // the count of 2001 shows whether the user's own change survived.
            QCOMPARE(run(query, "INSERT INTO orders VALUES (9999, 1, 1)"), QString());
        }
        const Explained e = explain(query, "delete from orders", true);
        QCOMPARE(e.error, QString());
        QVERIFY(e.plan.analyzed);
        QVERIFY(e.plan.changesRolledBack);
        // On SQLite the plan carries the number of rows the statement touched; 2001 proves that it
        // ran inside the open transaction and saw its uncommitted row. On PostgreSQL the measured
        // execution time shows that it ran.
        if (engine == Engine::Sqlite)
            QCOMPARE(*e.plan.rows, inTransaction ? 2001 : 2000);
        else
            QVERIFY(e.plan.executionMs);
        // The session is as the user left it.
        const talvane::TransactionState expected =
            inTransaction ? talvane::TransactionState::Open : talvane::TransactionState::None;
        // Tried repeatedly, since the state may reach the query a little later than the explain's
        // answer.
        QTRY_COMPARE(query.transactionState(), expected);
        QCOMPARE(run(query, "SELECT count(*) FROM orders"), QString());
        QCOMPARE(query.model()->index(0, 0).data(Qt::EditRole).toLongLong(), inTransaction ? 2001 : 2000);
        if (inTransaction) {
            bool committed = false;
            // The commit makes the insert permanent. Had the rollback of the explain been
            // incomplete, the commit would have made the delete permanent too.
            query.endTransaction(
                true, [&] { committed = true; }, [](const talvane::Failure &) {});
            QTRY_VERIFY(committed);
        }
        QCOMPARE(server.value(alias, "SELECT count(*) FROM orders").toLongLong(), inTransaction ? 2001 : 2000);

        // A statement that fails half way is undone too, and the open transaction keeps going.
        const Explained failing = explain(query, "update orders set total = 0, id = 1", true);
        // Every row is given id 1, so the primary key breaks once a second row is changed, after
        // at least one write.
        QVERIFY(!failing.error.isEmpty());
        // No order starts with a total of 0, so a single 0 here could only come from the failed
        // update.
        QCOMPARE(server.value(alias, "SELECT count(*) FROM orders WHERE total = 0").toLongLong(), 0);
    }

    // A stop ends the statement, and what it had written is rolled back all the same.
    void analyzeStopped_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // The explain has to come back as stopped, with the session out of any transaction and the
    // table as it was.
    void analyzeStopped()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("stop", {"CREATE TABLE t (x INTEGER)", "INSERT INTO t VALUES (1)"});
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // Armed before the explain, because explain() does not return until there is an answer;
        // the timer fires inside its wait.
        QTimer::singleShot(500, &worker, [&worker] { worker.stop(); });
        const Explained e = explain(query, testenv::endlessInsert(engine), true);
        QCOMPARE(e.error, QString("Stopped"));
        QTRY_COMPARE(query.transactionState(), talvane::TransactionState::None);
        // Only the row put in when the database was made.
        QCOMPARE(server.value(alias, "SELECT count(*) FROM t").toLongLong(), 1);
    }

    // SQLite would commit or vacuum past the rollback; two statements would run the second one
    // outside it.
    void analyzeRefusesWhatCannotBeUndone_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::newRow("sqlite commit") << Engine::Sqlite << "commit"
                                       << "Explain analyze runs SELECT, INSERT, UPDATE and DELETE statements only";
        // Would change the database header if it ran, although it returns no rows and looks
        // harmless.
        QTest::newRow("sqlite pragma") << Engine::Sqlite << "pragma user_version = 3"
                                       << "Explain analyze runs SELECT, INSERT, UPDATE and DELETE statements only";
        QTest::newRow("sqlite two") << Engine::Sqlite << "delete from orders; commit"
                                    << "Explain takes one statement";
        // The limit of one statement holds for both engines, with the same message.
        QTest::newRow("pg two") << Engine::Postgres << "delete from orders; commit"
                                << "Explain takes one statement";
    }
    void analyzeRefusesWhatCannotBeUndone()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, sql);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("refuse", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // The full message is compared, so a refusal for some other reason, or an error from the
        // engine, does not pass.
        QTEST(explain(query, sql, true).error, "error");
        // Had the delete of the two-statement rows run and been committed, this would be 0.
        QCOMPARE(server.value(alias, "SELECT count(*) FROM orders").toLongLong(), 2000);
    }

    void boundParameterReachesThePlan_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // The value has to be used by the run, not just accepted: it decides how many rows come back.
    void boundParameterReachesThePlan()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("param", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        const QString sql = "select * from customers where id <= :p and name <> 'x'";
        talvane::ParamList params;
        // The list takes its entries from the statement's placeholders, so it is built first and
        // the value set after; entry 0 is p.
        params.rebuild(talvane::scanParams(sql));
        params.at(0).setAsInteger(7);
        const Explained e = explain(query, sql, true, params);
        QCOMPARE(e.error, QString());
        if (engine == Engine::Sqlite) {
            // Ids 1 to 7 match, and their names c1 to c7 all differ from 'x'.
            QCOMPARE(*e.plan.rows, 7);
        } else {
            QCOMPARE(*e.plan.nodes[0].actualRows, 7.0);
            // The condition shows the value itself and not a placeholder such as $1.
            QVERIFY2(e.plan.nodes[0].conditions.join(' ').contains("<= 7"), qPrintable(talvane::planText(e.plan)));
        }
        // Without a value nothing is sent.
        talvane::ParamList empty;
        // Has the entry p but no value for it, so the explain must refuse and name the parameter.
        empty.rebuild(talvane::scanParams(sql));
        QCOMPARE(explain(query, sql, false, empty).error, QString("Parameter 'p' has no value"));
    }

    void syntaxErrorHasItsPosition_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // The engine's complaint has to be led back to the text the user wrote, both for plain explain
    // and for analyze.
    void syntaxErrorHasItsPosition()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("syntax", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        const QString sql = "select * from customers where id = :p and and name = 'x'";
        talvane::ParamList params;
        params.rebuild(talvane::scanParams(sql));
        params.at(0).setAsInteger(1);
        for (bool analyze : {false, true}) {
            const Explained e = explain(query, sql, analyze, params);
            QVERIFY(!e.error.isEmpty());
            // The second "and" is the wrong one, at 42. The first is followed by another "and", so
            // the search passes over it. The offset counts :p as typed.
            QCOMPARE(e.position, sql.indexOf("and name"));
        }
        // A statement that never got past the parser must not leave the transaction of explain
        // analyze open.
        QTRY_COMPARE(query.transactionState(), talvane::TransactionState::None);
    }

    void thousandNodes_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // A plan far larger than a person writes, to show that reading it neither drops nodes nor
    // fails.
    void thousandNodes()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("big", joinTables(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        QStringList selects;
        // 500 is also SQLite's default limit for the terms of a compound select, so a higher count
        // would fail there. On PostgreSQL each term gives a Limit over a scan, and its brackets
        // keep the limit to that term.
        for (int i = 1; i <= 500; ++i)
            selects << (engine == Engine::Postgres ? QString("(select id from orders where id = %1 limit 1)").arg(i)
                                                   : QString("select %1").arg(i));
        const Explained e = explain(query, selects.join(" union all "), true);
        QCOMPARE(e.error, QString());
        // Two nodes for each of the 500 terms, and the node that joins them on top. A lower bound
        // is enough, as the exact number is up to the engine.
        QVERIFY2(e.plan.nodes.size() >= 1000, qPrintable(QString::number(e.plan.nodes.size())));
        QCOMPARE(e.plan.nodes[0].depth, 0);
        // Analyze ran a statement that only reads, so the plan must not claim that changes were
        // undone.
        QVERIFY(!e.plan.changesRolledBack);
    }
};

// Needs an event loop for the waits and the worker's answers, but no windows, so it runs without a
// display.
QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
