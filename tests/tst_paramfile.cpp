/*
 * Pins down how a ParamGrid is written as a delimited parameter file and read back, from exact
 * bytes through encodings to refused input. Small helpers build a grid from rows of strings and
 * turn bytes back into such rows, so a case can be stated as plain data. A function ending in
 * _data fills a table, and Qt Test runs the slot it is named after once per row. Two rules shape
 * many cases: reading goes into an existing grid whose uncovered cells keep their text, and the
 * delimiter is worked out from the first two lines.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "common/Error.h"
#include "documents/ParamFile.h"
#include "execution/ParamGrid.h"

using namespace talvane;

using Cells = QList<QStringList>;
// Makes the row lists known to Qt's meta-type system, through which addColumn and QFETCH pass the
// values of a data table.
Q_DECLARE_METATYPE(Cells)

namespace {

// Sizes the grid to the number of rows and the widest row, then copies the text. Cells beyond the
// end of a shorter row are not written, so they keep what the grid held.
void fill(ParamGrid &grid, const Cells &cells)
{
    int cols = 0;
    for (const QStringList &row : cells)
        cols = std::max(cols, int(row.size()));
    // Sizing comes first because a new grid already has two rows and three columns: a one-row or
    // one-column case has to shrink it, which setCell cannot do.
    grid.setRows(int(cells.size()));
    grid.setCols(cols);
    for (int r = 0; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            grid.setCell(c, r, cells[r][c]);
}

// Reads into a new grid, so the result is at least three columns wide and header cells the bytes
// do not cover still say Name, Type or Value.
Cells parsed(const QByteArray &bytes)
{
    ParamGrid grid;
    parseParamFile(bytes, grid);
    return grid.allCells();
}

const QStringList Header{"Name", "Type", "Value"};

// The bytes agreed for the header plus the Temp and Id rows. They serve as expected output when
// writing and as input when reading, so a change here moves several tests at once.
const QByteArray Worked = QByteArray::fromHex("4E616D652C547970652C56616C75650D0A"
                                              "54656D702C446174652C30312F30312F323030310D0A"
                                              "49642C496E74656765722C370D0A");
const QByteArray NoteRow = QByteArray::fromHex("4E6F74652C537472696E672C22612C62220D0A");
const QByteArray EmptyValueRow = QByteArray::fromHex("49642C496E74656765722C22220D0A");

} // namespace

class TestParamFile : public QObject {
    Q_OBJECT
private slots:
    // Each row is checked in both directions, so it may hold only bytes that the writer itself
    // produces. Files that merely read well belong in the tables further down.
    void writesAndReadsTheDescribedBytes_data()
    {
        QTest::addColumn<Cells>("cells");
        QTest::addColumn<QByteArray>("bytes");
        const Cells worked{Header, {"Temp", "Date", "01/01/2001"}, {"Id", "Integer", "7"}};
        // clang-format off
        QTest::newRow("53-byte example") << worked << Worked;
        QTest::newRow("quoted comma and empty value")
            << (Cells(worked) << QStringList{"Note", "String", "a,b"} << QStringList{"Id", "Integer", ""})
            << Worked + NoteRow + EmptyValueRow;
        // One line has to leave one row, although the grid read into starts with two.
        QTest::newRow("header only") << Cells{Header} << QByteArray("Name,Type,Value\r\n");
        // Empty cells are written as a pair of quotes, not as nothing between the commas.
        QTest::newRow("empty data row") << Cells{Header, {"", "", ""}} << QByteArray("Name,Type,Value\r\n\"\",\"\",\"\"\r\n");
        // Bare semicolons, hashes, bars and tabs do no harm here: the comma counts two on both
        // lines, while each of the others counts none on the first line and one on the second.
        QTest::newRow("other delimiters stay bare")
            << Cells{Header, {"a;b", "c#d|e", "f\tg"}} << QByteArray("Name,Type,Value\r\na;b,c#d|e,f\tg\r\n");
        // clang-format on
    }
    void writesAndReadsTheDescribedBytes()
    {
        QFETCH(Cells, cells);
        QFETCH(QByteArray, bytes);
        ParamGrid grid;
        fill(grid, cells);
        QCOMPARE(formatParamFile(grid), bytes);
        QCOMPARE(parsed(bytes), cells);
    }

    void eachDelimiterReadsLikeTheComma_data()
    {
        QTest::addColumn<char>("delimiter");
        // The hex code names the row because a tab would be unreadable in the test log; the comma
        // becomes "2c" and the tab "09".
        for (char d : {',', ';', '#', '\t', '|'})
            QTest::newRow(QByteArray(1, d).toHex().constData()) << d;
    }
    void eachDelimiterReadsLikeTheComma()
    {
        QFETCH(char, delimiter);
        QByteArray bytes = Worked;
        // A plain replace is enough because none of the cells behind these bytes contains a comma,
        // so each one replaced is a delimiter.
        bytes.replace(',', delimiter);
        QCOMPARE(parsed(bytes), parsed(Worked));
        // Comparing two parse results would also pass if both went wrong in the same way; the row
        // count rules out an input that was not split into lines.
        QCOMPARE(parsed(bytes).size(), 3);
    }

    // A character qualifies when it occurs equally often, and at least once, in both lines. Among
    // those that qualify the highest count wins. Doubled characters and those inside a quoted
    // field are left out of the count.
    void detectsTheDelimiter_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected"); // empty: none
        // clang-format off
        QTest::newRow("equal counts") << "a;b;c" << "d;e;f" << ";";
        // Two semicolons against one: the counts differ, so there is no delimiter at all.
        QTest::newRow("unequal counts") << "a;b;c" << "d;e" << "";
        QTest::newRow("earliest wins a tie") << "a,b;c" << "d;e,f" << ",";
        // The comma counts one on both lines and the semicolon two on both, so the semicolon wins
        // although the comma comes first.
        QTest::newRow("higher count wins") << "a,b;c;d" << "e;f;g,h" << ";";
        // The doubled pair adds nothing, which leaves one semicolon in the first line to match the
        // one in the second.
        QTest::newRow("doubled is not counted") << "a;;b;c" << "d;e" << ";";
        // The pair at the end still yields one because its second character is the last of the
        // line: 1 + 1 = 2, equal to the second line.
        QTest::newRow("last position always counts") << "a;b;;" << "d;e;f" << ";";
        // Without the doubled bar the second line counts one against two, so nothing is found.
        QTest::newRow("doubled in second line") << "a|b|c" << "d||e|f" << "";
        QTest::newRow("nothing") << "abc" << "def" << "";
        QTest::newRow("empty second line") << "a,b" << "" << "";
        // Outside the quotes both lines have two commas; counting the one in "a,b" would make it
        // two against three and lose the delimiter.
        QTest::newRow("commas inside quotes are not counted") << "Name,Type,Value" << "Note,String,\"a,b\"" << ",";
        QTest::newRow("quoted field at the start") << "\"x,y\",b" << "c,d" << ",";
        QTest::newRow("quoted field after a semicolon") << "a;\"b;c\";d" << "e;f;g" << ";";
        // A quote opens a field only at its start. Here it follows "say ", so the comma between x
        // and y counts and both lines reach three.
        QTest::newRow("quote inside a bare field opens nothing") << "a,say \"x,y\",b" << "c,d,e,f" << ",";
        // clang-format on
    }
    void detectsTheDelimiter()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        const QChar got = detectParamDelimiter(first, second);
        // A null QChar has to be mapped by hand, since QString(QChar()) is a string of one NUL
        // character and not an empty string.
        QCOMPARE(got.isNull() ? QString() : QString(got), expected);
    }

    // Rows the file fills take its lines; cells after a line's last field keep their text.
    void readsIntoAFilledTable_data()
    {
        QTest::addColumn<Cells>("before");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Cells>("after");
        // Every data cell has its own letter, so the expected rows show exactly which old cells
        // survived.
        const Cells three{Header, {"a", "b", "c"}, {"d", "e", "f"}};
        // clang-format off
        QTest::newRow("short line keeps the cells after it")
            << three << QByteArray("N,T,V\r\nx,y,z\r\nq\r\n") << Cells{{"N", "T", "V"}, {"x", "y", "z"}, {"q", "e", "f"}};
        // The delimiter after q opens no empty field, so "e" stays in place instead of being
        // cleared.
        QTest::newRow("line ending with the delimiter stores nothing more")
            << three << QByteArray("N,T,V\r\nx,y,z\r\nq,\r\n") << Cells{{"N", "T", "V"}, {"x", "y", "z"}, {"q", "e", "f"}};
        QTest::newRow("empty line keeps the whole row")
            << three << QByteArray("N,T,V\r\nx,y,z\r\n\r\n") << Cells{{"N", "T", "V"}, {"x", "y", "z"}, {"d", "e", "f"}};
        // The widest line sets the new width for the whole table, and the rows above it are padded
        // with empty cells.
        QTest::newRow("longer line widens the table")
            << three << QByteArray("N,T,V\r\nx,y,z\r\nq,r,s,t,u\r\n")
            << Cells{{"N", "T", "V", "", ""}, {"x", "y", "z", "", ""}, {"q", "r", "s", "t", "u"}};
        QTest::newRow("more lines add empty rows")
            << Cells{Header, {"a", "b", "c"}} << QByteArray("N,T,V\r\nx,y,z\r\np\r\n\r\n")
            << Cells{{"N", "T", "V"}, {"x", "y", "z"}, {"p", "", ""}, {"", "", ""}};
        QTest::newRow("fewer lines drop rows")
            << three << QByteArray("N,T,V\r\nx,y,z\r\n") << Cells{{"N", "T", "V"}, {"x", "y", "z"}};
        // With no second line there is nothing to compare counts with, so the comma is assumed.
        QTest::newRow("one line keeps only the header row, read with the comma")
            << three << QByteArray("Name,Type,Value\r\n") << Cells{Header};
        // Two fields cover two header cells; the third keeps the text "Value" it had before.
        QTest::newRow("one line without a line end")
            << three << QByteArray("A,B") << Cells{{"A", "B", "Value"}};
        QTest::newRow("empty file keeps the header row") << three << QByteArray() << Cells{Header};
        QTest::newRow("columns never shrink")
            << Cells{{"N", "T", "V", "W"}, {"a", "b", "c", "d"}} << QByteArray("1,2\r\n3,4\r\n")
            << Cells{{"1", "2", "V", "W"}, {"3", "4", "c", "d"}};
        // The comma counts one on the first line and none on the second, so no delimiter is found
        // and "a,b" is stored whole. Columns 1 and 2 keep their text.
        QTest::newRow("no delimiter: whole lines into column 0")
            << three << QByteArray("a,b\r\nc\r\n") << Cells{{"a,b", "Type", "Value"}, {"c", "b", "c"}};
        // clang-format on
    }
    void readsIntoAFilledTable()
    {
        QFETCH(Cells, before);
        QFETCH(QByteArray, bytes);
        QFETCH(Cells, after);
        ParamGrid grid;
        fill(grid, before);
        parseParamFile(bytes, grid);
        QCOMPARE(grid.allCells(), after);
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Cells>("cells");
        const Cells two{Header, {"a", "b", "c"}};
        // clang-format off
        QTest::newRow("CR LF") << QByteArray("Name,Type,Value\r\na,b,c\r\n") << two;
        QTest::newRow("CR alone") << QByteArray("Name,Type,Value\ra,b,c\r") << two;
        QTest::newRow("no final line end") << QByteArray("Name,Type,Value\r\na,b,c") << two;
        // A lone LF does not split the line; it becomes a line break within the cell, stored as CR
        // LF.
        QTest::newRow("LF alone stays in the line as CR LF")
            << QByteArray("Name,Type,Value\r\na,b,c\nd\r\n") << Cells{Header, {"a", "b", "c\r\nd"}};
        QTest::newRow("code 26 ends the file")
            << QByteArray("Name,Type,Value\r\na,b,c\r\n\x1a" "x,y,z\r\n") << two;
        // Reading stops in the middle of the line: "c" is kept as the last field, and the ",d"
        // after the mark is not read.
        QTest::newRow("code 26 inside a line") << QByteArray("Name,Type,Value\r\na,b,c\x1a,d\r\n") << two;
        // clang-format on
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Cells, cells);
        QCOMPARE(parsed(bytes), cells);
    }

    // How fields of odd files read: quotes, missing closing quotes, text after a closing quote.
    void readsFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("fields");
        // clang-format off
        QTest::newRow("text after the closing quote is dropped") << QByteArray("\"a\"xx,b,c") << QStringList{"a", "b", "c"};
        // No delimiter follows the closing quote, so the rest of the line becomes a field of its
        // own. In the case above a comma followed, and the text before it was dropped.
        QTest::newRow("closing quote without a delimiter after it")
            << QByteArray("x,\"a,b\"zz") << QStringList{"x", "a,b", "zz"};
        // Without a closing quote the text up to the first comma is lost, and reading goes on
        // behind that comma with "b".
        QTest::newRow("unclosed quote gives an empty field") << QByteArray("\"a,b,c") << QStringList{"", "b", "c"};
        QTest::newRow("last field loses its outer quotes") << QByteArray("a,b,\"c") << QStringList{"a", "b", "c"};
        QTest::newRow("last field quote runs reduce") << QByteArray("a,b,x\"\"\"y") << QStringList{"a", "b", "x\"y"};
        QTest::newRow("single quote as last field is empty") << QByteArray("a,b,\"") << QStringList{"a", "b", ""};
        // The quote before hi is not doubled, so it closes the field after "say ". The text up to
        // the next comma is dropped, and " ok" then reads as a bare field that keeps its quote.
        QTest::newRow("older unescaped quotes inside a quoted value")
            << QByteArray("a,\"say \"hi\", ok\",c") << QStringList{"a", "say ", " ok\"", "c"};
        // The final quote closes the field, and the one before it remains as text.
        QTest::newRow("quote ending the line closes") << QByteArray("a,\"b,c\"\"") << QStringList{"a", "b,c\""};
        QTest::newRow("quote inside a bare field stays") << QByteArray("a,b\"c,d") << QStringList{"a", "b\"c", "d"};
        // clang-format on
    }
    void readsFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, fields);
        ParamGrid grid;
        // The two leading lines fix the delimiter as the comma, three on each, so the odd line
        // cannot influence detection. It lands in row 2.
        parseParamFile("h,h,h,h\r\nh,h,h,h\r\n" + line + "\r\n", grid);
        QStringList got;
        for (int c = 0; c < fields.size(); ++c)
            got << grid.cell(c, 2);
        QCOMPARE(got, fields);
    }

    // Values the older form could not keep come back unchanged; the form writes stays stable.
    void roundTrips_data()
    {
        QTest::addColumn<Cells>("cells");
        // clang-format off
        QTest::newRow("commas") << Cells{Header, {"a,b", ",", "x,"}};
        QTest::newRow("quotes") << Cells{Header, {"\"", "say \"hi\"", "a\"\"b"}};
        QTest::newRow("quotes at the ends") << Cells{Header, {"\"a", "a\"", "\"\""}};
        QTest::newRow("quote ending a last value") << Cells{Header, {"x", "y", "5\""}};
        QTest::newRow("line breaks") << Cells{Header, {"a\r\nb", "x", "1\r\n2\r\n"}};
        QTest::newRow("everything at once") << Cells{Header, {"n", "String", "a,\"b\"\r\nc"}, {"", "", ""}};
        // Written bare, both lines would count three semicolons against two commas and be split at
        // the semicolons. The round trip holds only if the writer prevents that.
        QTest::newRow("header full of semicolons") << Cells{{"a;b;c;d", "x", "y"}, {"e;f;g;h", "z", "w"}};
        QTest::newRow("header full of tabs, one column") << Cells{{"a\tb\tc"}, {"d\te\tf"}};
        // The mark is part of the first cell's text here, so the reader must not swallow it as a
        // sign of the encoding.
        QTest::newRow("byte-order mark and non-ASCII") << Cells{{QString(QChar(0xFEFF)) + "N", "Typ", "Wert"}, {"ä", "€", "漢"}};
        QTest::newRow("spaces and empty cells") << Cells{Header, {" ", "", "  x  "}, {"", "", ""}};
        // clang-format on
    }
    void roundTrips()
    {
        QFETCH(Cells, cells);
        ParamGrid grid;
        fill(grid, cells);
        const QByteArray bytes = formatParamFile(grid);
        ParamGrid back;
        // Reading never narrows a table, so the width is set beforehand; otherwise the one-column
        // case would come back with the "Type" and "Value" cells of a new grid.
        back.setCols(int(cells.front().size()));
        parseParamFile(bytes, back);
        QCOMPARE(back.allCells(), cells);
        QCOMPARE(formatParamFile(back), bytes);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("UTF-8") << QByteArray("Name,Type,Value\r\nx,y,caf\xc3\xa9\r\n") << QString("café");
        QTest::newRow("not UTF-8 reads as Windows-1252") << QByteArray("Name,Type,Value\r\nx,y,caf\xe9\r\n") << QString("café");
        // These bytes tell Windows-1252 from Latin-1, where the range 0x80 to 0x9F holds control
        // codes instead of the euro sign, curly quotes and dash.
        QTest::newRow("Windows-1252 punctuation") << QByteArray("Name,Type,Value\r\nx,y,\x80 \x93x\x94 \x96 y\r\n")
                                                  << QString("€ “x” – y");
        // The NUL is appended separately, and the expected text is given a length of 3, because
        // both would otherwise end at the NUL.
        QTest::newRow("NUL kept") << QByteArray("Name,Type,Value\r\nx,y,a").append('\0').append("b\r\n")
                                  << QString::fromLatin1("a\0b", 3);
        // clang-format on
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, value);
        QCOMPARE(parsed(bytes).at(1).at(2), value);
    }

    // An old parameter file is written back in its code page, byte for byte; a value the code page
    // cannot hold makes the file UTF-8 rather than be lost.
    void encodingKeptOnSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("q.csv");
        const QByteArray old("Name,Type,Value\r\nnote,String,\x80 \x93x\x94 \x96 y\r\n");
        {
            // The inner block matters: the QFile destructor flushes and closes the file before
            // readParamFile opens the same path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        ParamGrid grid;
        // Starts with the wrong answer, so the check below passes only if readParamFile really
        // reports what it found.
        TextEncoding encoding = TextEncoding::Utf8;
        readParamFile(path, grid, &encoding);
        QCOMPARE(encoding, TextEncoding::Windows1252);
        QCOMPARE(grid.cell(2, 1), QString("€ “x” – y"));
        QCOMPARE(writeParamFile(path, grid, encoding), TextEncoding::Windows1252);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        f.close();

        grid.setCell(2, 1, "ж");
        // The encoding passed in is a wish; the return value tells which one was used.
        // Windows-1252 has no Cyrillic letters, so this save switches to UTF-8.
        QCOMPARE(writeParamFile(path, grid, encoding), TextEncoding::Utf8);
        ParamGrid back;
        readParamFile(path, back, &encoding);
        QCOMPARE(encoding, TextEncoding::Utf8);
        QCOMPARE(back.cell(2, 1), QString("ж"));
    }

    void marksStayWithTheirRows()
    {
        ParamGrid grid;
        fill(grid, {Header, {"a", "", ""}, {"b", "", ""}});
        grid.setMark(1, 1);
        // Two lines drop the last row and replace the text of row 1, yet the mark on row 1 must
        // survive, since marks are not part of the file.
        parseParamFile("Name,Type,Value\r\nx,y,z\r\n", grid);
        QCOMPARE(grid.rows(), 2);
        QCOMPARE(grid.mark(1), 1);
    }

    // A file that would blow the table up is refused whole; the table stays as it was.
    void refusesWhatExceedsTheTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        QTest::newRow("too many lines") << QByteArray(int(ParamFileMaxCells / 3) + 10, '\r');
        // The third line alone has a third of the limit plus ten fields. As the table is as wide
        // as its widest line, three rows of that width exceed the limit.
        QTest::newRow("too many fields")
            << QByteArray("a,b\r\nc,d\r\n") + QByteArray(int(ParamFileMaxCells / 3) + 10, 'x').replace('x', "x,");
        // Neither number is extreme alone, but at least 40 columns times 100,002 lines make more
        // than 4,000,000 cells.
        QTest::newRow("lines times columns")
            << (QByteArray(40, 'x').replace('x', "x,") + "\r\n").repeated(2) + QByteArray(100000, '\r');
        // clang-format on
    }
    void refusesWhatExceedsTheTable()
    {
        QFETCH(QByteArray, bytes);
        ParamGrid grid;
        const Cells before{Header, {"keep", "me", "please"}};
        fill(grid, before);
        QVERIFY_THROWS_EXCEPTION(Error, parseParamFile(bytes, grid));
        // Comparing the whole table shows that the limit is checked before the first cell is
        // changed.
        QCOMPARE(grid.allCells(), before);
    }

    void fileErrors()
    {
        QTemporaryDir dir;
        ParamGrid grid;
        // The directory "nope" does not exist, so the same path fails for reading and for writing.
        const QString missing = dir.filePath("nope/p.csv");
        try {
            readParamFile(missing, grid);
            // Reached only when nothing was thrown; without it a call that silently succeeds would
            // pass the test.
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), "Cannot open file " + missing);
        }
        try {
            writeParamFile(missing, grid);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), "Cannot create file " + missing);
        }
        const QString path = dir.filePath("p.csv");
        fill(grid, {Header, {"Temp", "Date", "01/01/2001"}, {"Id", "Integer", "7"}});
        writeParamFile(path, grid);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), Worked);
        ParamGrid back;
        readParamFile(path, back);
        QCOMPARE(back.allCells(), grid.allCells());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestParamFile)
#include "tst_paramfile.moc"
