// The query: opening, errors with the server's own message, and parameters bound by value on
// both engines.
#include <QTest>
#include <limits>
#include "client/Worker.h"
#include "common/Error.h"
#include "execution/Query.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/TestEnv.h"

using talvane::DataType;
using talvane::Error;
using talvane::Param;
using talvane::Query;
using talvane::ResultModel;
using Engine = testenv::Engine;
using testenv::errorOf;
using testenv::TestServer;

namespace {

// Column 0 of every row, fetched to the end.
QVariantList column0(ResultModel *model)
{
    // Rows come in portions and rowCount() covers only those fetched so far, so the model is read
    // to its end first; without this a long result would be compared in part.
    testenv::fetchToEnd(model);
    QVariantList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, 0).data(Qt::EditRole);
    return values;
}

// Expected integers are built as qlonglong, the type in which this test expects integer cells from
// both engines, so that the result can be compared directly with column0(). An empty list means
// that no row matched.
QVariantList ids(std::initializer_list<int> list)
{
    QVariantList out;
    for (int id : list)
        out << QVariant(qlonglong(id));
    return out;
}

// The statements run in list order, so the table comes before its rows. The column types differ by
// engine, the values do not. Row 3 holds an apostrophe (x'y), and row 4 has NULL in every column
// but id, so a comparison such as n > 15 is never true for it and it drops out of the result.
QStringList tableOfValues(Engine engine)
{
    const bool pg = engine == Engine::Postgres;
    return {
        QString("CREATE TABLE t (id INTEGER, n INTEGER, f %1, s TEXT, d DATE, tm TIME, ts %2)")
            .arg(pg ? "DOUBLE PRECISION" : "REAL", pg ? "TIMESTAMP" : "DATETIME"),
        "INSERT INTO t VALUES (1, 10, 1.5, 'one', '2001-12-31', '08:30:00', '2001-12-31 08:30:00')",
        "INSERT INTO t VALUES (2, 20, 2.25, 'two', '2002-01-01', '12:00:00', '2002-01-01 12:00:00')",
        "INSERT INTO t VALUES (3, 30, 3.75, 'x''y', '2002-02-15', '23:59:59', '2002-02-15 23:59:59')",
        "INSERT INTO t VALUES (4, NULL, NULL, NULL, NULL, NULL, NULL)",
    };
}

} // namespace

