// The statement log's line for each statement of a script: the command's name from PostgreSQL's
// tag or the statement's own words, and what it did.
#include <QTest>
#include "execution/ScriptLog.h"

using namespace talvane;

// Checks the statement log's text functions with tables of rows: `commandName`, `scriptLogLine`
// and `scriptFailureText` get plain values, and the returned string is compared whole. Qt Test
// pairs each slot with the `_data` slot of the same name, runs that one first, then calls the test
// once per row. The rows share no state, so a new case needs only a new row whose values follow
// the order of the `addColumn` calls.
class TestScriptLog : public QObject {
    Q_OBJECT
private slots:
    void commandNames_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        // The numbers after the command word are dropped: "INSERT 0 3" gives "INSERT".
        QTest::newRow("tag with counts") << "insert into t values (1), (2), (3)"
                                         << "INSERT 0 3"
                                         << "INSERT";
        QTest::newRow("tag of two words") << "create table t (x int)"
                                          << "CREATE TABLE"
                                          << "CREATE TABLE";
        // The statement starts with `with`, yet "DELETE 2" decides the name. From here on the tag
        // is empty, so the name has to come from the statement's text.
        QTest::newRow("tag wins over the words") << "with c as (select 1) delete from t"
                                                 << "DELETE 2"
                                                 << "DELETE";
        QTest::newRow("create") << "create table t (x)"
                                << ""
                                << "CREATE TABLE";
        // Words between the verb and the object kind are left out, so `temp`, `or replace` and
        // `unique` do not reach the name, which is in capitals whatever the case typed.
        QTest::newRow("create temp") << "create temp table t (x)"
                                     << ""
                                     << "CREATE TABLE";
        QTest::newRow("create or replace") << "CREATE OR REPLACE VIEW v AS select 1"
                                           << ""
                                           << "CREATE VIEW";
        QTest::newRow("create unique index") << "create unique index i on t (x)"
                                             << ""
                                             << "CREATE INDEX";
        QTest::newRow("drop if exists") << "drop table if exists t"
                                        << ""
                                        << "DROP TABLE";
        QTest::newRow("alter") << "alter table t add column y"
                               << ""
                               << "ALTER TABLE";
        // The semicolon inside the comment must neither end the statement nor hide the `insert` on
        // the next line.
        QTest::newRow("after a line comment") << "-- note; here\ninsert into t values (1)"
                                              << ""
                                              << "INSERT";
        QTest::newRow("after a block comment") << "/* c */ update t set x = 1"
                                               << ""
                                               << "UPDATE";
        // The name comes from the statement after the `with` list, not from the `select` inside
        // the parentheses.
        QTest::newRow("with, then insert") << "with c as (select 1 as x) insert into t select x from c"
                                           << ""
                                           << "INSERT";
        // Here `values` stands in nested parentheses and must be passed over to reach the outer
        // `select`.
        QTest::newRow("with, values inside") << "with c(x) as (values (1)) select x from c"
                                             << ""
                                             << "SELECT";
        QTest::newRow("insert or replace") << "insert or replace into t values (1)"
                                           << ""
                                           << "INSERT";
        QTest::newRow("pragma") << "pragma user_version"
                                << ""
                                << "PRAGMA";
        // A statement that opens with a parenthesis yields an empty name, even though `select`
        // follows.
        QTest::newRow("no words") << "(select 1)"
                                  << ""
                                  << "";
    }

    void commandNames()
    {
        QFETCH(QString, statement);
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QCOMPARE(commandName(statement, tag), name);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("hasColumns");
        // The stream operator checks each value's type against its column, hence the `LL` suffix
        // on the counts below.
        QTest::addColumn<qint64>("fetched");
        QTest::addColumn<bool>("allFetched");
        QTest::addColumn<qint64>("affected"); // -1: none counted
        QTest::addColumn<QString>("line");
        QTest::newRow("insert") << "insert into t values (1), (2), (3)"
                                << "" << false << 0LL << false << 3LL << "INSERT: 3 rows";
        QTest::newRow("one row") << "update t set x = 1"
                                 << "UPDATE 1" << false << 0LL << false << 1LL << "UPDATE: 1 row";
        // Zero is a real count and reads "0 rows"; only a missing count, as in the next row, gives
        // "done".
        QTest::newRow("none") << "delete from t"
                              << "DELETE 0" << false << 0LL << false << 0LL << "DELETE: 0 rows";
        QTest::newRow("ddl") << "create table t (x)"
                             << "" << false << 0LL << false << -1LL << "CREATE TABLE: done";
        QTest::newRow("select, all") << "select count(*) from t"
                                     << "SELECT 1" << true << 1LL << true << -1LL << "SELECT: 1 row";
        // With `allFetched` false the total is not known yet, so the line says "fetched" after the
        // number.
        QTest::newRow("select, more to come") << "select * from big"
                                              << "" << true << 1000LL << false << -1LL << "SELECT: 1,000 rows fetched";
        QTest::newRow("returning") << "insert into t values (1) returning x"
                                   << "INSERT 0 1" << true << 1LL << true << 1LL << "INSERT: 1 row";
    }

    void lines()
    {
        QFETCH(QString, statement);
        QFETCH(QString, tag);
        QFETCH(bool, hasColumns);
        QFETCH(qint64, fetched);
        QFETCH(bool, allFetched);
        QFETCH(qint64, affected);
        QFETCH(QString, line);
        ScriptStep step{statement, tag, hasColumns, fetched, allFetched, {}};
        // A row's -1 leaves `affectedRows` as the empty braces made it, which keeps "none counted"
        // apart from a count of 0.
        if (affected >= 0)
            step.affectedRows = affected;
        // The fixed English locale makes 1000 print as "1,000" on a machine with any regional
        // settings.
        QCOMPARE(scriptLogLine(step, QLocale(QLocale::English)), line);
    }

    // A failing statement of a script is named in its error box, cut short when it is long.
    void failureText_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short, trimmed") << "\n  insert into t values (1)  \n"
                                        << "insert into t values (1)";
        // Exactly 300 UTF-16 units pass unchanged.
        const QString exact = QString(300, u'x');
        QTest::newRow("at the limit") << exact << exact;
        // These 301 units are cut to the first 300, 299 x and the y, and the ellipsis is added on
        // top of them.
        QTest::newRow("past the limit") << QString(299, u'x') + "yz" << QString(299, u'x') + "y\u2026";
        // A character outside the BMP straddling the cut is not halved.
        QTest::newRow("surrogate pair at the cut")
            << QString(299, u'x') + QString::fromUcs4(U"\U0001F600") + "tail" << QString(299, u'x') + "\u2026";
    }

    void failureText()
    {
        QFETCH(QString, statement);
        QFETCH(QString, shown);
        // The error's own words come first and unchanged, then a blank line and the statement.
        QCOMPARE(scriptFailureText("no such table: t", statement), "no such table: t\n\nStatement: " + shown);
    }
};

QTEST_GUILESS_MAIN(TestScriptLog)
#include "tst_scriptlog.moc"
