/*
 * Checks, line by line, the Delphi source text that delphiSourceLines builds from an alias, the
 * lines of an SQL statement and a grid of parameters. The expected text is put together as a fixed
 * opening, a varying middle and a fixed closing. One test spells out a complete middle, one varies
 * the grid under a fixed statement, and one varies alias and SQL with a grid that has no data
 * rows. The grid must be filled before the call, since its rows decide which parameter blocks
 * appear.
 */
#include <QTest>
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"

using namespace talvane;

namespace {

// Leading and trailing blanks are part of the expected text and are compared exactly, so an editor
// that trims strings or a tidy-up here would make the tests fail.
const QStringList opening{
    "procedure TForm1.Talvane;  ",
    "var  ",
    " ffQuery:TffQuery; ",
    " begin ",
    "    try   ",
    "      ffQuery := TffQuery.create(Self); ",
};

const QStringList closing{
    "  ", "  ffQuery.open;  ", "  ", "  ",       " ShowMessage('ffQuery Open');",
    "  ", "  ffQuery.free;  ", "  ", "   end; ", " end; ",
};

// A grid holding exactly the given data rows (name, type, value).
void fill(ParamGrid &grid, const QList<QStringList> &rows)
{
    // Row 0 is the header, so data row r goes to grid row r + 1. An empty list leaves the header
    // alone.
    grid.setRows(1 + int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            grid.setCell(c, r + 1, rows[r].value(c));
}

} // namespace

class TestDelphiSource : public QObject {
    Q_OBJECT
private slots:
    // A whole listing with one Date parameter: the alias line, one add call for each SQL line,
    // then the parameter's block of blank line, comment, data type and value.
    void workedExample()
    {
        ParamGrid grid;
        fill(grid, {{"Temp", "Date", "01/02/2001"}});
        const QStringList expected = opening + QStringList{
            "      ffQuery.database:=demo;",
            "      ffQuery.add('select * From Tipulim');",
            "      ffQuery.add('where DFrom>:Temp');",
            "  ",
            "  // set Param sqDate ",
            "      ffQuery.ParamByName('Temp').dataType:=ftDate;",
            "      ffQuery.ParamByName('Temp').asDateTime:=StrToDate(01/02/2001);",
        } + closing;
        const QStringList got = delphiSourceLines("demo", {"select * From Tipulim", "where DFrom>:Temp"}, grid);
        // A failed QCOMPARE leaves the test, so the loop below never indexes past the end of got.
        // Comparing single lines then makes a failure name the two lines that differ.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(got[i], expected[i]);
    }

