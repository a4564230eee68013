// Which statements only read, so that a result let go may end before its last row: a word that
// can change data anywhere outside quotes and comments makes the statement one to complete. And
// a query's text without the semicolons that end it.
#include <QRegularExpression>
#include <QTest>
#include "client/StatementKind.h"

// Checks three functions that judge or trim SQL by its text alone, so no database is opened. The
// slots work in pairs: Qt Test runs the one ending in _data first, then calls its partner once per
// row, where QFETCH reads the columns by name. A column renamed or retyped in one slot has to
// change in the other as well.
class TestStatementKind : public QObject {
    Q_OBJECT
private slots:
    void onlyReads_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("reads");
        // clang-format off
        QTest::newRow("select")               << "select * from t" << true;
        QTest::newRow("leading comment")      << "-- look\n/* and */ SELECT 1" << true;
        QTest::newRow("parenthesised")        << "(select 1) union all (select 2)" << true;
        QTest::newRow("values")               << "VALUES (1), (2)" << true;
        QTest::newRow("table")                << "table t" << true;
        QTest::newRow("show")                 << "show search_path" << true;
        QTest::newRow("explain")              << "explain select * from t" << true;
        // EXPLAIN ANALYZE runs the statement it explains, so this delete would take place, while
        // plain explain only plans.
        QTest::newRow("explain analyze")      << "explain analyze delete from t" << false;
        // The inner select only reads, so it is ANALYZE in the option list that makes this false.
        QTest::newRow("explain (analyze)")    << "EXPLAIN (ANALYZE, BUFFERS) select 1" << false;
        QTest::newRow("with reading")         << "with a as (select 1 as x) select x from a" << true;
        QTest::newRow("with update")          << "with u as (update t set v = 1 returning id) select * from u" << false;
        QTest::newRow("with delete")          << "WITH d AS (DELETE FROM t RETURNING *) SELECT count(*) FROM d" << false;
        QTest::newRow("select into")          << "select * into copy_of_t from t" << false;
        QTest::newRow("for update")           << "select * from t for update" << false;
        QTest::newRow("insert returning")     << "insert into t values (1) returning *" << false;
        QTest::newRow("update returning")     << "update t set v = 0 returning *" << false;
        QTest::newRow("delete")               << "delete from t" << false;
        QTest::newRow("merge")                << "merge into t using s on t.id = s.id when matched then delete" << false;
        QTest::newRow("word in a string")     << "select 'delete from t' as s" << true;
        QTest::newRow("word in a name")       << "select \"update\" from t" << true;
        QTest::newRow("word in a comment")    << "select 1 -- then update t\n" << true;
        QTest::newRow("word in nested /* */") << "select 1 /* a /* update */ delete */" << true;
        QTest::newRow("word in $$")           << "select $q$ insert $q$ as s" << true;
        QTest::newRow("E string escape")      << "select E'it\\'s' as s, 2 as delete_count" << true;
        // The backslash keeps the second quote from closing the string. Without that rule the
        // string would end there and update would count as a word.
        QTest::newRow("E string hides quote") << "select E'\\' update t' as s" << true;
        QTest::newRow("part of a word")       << "select updated_at, deleted from t" << true;
        QTest::newRow("begin")                << "begin" << false;
        QTest::newRow("call")                 << "call p()" << false;
        QTest::newRow("pragma")               << "pragma table_info(t)" << false;
        QTest::newRow("empty")                << "  -- nothing\n" << false;
        // clang-format on
    }
    void onlyReads()
    {
        QFETCH(QString, sql);
        QFETCH(bool, reads);
        QCOMPARE(talvane::statementOnlyReads(sql), reads);
        // Only a query among them is one to read as COPY text.
        const QString first = sql.trimmed().section(QRegularExpression("\\W+"), 0, 0, QString::SectionSkipEmpty);
        // SkipEmpty drops the empty field before a leading bracket, so "(select 1) ..." gives
        // "select". This split knows nothing of comments ("-- look" gives "look"), so a row for
        // show or explain must start with that very word.
        const bool query = reads && !QStringList{"show", "explain"}.contains(first.toLower());
        QCOMPARE(talvane::statementIsQuery(sql), query);
    }

    // The semicolons that end a statement go, and nothing else: comments after them stay, and a
    // semicolon inside quotes or a comment is kept.
    void withoutFinalSemicolons_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("none")              << "select 1" << "select 1";
        QTest::newRow("one")               << "select 1;" << "select 1";
        // Only the two semicolons go. The blank before each of them stays, which is why two spaces
        // precede the line break.
        QTest::newRow("two and spaces")    << "select 1 ; ;\n" << "select 1  \n";
        QTest::newRow("comment after")     << "select 1; -- done;" << "select 1 -- done;";
        QTest::newRow("block comment")     << "select 1 /* ; */" << "select 1 /* ; */";
        QTest::newRow("in a string")       << "select ';'" << "select ';'";
        QTest::newRow("in dollar quotes")  << "select $$;$$;" << "select $$;$$";
        // The semicolon has code after it, so it ends no final statement and must stay.
        QTest::newRow("between statements") << "select 1; select 2" << "select 1; select 2";
        // clang-format on
    }
    void withoutFinalSemicolons()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(talvane::withoutFinalSemicolons(sql), expected);
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included after the class.
QTEST_MAIN(TestStatementKind)
#include "tst_statement_kind.moc"