// Each test skips first if its engine is missing, then creates the TestServer, the alias, the
// Worker and the Query in that order. Locals are destroyed in reverse, so the Query goes before
// the Worker it was given and the server goes last; keep this order in new tests.
class TestClientQuery : public QObject {
    Q_OBJECT
private slots:
    void openShowsTheRows_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void openShowsTheRows()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("rows", tableOfValues(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // The quoted alias with spaces and a capital must come back unchanged as the column
        // header, and ORDER BY makes the row positions used below dependable.
        query.setSql("SELECT id, s AS \"Name of s\", f FROM t ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        QVERIFY(query.active());
        ResultModel *model = query.model();
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Name of s"));
        QCOMPARE(column0(model), ids({1, 2, 3, 4}));
        // The model counts from 0: row 2 is id 3, whose doubled quote in the INSERT is stored as a
        // single one. Row 1 is id 2 and row 3 is id 4, the one with NULLs.
        QCOMPARE(model->index(2, 1).data(Qt::EditRole).toString(), QString("x'y"));
        QCOMPARE(model->index(1, 2).data(Qt::EditRole).toDouble(), 2.25);
        QVERIFY(model->index(3, 1).data(ResultModel::IsNullRole).toBool());

        // The model pointer taken before close() is used again after it: closing empties the
        // model, columns included, so a view attached to it would show nothing stale.
        query.close();
        QVERIFY(!query.active());
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 0);
    }

    void openFailure_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<QString>("alias"); // empty: the test's own alias
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message"); // part of the server's message
        for (Engine e : {Engine::Sqlite, Engine::Postgres}) {
            const QString n = testenv::engineName(e) + ": ";
            // clang-format off
            QTest::newRow(qPrintable(n + "no such table")) << e << "" << "SELECT * FROM nope" << "nope";
            QTest::newRow(qPrintable(n + "syntax")) << e << "" << "SELEC 1" << "SELEC";
            QTest::newRow(qPrintable(n + "alias not offered")) << e << "Pick Alias" << "SELECT 1" << "Pick Alias";
            QTest::newRow(qPrintable(n + "two statements")) << e << "" << "SELECT 1; SELECT 2" << "";
            // The third row divides by id - 3 = 0, so the statement is valid and fails only while
            // its rows are computed. On SQLite the test swaps in another statement.
            QTest::newRow(qPrintable(n + "error in the first rows"))
                << e << "" << "SELECT id, 10 / (id - 3) FROM t ORDER BY id" << "";
        }
        // clang-format on
    }
    void openFailure()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, alias);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        QStringList ddl = tableOfValues(engine);
        // SQLite yields NULL for a division by zero instead of an error. abs() of the smallest
        // 64-bit integer does fail there, since +9223372036854775808 does not fit, and the CASE
        // confines it to id 3, so that the rows before it are good as on PostgreSQL.
        if (engine == Engine::Sqlite && sql.contains("10 /"))
            sql = "SELECT id, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) END FROM t ORDER BY id";
        const QString own = server.createAlias("fail", ddl);
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(own);
        // A successful open comes first so that there are four rows to lose; on a fresh query the
        // checks for an empty model at the end would pass without proving anything.
        query.setSql("SELECT id FROM t");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(query.model()->rowCount(), 4);

        query.setDatabaseName(alias.isEmpty() ? own : alias);
        query.setSql(sql);
        const QString got = testenv::openQuery(query);
        QVERIFY2(!got.isEmpty(), "the open should fail");
        QVERIFY2(got.contains(message), qPrintable(got));
        // A failed open must not leave the earlier result on show: the query is closed and the
        // four rows and their column are gone.
        QVERIFY(!query.active());
        QCOMPARE(query.model()->rowCount(), 0);
        QCOMPARE(query.model()->columnCount(), 0);
    }

    void parametersBindTheRightRows_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value"); // null: the parameter has no value
        QTest::addColumn<QVariantList>("expected");
        struct Case {
            const char *name, *where;
            DataType type;
            QVariant value;
            QVariantList expected;
        };
        // Each expected list follows from the rows of tableOfValues(). For example n > 15 keeps 20
        // and 30, thus ids 2 and 3; f < 2.5 keeps 1.5 and 2.25, thus ids 1 and 2; ts <= 2002-01-01
        // 12:00 includes row 2, which is exactly equal. The hostile string must be compared as
        // plain text and match nothing.
        const QList<Case> cases = {
            {"integer", "n = :p", DataType::Integer, 20, ids({2})},
            {"smallint", "n > :p", DataType::Smallint, 15, ids({2, 3})},
            {"float", "f < :p", DataType::Float, 2.5, ids({1, 2})},
            {"string", "s = :p", DataType::String, QString("x'y"), ids({3})},
            {"hostile string", "s = :p", DataType::String, QString("';DROP TABLE t;--"), ids({})},
            {"date equal", "d = :p", DataType::Date, QDate(2001, 12, 31), ids({1})},
            {"date range", "d >= :p", DataType::Date, QDate(2002, 1, 1), ids({2, 3})},
            {"time", "tm > :p", DataType::Time, QTime(9, 0), ids({2, 3})},
            {"datetime", "ts <= :p", DataType::DateTime, QDateTime(QDate(2002, 1, 1), QTime(12, 0)), ids({1, 2})},
            {"empty string is a value", "s <> :p", DataType::String, QString(""), ids({1, 2, 3})},
            {"quoted name", "s = :\"a name\"", DataType::String, QString("two"), ids({2})},
        };
        // Every case runs on both engines, 11 cases giving 22 rows. The DataType travels through
        // the test table as an int and is cast back in the test.
        for (Engine e : {Engine::Sqlite, Engine::Postgres})
            for (const Case &c : cases)
                QTest::newRow(qPrintable(testenv::engineName(e) + ": " + c.name))
                    << e << QString(c.where) << int(c.type) << c.value << c.expected;
    }
    void parametersBindTheRightRows()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, where);
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QVariantList, expected);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("params", tableOfValues(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        query.setSql("SELECT id FROM t WHERE " + where + " ORDER BY id");
        // setSql() has already found the parameters by now, without an open. The quoted form :"a
        // name" must count as one parameter too, although its name contains a space.
        QCOMPARE(query.params().count(), 1);
        // p has to be a reference: the type and value set through it must reach the query's own
        // parameter, not a copy.
        Param &p = query.params().at(0);
        p.setDataType(DataType(type));
        p.value = value;
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), expected);

        // The table is whole, whatever the value held.
        query.setSql("SELECT count(*) FROM t");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), ids({4}));
    }

    // A parameter without a value stops the open before anything is sent, whatever else is
    // wrong: the query stays closed and no row changes.
    void unvaluedParameterStopsTheOpen_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<QString>("alias"); // empty: the test's own alias
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value"); // of the first parameter; every other one has none
        QTest::addColumn<QString>("message");
        for (Engine e : {Engine::Sqlite, Engine::Postgres}) {
            const QString n = testenv::engineName(e) + ": ";
            // clang-format off
            QTest::newRow(qPrintable(n + "type but no value"))
                << e << "" << "UPDATE t SET s = :p" << int(DataType::Integer) << QVariant() << "Parameter 'p' has no value";
            // The variant does hold a QDate, but 31 February does not exist, so the date in it is
            // invalid and has to count as no value. The message spells the name as the SQL does,
            // with its capital.
            QTest::newRow(qPrintable(n + "invalid date"))
                << e << "" << "UPDATE t SET d = :Day" << int(DataType::Date) << QVariant(QDate(2001, 2, 31))
                << "Parameter 'Day' has no value";
            // Each occurrence of a name is a parameter of its own. Here :p gets "x" and :P gets
            // nothing, and the capital in the message shows that the second one is meant.
            QTest::newRow(qPrintable(n + "second of a name used twice"))
                << e << "" << "UPDATE t SET s = :p WHERE s <> :P" << int(DataType::String) << QVariant("x")
                << "Parameter 'P' has no value";
            // This alias is not offered, which openFailure() shows to be an error of its own. The
            // message about the parameter must win, so the values have to be checked before the
            // alias.
            QTest::newRow(qPrintable(n + "before the alias is looked up"))
                << e << "Pick Alias" << "DELETE FROM t WHERE id > :p" << int(DataType::Integer) << QVariant()
                << "Parameter 'p' has no value";
        }
        // clang-format on
    }
    void unvaluedParameterStopsTheOpen()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, alias);
        QFETCH(QString, sql);
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString own = server.createAlias("unvalued", tableOfValues(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(own);
        query.setSql("SELECT id FROM t");
        // The query is opened first so that the refused open below has an active query to close.
        QCOMPARE(testenv::openQuery(query), QString());
        QVERIFY(query.active());

        query.setDatabaseName(alias.isEmpty() ? own : alias);
        query.setSql(sql);
        // Only the first parameter is given a type and a value; in the row with :p and :P the
        // second stays as setSql() left it.
        query.params().at(0).setDataType(DataType(type));
        query.params().at(0).value = value;
        // open() is called directly here, not through testenv::openQuery(), because the error must
        // come out of the call itself. The message is compared whole, where openFailure() looks
        // only for a part.
        QCOMPARE(errorOf([&] { query.open(); }), message);
        QVERIFY(!query.active());
        QCOMPARE(query.model()->rowCount(), 0);
        // The refusal closes the query but keeps its alias and SQL, so a caller can supply the
        // missing value and open it again.
        QCOMPARE(query.databaseName(), alias.isEmpty() ? own : alias);
        QCOMPARE(query.sql(), sql);

        query.setDatabaseName(own);
        // This would notice any of the UPDATEs having run: s set to NULL or "x" drops out of the
        // IN list, and d set to NULL fails the second condition. Row 4 is NULL in both columns and
        // is left to the count below.
        query.setSql("SELECT id FROM t WHERE s IN ('one', 'two', 'x''y') AND d IS NOT NULL ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), ids({1, 2, 3}));
        // The count covers the DELETE, and row 4, which the query above cannot see.
        query.setSql("SELECT count(*) FROM t");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), ids({4}));
    }

    // Only the named parameters become placeholders: PostgreSQL's ? operator, a ::cast and a
    // colon inside a string reach the server as written.
    void pgOperatorsUntouched()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres);
        const QString alias = server.createAlias("ops");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // Three things must survive: the ? operator, which a driver could take for a placeholder;
        // the :: of the casts, which must not begin a parameter; and ':x', which is a plain
        // string. Only :p is replaced, so n is 7 + 3 = 10.
        query.setSql("SELECT ('{\"a\":1}'::jsonb ? 'a') AS has, '7'::int + :p AS n, ':x' AS lit");
        query.ParamByName("p").setAsInteger(3);
        QCOMPARE(testenv::openQuery(query), QString());
        ResultModel *model = query.model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data(Qt::EditRole), QVariant(true));
        QCOMPARE(model->index(0, 1).data(Qt::EditRole), QVariant(qlonglong(10)));
        QCOMPARE(model->index(0, 2).data(Qt::EditRole), QVariant(QString(":x")));
    }

    // Typed parameters reach a query that only reads with their types, outside a transaction and
    // inside one, and the result's columns keep theirs: pg_typeof says what the server received.
    void pgParametersKeepTheirTypes()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres);
        const QString alias = server.createAlias("types");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // For statements without parameters: it sets the SQL on the shared query and opens it,
        // returning the error text. The typed SELECT below cannot use it, since its values must be
        // set between setSql() and the open.
        const auto run = [&](const QString &sql) {
            query.setSql(sql);
            return testenv::openQuery(query);
        };
        // The plain pass runs first; the second one wraps the same SELECT in begin and rollback on
        // the same query, so both must deliver identical cells and types.
        for (const bool inTransaction : {false, true}) {
            if (inTransaction)
                QCOMPARE(run("begin"), QString());
            // The inner SELECT names each parameter once and the outer one reads it twice, as
            // value and as type. Writing :i twice would make two parameters, and pg_typeof would
            // then describe a different one from the value beside it.
            query.setSql("SELECT i, pg_typeof(i)::text, f, pg_typeof(f)::text, d, pg_typeof(d)::text, s, "
                         "pg_typeof(s)::text FROM (SELECT :i AS i, :f AS f, :d AS d, :s AS s) AS p");
            query.ParamByName("i").setAsInteger(41);
            query.ParamByName("f").setAsFloat(2.5);
            query.ParamByName("d").setAsDate(QDate(2001, 12, 31));
            query.ParamByName("s").setAsString("x'y");
            QCOMPARE(testenv::openQuery(query), QString());
            const ResultModel *model = query.model();
            QCOMPARE(model->rowCount(), 1);
            const auto cell = [&](int column) { return model->index(0, column).data(Qt::EditRole); };
            // The server receives an integer, as the next cell proves, while the cell itself holds
            // a qlonglong: the width on the server and the type in the model are separate matters.
            QCOMPARE(cell(0), QVariant(qlonglong(41)));
            QCOMPARE(cell(1), QVariant(QString("integer")));
            QCOMPARE(cell(2), QVariant(2.5));
            QCOMPARE(cell(3), QVariant(QString("double precision")));
            QCOMPARE(cell(4), QVariant(QDate(2001, 12, 31)));
            QCOMPARE(cell(5), QVariant(QString("date")));
            QCOMPARE(cell(6), QVariant(QString("x'y")));
            QCOMPARE(cell(7), QVariant(QString("text")));
            if (inTransaction) {
                // The SELECT must neither commit nor end the transaction that begin opened; the
                // rollback then ends it before the test is over.
                QCOMPARE(query.transactionState(), talvane::TransactionState::Open);
                QCOMPARE(run("rollback"), QString());
            }
        }
    }

    // A query's values arrive as the server has them, whatever characters they hold: tabs, line
    // breaks and backslashes inside a text, the text \N apart from NULL, an empty text apart from
    // NULL, bytes, and numbers, dates and booleans typed.
    void pgValuesArriveWhole_data()
    {
        // The expressions are unescaped twice, by C++ and then by the server's E'' syntax. For
        // example E'a\\tb' in this source is sent as E'a\tb', and the server turns that into a
        // real tab.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected"); // invalid: NULL
        // clang-format off
        QTest::newRow("tab")            << "E'a\\tb'" << QVariant(QString("a\tb"));
        QTest::newRow("line breaks")    << "E'l1\\nl2\\r\\n'" << QVariant(QString("l1\nl2\r\n"));
        QTest::newRow("backslashes")    << "E'\\\\back\\\\'" << QVariant(QString("\\back\\"));
        // C++ halves the four backslashes to two and the server halves those to one, leaving the
        // two characters \N. PostgreSQL's COPY text format writes NULL that way, so this row and
        // the NULL row must stay distinguishable.
        QTest::newRow("text \\N")        << "E'\\\\N'" << QVariant(QString("\\N"));
        QTest::newRow("empty text")     << "''" << QVariant(QString(""));
        QTest::newRow("NULL")           << "NULL::text" << QVariant();
        QTest::newRow("not ASCII")      << "'\u00fcn\u00ef \u20ac'" << QVariant(QString("\u00fcn\u00ef \u20ac"));
        QTest::newRow("control chars")  << "E'\\b\\f\\x0b\\x01'" << QVariant(QString("\b\f\v\x01"));
        // The length 4 is given explicitly because the first byte is zero, and a plain C string
        // would end there. The other bytes are 0xff, a backslash and a line feed.
        QTest::newRow("bytes")          << "'\\x00ff5c0a'::bytea" << QVariant(QByteArray("\x00\xff\\\n", 4));
        QTest::newRow("bigint")         << "9223372036854775807" << QVariant(qlonglong(9223372036854775807));
        // The smallest bigint is reached by subtraction because PostgreSQL reads the digits apart
        // from the minus sign, and 9223372036854775808 alone is too large for a bigint.
        QTest::newRow("smallest bigint") << "(-9223372036854775807 - 1)::int8" << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("negative")       << "-42" << QVariant(qlonglong(-42));
        // An int2 arrives as a qlonglong like the wider integers, so code reading the cells needs
        // to handle only one integer type.
        QTest::newRow("zero smallint")  << "0::int2" << QVariant(qlonglong(0));
        QTest::newRow("double")         << "2.5::float8" << QVariant(2.5);
        QTest::newRow("boolean")        << "true" << QVariant(true);
        QTest::newRow("date")           << "'2001-12-31'::date" << QVariant(QDate(2001, 12, 31));
        // An array is not taken apart but arrives as the server's own text for it, with its NULL
        // element as a bare word and the real tab inside the quotes.
        QTest::newRow("array")          << "E'{1,NULL,\"a\\tb\"}'::text[]" << QVariant(QString("{1,NULL,\"a\tb\"}"));
        // clang-format on
    }
    void pgValuesArriveWhole()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres);
        const QString alias = server.createAlias("values");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // The second column guards the border: a tab or line break in v that was taken for a
        // separator would shift or damage 'after', or split the single row in two.
        query.setSql("SELECT " + expression + " AS v, 'after' AS w");
        QCOMPARE(testenv::openQuery(query), QString());
        const ResultModel *model = query.model();
        QCOMPARE(model->rowCount(), 1);
        // An invalid variant in the test data stands for NULL, so the null flag must be the
        // opposite of isValid(). The value itself is compared only when there is one.
        QCOMPARE(model->index(0, 0).data(ResultModel::IsNullRole).toBool(), !expected.isValid());
        if (expected.isValid())
            QCOMPARE(model->index(0, 0).data(Qt::EditRole), expected);
        QCOMPARE(model->index(0, 1).data(Qt::EditRole), QVariant(QString("after")));
    }

    // A query ends as written, with a semicolon or a comment after it, or has no columns at all.
    void pgQueryEndings()
    {
        TESTENV_REQUIRE(Engine::Postgres);
        TestServer server(Engine::Postgres);
        const QString alias = server.createAlias("endings");
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // A line comment at the end would swallow anything appended on the same line, and the
        // semicolon inside "-- seven;" must not count as the start of a second statement. The last
        // text begins with WITH and reads its row through TABLE, so a query cannot be recognised
        // by a leading SELECT alone.
        for (const QString &sql : {QString("select 7;"), QString("select 7 -- seven"), QString("select 7; -- seven;"),
                                   QString("values (7) /* seven */ ;"), QString("with a as (select 7) table a")}) {
            query.setSql(sql);
            QCOMPARE(testenv::openQuery(query), QString());
            QCOMPARE(column0(query.model()), ids({7}));
        }
        // PostgreSQL allows an empty select list: this returns three rows without a single column,
        // and the open must still succeed.
        query.setSql("select from generate_series(1, 3)");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(query.model()->columnCount(), 0);
    }

    // A statement without result columns runs and leaves an empty grid.
    void statementWithoutRows_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void statementWithoutRows()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        TestServer server(engine);
        const QString alias = server.createAlias("norows", tableOfValues(engine));
        talvane::Worker worker;
        Query query(worker);
        query.setDatabaseName(alias);
        // One query runs all three in turn. The INSERT fills only id, so the new row 5 has NULL
        // elsewhere, and the UPDATE touches row 1 alone.
        for (const QString &sql : {QString("INSERT INTO t (id) VALUES (:id)"), QString("CREATE TABLE u (a INTEGER)"),
                                   QString("UPDATE t SET s = 'changed' WHERE id = 1")}) {
            query.setSql(sql);
            // Only the INSERT has a parameter; the other two statements have no "id" to look up.
            if (query.params().count())
                query.ParamByName("id").setAsInteger(5);
            QCOMPARE(testenv::openQuery(query), QString());
            // A statement without a result still counts as open: the query is active, while its
            // model has no columns, no rows and nothing left to fetch.
            QVERIFY(query.active());
            QCOMPARE(query.model()->columnCount(), 0);
            QCOMPARE(query.model()->rowCount(), 0);
            QVERIFY(!query.model()->canFetchMore());
        }
        // The empty grids above do not show that anything happened, so the effects are read back:
        // row 1 by its changed text and row 5 by its id.
        query.setSql("SELECT id FROM t WHERE id = 5 OR s = 'changed' ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), ids({1, 5}));
        // A count of 0 proves that u exists; had the CREATE TABLE not run, this open would fail.
        query.setSql("SELECT count(*) FROM u");
        QCOMPARE(testenv::openQuery(query), QString());
        QCOMPARE(column0(query.model()), ids({0}));
    }
};

// The test runs on a QCoreApplication without a GUI, so the model is checked through its data
// roles and needs no view or display.
QTEST_GUILESS_MAIN(TestClientQuery)
#include "tst_client_query.moc"
