/*
 * Pins down how SQL text is split into named parameters and how the result is used. Table rows
 * feed a text to scanParams and compare the names found, first under one reading and then for
 * SQLite and PostgreSQL side by side. The occurrences then go to toPositional, which replaces them
 * with numbered placeholders, and to ParamList, which keeps types and values by name when the text
 * changes. Expected lists hold the names in text order with duplicates, so a change in scanning
 * order shows up as well.
 */
#include <QTest>
#include "client/ParamScanner.h"
#include "client/Params.h"
#include "common/Error.h"

using namespace talvane;

// Qt Test calls the private slots by itself. A slot with a partner of the same name plus _data
// runs once for each row that the partner adds, and QFETCH reads the columns by the names given
// there.
class TestParamScanner : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");

        // clang-format off
        QTest::newRow("operator before, name at line end") << "select * From Tipulim where DFrom>:Temp\n" << QStringList{"Temp"};
        QTest::newRow("name at text end") << "where a=:Temp" << QStringList{"Temp"};
        // Comparison signs do not end a name, so the scan runs on to the end of the text and the
        // name is "Temp>5". toPositional has to replace that whole stretch.
        QTest::newRow("operator after the name belongs to it") << "where x=:Temp>5" << QStringList{"Temp>5"};
        // The names end, in order, at a closing bracket, comma, semicolon, blank, carriage return
        // and line feed. The tab follows the plain word e, so it ends no name here.
        QTest::newRow("each terminator")
            << "f(:a) and :b,:c;:d e\t:f\r:g\n" << QStringList{"a", "b", "c", "d", "f", "g"};
        QTest::newRow("dot and brackets stay in the name") << ":t.x=:y[1]" << QStringList{"t.x=:y[1]"};
        QTest::newRow("duplicates give one entry each") << ":a + :b + :a" << QStringList{"a", "b", "a"};
        QTest::newRow("letter case kept") << ":Id = :ID or :id" << QStringList{"Id", "ID", "id"};
        // The character right after the colon is taken whatever it is. Here the first blank
        // becomes the name and the second one ends it; the next rows do the same with a bracket
        // and a line break.
        QTest::newRow("colon then two blanks") << "x=:  y" << QStringList{" "};
        QTest::newRow("colon then blank and word") << "x=: y z" << QStringList{" y"};
        QTest::newRow("colon then terminator") << "f(:)" << QStringList{")"};
        QTest::newRow("colon then line break") << "x=:\nfrom t" << QStringList{"\nfrom"};
        QTest::newRow("colon last") << "x=:" << QStringList{};
        QTest::newRow("double colon cast") << "select a::int from t where b=:p" << QStringList{"p"};
        QTest::newRow("cast after a parameter belongs to its name") << "select :v::numeric / 3" << QStringList{"v::numeric"};
        // The first two colons are used up as a cast, and the third one starts the name a. With
        // four colons there are two pairs and nothing is left to start a name.
        QTest::newRow("triple colon: scan goes on behind the pair") << "x:::a" << QStringList{"a"};
        QTest::newRow("four colons") << "x::::a" << QStringList{};
        QTest::newRow("quoted name") << "where n=:\"a b\" and m=:c" << QStringList{"a b", "c"};
        QTest::newRow("quoted name keeps terminators") << ":\"x,y);\"" << QStringList{"x,y);"};
        QTest::newRow("empty quoted name") << ":\"\"" << QStringList{""};
        QTest::newRow("unclosed quoted name quotes the rest") << ":\"abc :d" << QStringList{};
        QTest::newRow("single quotes skipped") << "where s=':x' and t=:y" << QStringList{"y"};
        QTest::newRow("double quotes skipped") << "select \":x\" from t where a=:y" << QStringList{"y"};
        QTest::newRow("back quotes skipped") << "select `:x` from t where a=:y" << QStringList{"y"};
        QTest::newRow("doubled quote inside a string") << "where s='It''s :x' and t=:y" << QStringList{"y"};
        QTest::newRow("colon straight after a string") << "'a':b" << QStringList{"b"};
        // The double quote opens a second level inside the single quotes. Closing it returns to
        // the first level, so :y is still quoted and :z is the first colon outside.
        QTest::newRow("nested two levels") << "'a\":x\"b :y' :z" << QStringList{"z"};
        QTest::newRow("nested five levels")
            << "'1\"2`3'4\"5 :x \"4'3`2\"1' :y" << QStringList{"y"};
        // Five quotes are open when the lone back quote comes, and it opens nothing. The five
        // closers then match in reverse order; had a sixth level been opened, they would not fit
        // and :y would stay quoted.
        QTest::newRow("sixth quote is plain at depth five")
            << "'1\"2`3'4\"5 ` :x \"'`\"' :y" << QStringList{"y"};
        // The double quote opens level two, so the following single quote opens level three
        // instead of closing level one. Nothing closes after that and :x counts as quoted.
        QTest::newRow("inner quote of another kind must close") << "'say \"hi' :x" << QStringList{};
        QTest::newRow("unclosed quote quotes the rest") << "where a=:p and s='open :q" << QStringList{"p"};
        QTest::newRow("colon inside a name") << ":a:b c" << QStringList{"a:b"};
        QTest::newRow("non-latin name") << "where n=:שם and m=:Grüße" << QStringList{"שם", "Grüße"};
        // clang-format on
    }

    void names()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QStringList got;
        for (const ParamOccurrence &o : scanParams(sql))
            got.append(o.name);
        QCOMPARE(got, names);
    }

    // PostgreSQL reads more of the text as quoted than the described rules do; the same text on
    // SQLite keeps the described reading.
    void postgresNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("sqlite");
        QTest::addColumn<QStringList>("postgres");
        // clang-format off
        QTest::newRow("assignment in a dollar body")
            << "do $$ declare x int; begin x:=1; end $$" << QStringList{"=1"} << QStringList{};
        // SQLite reads := as a colon starting a name, which the blank ends after "=". PostgreSQL
        // takes it as an assignment or named argument and finds v alone.
        QTest::newRow("assignment outside a body") << "select f(a := 1, b => :v)" << QStringList{"=", "v"} << QStringList{"v"};
        QTest::newRow("array slice") << "select arr[1:2] from t where a = :v" << QStringList{"2]", "v"} << QStringList{"v"};
        QTest::newRow("open-ended slices") << "select a[:2], a[2:], a[:] from t" << QStringList{"2]", "]", "]"} << QStringList{};
        QTest::newRow("nested subscripts") << "select m[1][2:3], :v" << QStringList{"3]", "v"} << QStringList{"v"};
        QTest::newRow("parameter in a dollar body")
            << "select $$ :v $$, :w" << QStringList{"v", "w"} << QStringList{"w"};
        // A tagged body ends at the same tag, so the inner $$ does not close $q$ and :v stays
        // inside.
        QTest::newRow("tagged dollar body holding $$")
            << "select $q$ $$ :v $q$, :w" << QStringList{"v", "w"} << QStringList{"w"};
        QTest::newRow("positional $1 is no dollar quote") << "select $1, :w, $2" << QStringList{"w"} << QStringList{"w"};
        QTest::newRow("dollar inside a name is no quote") << "select a$b$ :w" << QStringList{"w"} << QStringList{"w"};
        // On SQLite the backslash means nothing: the string closes after it, the next quote opens
        // a new one up to ':, and notparam' lands outside. On PostgreSQL the escaped quote stays
        // in the string, and so does :notparam in the one after it.
        QTest::newRow("backslash-escaped quote in an E string")
            << "select E'it\\'s', ':notparam', :w" << QStringList{"notparam'", "w"} << QStringList{"w"};
        QTest::newRow("E string with doubled quote and :x")
            << "select e'a''b :x', :w" << QStringList{"w"} << QStringList{"w"};
        QTest::newRow("a name ending in e is no E string")
            << "select name'x', :w" << QStringList{"w"} << QStringList{"w"};
        QTest::newRow("unclosed dollar quote quotes the rest") << "select :a, $$ :b" << QStringList{"a", "b"} << QStringList{"a"};
        QTest::newRow("described rules stay: cast, quoted name")
            << "select :v::int, :\"a b\", a::text" << QStringList{"v::int", "a b"} << QStringList{"v::int", "a b"};
        // clang-format on
    }
    void postgresNames()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, sqlite);
        QFETCH(QStringList, postgres);
        const auto names = [&](Engine engine) {
            QStringList got;
            for (const ParamOccurrence &o : scanParams(sql, engine))
                got.append(o.name);
            return got;
        };
        QCOMPARE(names(Engine::Sqlite), sqlite);
        QCOMPARE(names(Engine::Postgres), postgres);
    }

    void positional_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgres");

        // clang-format off
        QTest::newRow("one")
            << "select * from t where d>:Temp\n" << "select * from t where d>?1\n" << "select * from t where d>$1\n";
        // Both places get a number of their own although the name is the same, so values have to
        // be supplied per occurrence and not per name.
        QTest::newRow("duplicates numbered apart") << "a=:x or b=:x" << "a=?1 or b=?2" << "a=$1 or b=$2";
        QTest::newRow("quoted name replaced whole") << "a=:\"b c\" and d" << "a=?1 and d" << "a=$1 and d";
        QTest::newRow("casts, strings and operators untouched")
            << "select a::int, ':x', b ? 'k', \"c:d\" from t where e=:p;"
            << "select a::int, ':x', b ? 'k', \"c:d\" from t where e=?1;"
            << "select a::int, ':x', b ? 'k', \"c:d\" from t where e=$1;";
        QTest::newRow("no parameters") << "select 1" << "select 1" << "select 1";
        QTest::newRow("operator in the name goes too") << "x=:Temp>5 and y" << "x=?1 and y" << "x=$1 and y";
        // One parameter named "v::numeric" (see names), but the cast is the statement's.
        QTest::newRow("cast after a parameter stays")
            << "select :v::numeric / 3, :w::text::int" << "select ?1::numeric / 3, ?2::text::int"
            << "select $1::numeric / 3, $2::text::int";
        QTest::newRow("cast glued to a word")
            << "a:v::int2" << "a ?1::int2" << "a $1::int2";
        QTest::newRow("quoted name keeps its colons")
            << "a=:\"v::x\"::int" << "a=?1::int" << "a=$1::int";
        // A blank is put in where a placeholder would touch a word or digit. Without it the second
        // one would read $25 instead of parameter 2 followed by 5.
        QTest::newRow("glued to a digit or a word")
            << "a:b + :\"q\"5" << "a ?1 + ?2 5" << "a $1 + $2 5";
        // clang-format on
    }

    void positional()
    {
        QFETCH(QString, sql);
        QFETCH(QString, sqlite);
        QFETCH(QString, postgres);
        const auto occ = scanParams(sql);
        QCOMPARE(toPositional(sql, occ, Engine::Sqlite), sqlite);
        QCOMPARE(toPositional(sql, occ, Engine::Postgres), postgres);
    }

    void occurrenceRanges()
    {
        // begin is the colon and end lies one past the last character, closing quote included. The
        // first range is 2 to 4, the second 11 to 17.
        const QString sql = "a=:x and b=:\"y z\" and c::int";
        const auto occ = scanParams(sql);
        QCOMPARE(occ.size(), 2);
        QCOMPARE(sql.mid(occ[0].begin, occ[0].end - occ[0].begin), QString(":x"));
        QCOMPARE(sql.mid(occ[1].begin, occ[1].end - occ[1].begin), QString(":\"y z\""));
    }

    // Types and values carry over by name into a new text; only the first new entry of a name
    // takes them, from the last old entry of that name.
    void carryOver()
    {
        ParamList list;
        list.rebuild(scanParams(":a :B :a"));
        list.at(0).setAsInteger(1);
        list.at(1).setAsString("b");
        list.at(2).setAsFloat(2.5);

        // Names match without regard to case. The last old a, Float 2.5 at index 2, goes to the
        // new A at index 0, while the a at index 3 stays empty because A has already taken it.
        list.rebuild(scanParams(":A :b :c :a"));
        QCOMPARE(list.names(), (QStringList{"A", "b", "c", "a"}));
        QCOMPARE(list.at(0).dataType, DataType::Float);
        QCOMPARE(list.at(0).value, QVariant(2.5));
        QCOMPARE(list.at(1).dataType, DataType::String);
        QCOMPARE(list.at(1).value, QVariant("b"));
        QCOMPARE(list.at(2).dataType, DataType::Unknown);
        QVERIFY(!list.at(2).hasValue());
        QCOMPARE(list.at(3).dataType, DataType::Unknown);
        QVERIFY(!list.at(3).hasValue());

        list.rebuild(scanParams("select 1"));
        QCOMPARE(list.count(), 0);
        list.rebuild(scanParams(":a"));
        QVERIFY(!list.at(0).hasValue()); // nothing remembered past a text without it
    }

    void ParamByName()
    {
        ParamList list;
        list.rebuild(scanParams(":ID and :id"));
        Param &p = list.byName("id");
        // Comparing addresses shows that byName hands out the entry in the list itself, and the
        // first one when names differ in case alone.
        QVERIFY(&p == &list.at(0));
        QVERIFY(list.find("Id") == &list.at(0));
        QVERIFY(list.find(":ID") == nullptr);
        try {
            list.byName("nope");
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("Parameter 'nope' not found"));
        }
    }

    void setDataTypeClearsValue()
    {
        Param p;
        // The value has to be set before the type, otherwise there would be nothing for
        // setDataType to clear.
        p.setAsInteger(5);
        p.setDataType(DataType::Date);
        QCOMPARE(p.dataType, DataType::Date);
        QVERIFY(!p.hasValue());
    }
};

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestParamScanner)
#include "tst_paramscanner.moc"