    // The part between the alias line and the closing lines.
    void rows_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("lines");
        // The start shared by the two ParamByName lines of a block; each row adds the quoted
        // parameter name and the rest.
        const QString st = "      ffQuery.ParamByName(";
        // clang-format off
        QTest::newRow("no data row") << QList<QStringList>{} << QStringList{};
        // Even a row without a type adds one blank line, so it differs from having no row at all.
        QTest::newRow("empty type: only the blank line") << QList<QStringList>{{"a", "", "1"}} << QStringList{"  "};
        // Type names are matched exactly. Another case, or the leading blank in the next row,
        // counts as no known type and leaves only the blank line.
        QTest::newRow("type in lower case") << QList<QStringList>{{"a", "integer", "1"}} << QStringList{"  "};
        QTest::newRow("type with a blank") << QList<QStringList>{{"a", " Integer", "1"}} << QStringList{"  "};
        QTest::newRow("Integer") << QList<QStringList>{{"id", "Integer", "7"}}
                                 << QStringList{"  ", "  // set Param sqInteger ", st + "'id').dataType:=ftInteger;",
                                                st + "'id').asInteger:=7;"};
        // 70000 is above the 16-bit limit of 32767 and is still written as given: values are not
        // checked against their type.
        QTest::newRow("SmallInteger") << QList<QStringList>{{"n", "SmallInteger", "70000"}}
                                      << QStringList{"  ", "  // set Param sqSmallInteger ",
                                                     st + "'n').dataType:=ftSmallInt;", st + "'n').AsSmallInt:=70000;"};
        // Strings become Delphi literals, with an inner quote doubled: It's turns into 'It''s'.
        QTest::newRow("String quoted") << QList<QStringList>{{"Temp", "String", "It's"}}
                                       << QStringList{"  ", "  // set Param sqString ",
                                                      st + "'Temp').dataType:=ftString;",
                                                      st + "'Temp').asString:='It''s';"};
        QTest::newRow("String empty") << QList<QStringList>{{"s", "String", ""}}
                                      << QStringList{"  ", "  // set Param sqString ", st + "'s').dataType:=ftString;",
                                                     st + "'s').asString:='';"};
        // Only String values are quoted. A number is copied as typed, so its quote stays single.
        QTest::newRow("Double verbatim with quote") << QList<QStringList>{{"d", "Double", "1'5"}}
                                                    << QStringList{"  ", "  // set Param sqDouble ",
                                                                   st + "'d').dataType:=ftFloat;",
                                                                   st + "'d').asFloat:=1'5;"};
        // An empty value still gets its assignment, with nothing between ":=" and ";". An empty
        // String gives '' instead, as above.
        QTest::newRow("Double empty") << QList<QStringList>{{"d", "Double", ""}}
                                      << QStringList{"  ", "  // set Param sqDouble ", st + "'d').dataType:=ftFloat;",
                                                     st + "'d').asFloat:=;"};
        // Dates and times are passed to a conversion call that matches the type, with the grid's
        // text copied between the parentheses.
        QTest::newRow("DateTime") << QList<QStringList>{{"t", "DateTime", "31/12/2001 10:00"}}
                                  << QStringList{"  ", "  // set Param sqDateTime ", st + "'t').dataType:=ftDateTime;",
                                                 st + "'t').asDateTime:=StrToDateTime(31/12/2001 10:00);"};
        QTest::newRow("Time empty") << QList<QStringList>{{"t", "Time", ""}}
                                    << QStringList{"  ", "  // set Param sqTime ", st + "'t').dataType:=ftTime;",
                                                   st + "'t').asDateTime:=StrToTime();"};
        // The type alone decides whether a block is written; a missing name just gives ''.
        QTest::newRow("empty name still gets its block")
            << QList<QStringList>{{"", "Integer", "5"}}
            << QStringList{"  ", "  // set Param sqInteger ", st + "'').dataType:=ftInteger;", st + "'').asInteger:=5;"};
        // Names are quoted like String values, so o'k becomes 'o''k', while the date stays as
        // typed.
        QTest::newRow("quote in the name") << QList<QStringList>{{"o'k", "Date", "1/1/2001"}}
                                           << QStringList{"  ", "  // set Param sqDate ", st + "'o''k').dataType:=ftDate;",
                                                          st + "'o''k').asDateTime:=StrToDate(1/1/2001);"};
        // Blocks follow the grid and are not sorted by name. The untyped middle row adds its blank
        // line just before the one that opens the block for c, hence two in a row.
        QTest::newRow("rows in table order")
            << QList<QStringList>{{"b", "Time", "10:00"}, {"a", "", ""}, {"c", "Double", "2"}}
            << QStringList{"  ", "  // set Param sqTime ", st + "'b').dataType:=ftTime;",
                           st + "'b').asDateTime:=StrToTime(10:00);", "  ", "  ", "  // set Param sqDouble ",
                           st + "'c').dataType:=ftFloat;", st + "'c').asFloat:=2;"};
        // clang-format on
    }

    void rows()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, lines);
        ParamGrid grid;
        fill(grid, rows);
        // Alias and SQL stay the same for all rows, so a difference can only come from the grid.
        const QStringList got = delphiSourceLines("A", {"select 1"}, grid);
        const QStringList expected =
            opening + QStringList{"      ffQuery.database:=A;", "      ffQuery.add('select 1');"} + lines + closing;
        QCOMPARE(got, expected);
    }

    void editorLines_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QStringList>("sqlLines");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty editor: alias line, then closing")
            << "Pick Alias" << QStringList{} << QStringList{"      ffQuery.database:=Pick Alias;"};
        // An empty SQL line keeps its add call with '', so the lines of the statement stay one to
        // one with the calls.
        QTest::newRow("empty line and quote")
            << "x" << QStringList{"select 'a'", "", "from t"}
            << QStringList{"      ffQuery.database:=x;", "      ffQuery.add('select ''a''');", "      ffQuery.add('');",
                           "      ffQuery.add('from t');"};
        // The alias goes in without quotes or doubling, unlike the SQL lines.
        QTest::newRow("alias verbatim") << "it's" << QStringList{"q"}
                                        << QStringList{"      ffQuery.database:=it's;", "      ffQuery.add('q');"};
    }

    void editorLines()
    {
        QFETCH(QString, alias);
        QFETCH(QStringList, sqlLines);
        QFETCH(QStringList, lines);
        ParamGrid grid;
        grid.setRows(1); // header row alone
        // With no data rows, the closing must follow straight after the last add call, or after
        // the alias line when there is no SQL.
        QCOMPARE(delphiSourceLines(alias, sqlLines, grid), opening + lines + closing);
    }
};

QTEST_GUILESS_MAIN(TestDelphiSource)
#include "tst_delphisource.moc"
