/*
 * Checks the parameter table as an item model, the commands that add and remove its rows, and the
 * conversion of typed text into numbers, dates and times. The grid tests follow rows and their
 * marks through inserts and removals and count the model signals, since attached views depend on
 * them. The conversion tests are table-driven: a _data function lists locale, text and expected
 * value, and the slot it belongs to runs once per row. Failure is part of the contract there, so
 * those slots accept an Error just for rows that are listed as not convertible.
 */
#include <QSignalSpy>
#include <QTest>
#include "common/Error.h"
#include "execution/Binding.h"
#include "execution/ParamGrid.h"
#include "execution/ParamRows.h"
#include "execution/TextConversions.h"

using namespace talvane;

namespace {

// Collects column 0 from row 1 on; row 0 is the header and would otherwise show up as a parameter
// called "Name".
QStringList names(const ParamGrid &g)
{
    QStringList out;
    for (int r = 1; r < g.rows(); ++r)
        out.append(g.cell(0, r));
    return out;
}

} // namespace

class TestParamGrid : public QObject {
    Q_OBJECT
private slots:
    void newGrid()
    {
        ParamGrid g;
        QCOMPARE(g.rows(), 2);
        QCOMPARE(g.cols(), 3);
        QCOMPARE(g.cell(0, 0), QString("Name"));
        QCOMPARE(g.cell(1, 0), QString("Type"));
        QCOMPARE(g.cell(2, 0), QString("Value"));
        for (int c = 0; c < 3; ++c)
            QVERIFY(g.cell(c, 1).isEmpty());
        QCOMPARE(g.mark(1), 0);
        // Compares the complete list, so adding, renaming or reordering a type fails here.
        QCOMPARE(ParamGrid::typeNames(),
                 (QStringList{"Integer", "SmallInteger", "Double", "String", "Date", "Time", "DateTime"}));
        // Header row and name column are fixed; Type and Value of data rows are editable.
        QVERIFY(!(g.flags(g.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!(g.flags(g.index(1, 0)) & Qt::ItemIsEditable));
        QVERIFY(!(g.flags(g.index(1, 0)) & Qt::ItemIsSelectable));
        QVERIFY(g.flags(g.index(1, 1)) & Qt::ItemIsEditable);
        QVERIFY(g.flags(g.index(1, 2)) & Qt::ItemIsEditable);
        // setData obeys the same rule as the flags and returns false for the name column. setCell
        // is not bound by it, which is how the tests below fill in names.
        QVERIFY(!g.setData(g.index(1, 0), "x"));
        // Mind the order of arguments: index takes row then column, cell takes column then row, so
        // index(1, 2) and cell(2, 1) are the same cell.
        QVERIFY(g.setData(g.index(1, 2), "7"));
        QCOMPARE(g.cell(2, 1), QString("7"));
    }

    // Marks belong to rows and move with them; the header row is never removed.
    void rowsAndMarks()
    {
        ParamGrid g;
        // Five rows are the header plus four parameters, p1 to p4.
        g.setRows(5);
        for (int r = 1; r < 5; ++r)
            g.setCell(0, r, QString("p%1").arg(r));
        g.setMark(3, 1);
        QSignalSpy removed(&g, &QAbstractItemModel::rowsRemoved);
        // Takes out p1 and p2 in one step. The marked p3 moves from row 3 to row 1, and its mark
        // has to be found there.
        g.removeRowsAt(1, 2);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(names(g), (QStringList{"p3", "p4"}));
        QCOMPARE(g.mark(1), 1);
        QCOMPARE(g.mark(2), 0);
        // The new row is empty and unmarked and pushes p3 with its mark down to row 2.
        g.insertRowsAt(1, 1);
        QCOMPARE(names(g), (QStringList{"", "p3", "p4"}));
        QCOMPARE(g.mark(2), 1);
        QCOMPARE(g.mark(1), 0);
        // The range starts at the header and runs past the end of the four rows; it is cut to the
        // data rows, so just the header remains.
        g.removeRowsAt(0, 10);
        QCOMPARE(g.rows(), 1);
        QCOMPARE(g.cell(0, 0), QString("Name"));
        g.insertRowsAt(0, 1); // nothing goes above the header
        QCOMPARE(g.cell(0, 0), QString("Name"));
        // Zero is raised to one, because the header row has to exist.
        g.setRows(0);
        QCOMPARE(g.rows(), 1);

        g.setCell(4, 3, "far"); // grows rows and columns
        QCOMPARE(g.rows(), 4);
        QCOMPARE(g.cols(), 5);
        QCOMPARE(g.cell(4, 3), QString("far"));
        // Reading outside the table gives an empty string, for positions past the end as well as
        // for negative ones.
        QVERIFY(g.cell(9, 9).isEmpty());
        QVERIFY(g.cell(-1, 0).isEmpty());
    }

    // Refresh and "Delete unused param" on a large table: one pass each, and views are told once
    // (a range when the rows removed are together, a model reset when they are spread).
    void commandsOnALargeTable()
    {
        constexpr int Rows = 20000;
        ParamGrid g;
        // Every third data row gets a blank name, so the rows to be dropped are spread over the
        // table and cannot be removed as one range.
        QList<QStringList> lines{{"Name", "Type", "Value"}};
        for (int r = 1; r < Rows; ++r)
            lines << QStringList{r % 3 == 0 ? QString(" ") : QString("p%1").arg(r), "Integer", QString::number(r)};
        g.fill(lines, Rows, 3);
        g.setMarks({5, 6}, 1); // p5, and a blank row: Refresh drops blank rows, marked or not
        // The spies are created after the table is filled, so they count the signals of the
        // commands alone.
        QSignalSpy resets(&g, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&g, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);

        // Drops the blank rows, then appends the names not yet present. p1 and p2 exist already,
        // and new1 is added once although it is listed twice.
        addMissingParamRows(g, {"p1", "new1", "p2", "new2", "new1"});
        // Both new names arrive in one insert, and thousands of scattered removals in one reset; a
        // signal per row would make attached views update thousands of times.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(removed.size(), 0);
        // 19,999 data rows lose 19,999 / 3 = 6,666 blank ones and gain two new ones, which with
        // the header makes 13,336.
        QCOMPARE(g.rows(), 1 + (Rows - 1) - (Rows - 1) / 3 + 2);
        QCOMPARE(g.cell(0, 1), QString("p1"));
        // Row 3 was blank, so p4 moves up into its place; the check of column 2 shows that the
        // value 4 came along with the name.
        QCOMPARE(g.cell(0, 3), QString("p4"));
        QCOMPARE(g.cell(2, 3), QString("4"));
        QCOMPARE(g.mark(4), 1); // p5 kept its mark as it moved up
        QCOMPARE(g.cell(0, g.rows() - 2), QString("new1"));
        QCOMPARE(g.cell(0, g.rows() - 1), QString("new2"));

        resets.clear();
        // Keeps the rows that are named in the list or already marked. That is why p5, which is
        // not in the list, is still there afterwards.
        removeUnusedParamRows(g, {"p4", "p2", "new2"});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(names(g), (QStringList{"p2", "p4", "p5", "new2"}));
        // p2 had no mark before this call: rows found in the list come out marked, which protects
        // them in the next call too.
        QCOMPARE(g.mark(1), 1);

        // Rows that go together are one range.
        resets.clear();
        removed.clear();
        // Clearing the mark of new2 leaves it as the one row that is neither marked nor listed. p4
        // is not listed below either, but stays because the previous call marked it.
        g.setMark(4, 0);
        removeUnusedParamRows(g, {"p2"});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(names(g), (QStringList{"p2", "p4", "p5"}));
    }

    // A line break ends a line rather than starting another, so "a" and "a\n" both give one line.
    // The SQL text puts a break after each line, and therefore "a" comes back as "a\n" while no
    // lines give an empty text.
    void memoText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("sql");
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("one line") << "a" << QStringList{"a"} << "a\n";
        QTest::newRow("trailing break adds no line") << "a\n" << QStringList{"a"} << "a\n";
        QTest::newRow("empty last line") << "a\n\n" << QStringList{"a", ""} << "a\n\n";
        QTest::newRow("only a break") << "\n" << QStringList{""} << "\n";
        QTest::newRow("inner empty line") << "a\n\nb" << QStringList{"a", "", "b"} << "a\n\nb\n";
    }

    void memoText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, sql);
        QCOMPARE(memoLines(text), lines);
        QCOMPARE(memoSqlText(memoLines(text)), sql);
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "12" << true << 12;
        QTest::newRow("blanks") << " -7 " << true << -7;
        // Larger than 16 bits can hold, so an integer parameter has to be read with the full
        // 32-bit range.
        QTest::newRow("past 16 bits") << "70000" << true << 70000;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // One more than the largest 32-bit value: it must be refused, not wrapped around to a
        // negative number.
        QTest::newRow("past 32 bits") << "2147483648" << false << 0;
        QTest::newRow("trailing letter") << "12a" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        try {
            QCOMPARE(textToInt32(text), value);
            // Rows that should fail carry 0 as their value, so a conversion returning 0 instead of
            // throwing passes the comparison above and is caught here.
            QVERIFY(ok);
        } catch (const Error &e) {
            QVERIFY2(!ok, qPrintable(e.message()));
            // The message quotes the text as it was typed, including blanks, so nothing may be
            // trimmed before it is put together.
            QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
        }
    }

    void doubles_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // clang-format off
        QTest::newRow("en point") << "en_US" << "1.5" << true << 1.5;
        QTest::newRow("en comma") << "en_US" << "1,5" << false << 0.0;
        QTest::newRow("de comma") << "de_DE" << "1,5" << true << 1.5;
        // In German the point separates groups, so "1.5" is refused instead of being read as 15.
        QTest::newRow("de point") << "de_DE" << "1.5" << false << 0.0;
        // Even a well-placed group separator is refused; "1.000" must not turn into 1000 or into
        // 1.
        QTest::newRow("de group separator") << "de_DE" << "1.000" << false << 0.0;
        QTest::newRow("exponent") << "en_US" << "-2.5e3" << true << -2500.0;
        QTest::newRow("letters") << "en_US" << "abc" << false << 0.0;
        // clang-format on
    }

    void doubles()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        try {
            QCOMPARE(textToDouble(text, QLocale(locale)), value);
            QVERIFY(ok);
        } catch (const Error &e) {
            QVERIFY2(!ok, qPrintable(e.message()));
        }
    }

    void dates_data()
    {
        const int thisYear = QDate::currentDate().year();
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: does not convert
        // clang-format off
        QTest::newRow("en_GB d/m/y") << "en_GB" << "31/12/2001" << QDate(2001, 12, 31);
        QTest::newRow("en_US m/d/y") << "en_US" << "12/31/2001" << QDate(2001, 12, 31);
        // The order of the parts comes from the locale alone. 31 is no month, and the converter
        // must not try day first instead.
        QTest::newRow("en_US day first fails") << "en_US" << "31/12/2001" << QDate();
        QTest::newRow("de two-digit year") << "de_DE" << "31.12.01" << QDate(2001, 12, 31);
        QTest::newRow("de one-digit parts") << "de_DE" << "1.2.2001" << QDate(2001, 2, 1);
        QTest::newRow("ja y/m/d") << "ja_JP" << "2001/12/31" << QDate(2001, 12, 31);
        // Year-month-day with hyphens is accepted whatever the locale's own order and separator
        // are.
        QTest::newRow("ISO under any locale") << "en_US" << "2001-12-31" << QDate(2001, 12, 31);
        // The missing year is filled in from today's date, hence the expected value is computed
        // and not written out.
        QTest::newRow("two parts: this year") << "en_GB" << "31/12" << QDate(thisYear, 12, 31);
        QTest::newRow("no such day") << "en_GB" << "31/02/2001" << QDate();
        QTest::newRow("letters") << "en_GB" << "31/12/2001x" << QDate();
        QTest::newRow("one part") << "en_GB" << "31" << QDate();
        QTest::newRow("four parts") << "en_GB" << "1/2/3/4" << QDate();
        QTest::newRow("empty") << "en_GB" << "" << QDate();
        // clang-format on
    }

    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        try {
            // An Error is accepted for rows whose expected date is invalid; for the others it
            // fails the test and shows the message.
            QCOMPARE(textToDate(text, QLocale(locale)), date);
        } catch (const Error &e) {
            QVERIFY2(!date.isValid(), qPrintable(e.message()));
        }
    }

    void twoDigitYears()
    {
        // The years are derived from today so that the test does not age. In 2025 it would type
        // "35" and "85" and expect 2035 and 1985; padding to two digits keeps a year such as 2105
        // as "05".
        const int thisYear = QDate::currentDate().year();
        const QLocale gb("en_GB");
        // Within fifty years either side of today.
        const QDate soon = textToDate(QString("1/1/%1").arg((thisYear + 10) % 100, 2, 10, QChar('0')), gb);
        QCOMPARE(soon.year(), thisYear + 10);
        const QDate past = textToDate(QString("1/1/%1").arg((thisYear - 40) % 100, 2, 10, QChar('0')), gb);
        QCOMPARE(past.year(), thisYear - 40);
    }

    void times_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time"); // invalid: does not convert
        // clang-format off
        QTest::newRow("h:m") << "en_GB" << "10:30" << QTime(10, 30);
        QTest::newRow("h:m:s") << "en_GB" << "23:59:59" << QTime(23, 59, 59);
        // The digits after the point are a decimal fraction of a second, so .25 means 250
        // milliseconds and not 25.
        QTest::newRow("fraction") << "en_GB" << "10:30:15.25" << QTime(10, 30, 15, 250);
        QTest::newRow("pm") << "en_US" << "10:30 PM" << QTime(22, 30);
        // On the 12-hour clock 12 am is hour 0, while 12 pm in the next row stays 12; simply
        // adding 12 for pm would give 24.
        QTest::newRow("midnight am") << "en_US" << "12:00:05 am" << QTime(0, 0, 5);
        QTest::newRow("noon pm") << "en_US" << "12:00 PM" << QTime(12, 0);
        // An hour by itself is enough when a marker follows it. Without one, as in "10" below, it
        // is refused.
        QTest::newRow("hour with marker") << "en_US" << "3 PM" << QTime(15, 0);
        QTest::newRow("fi dots") << "fi_FI" << "10.30.15" << QTime(10, 30, 15);
        QTest::newRow("hour alone") << "en_GB" << "10" << QTime();
        QTest::newRow("hour 24") << "en_GB" << "24:00" << QTime();
        // With a marker the hour has to fit the 12-hour clock, although 13:00 alone would be a
        // valid time.
        QTest::newRow("13 pm") << "en_US" << "13:00 PM" << QTime();
        QTest::newRow("minute 60") << "en_GB" << "10:60" << QTime();
        QTest::newRow("letters") << "en_GB" << "ten" << QTime();
        // clang-format on
    }

    void times()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QTime, time);
        try {
            QCOMPARE(textToTime(text, QLocale(locale)), time);
        } catch (const Error &e) {
            QVERIFY2(!time.isValid(), qPrintable(e.message()));
        }
    }

    void dateTimes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value"); // invalid: does not convert
        // clang-format off
        QTest::newRow("date and time") << "en_GB" << "31/12/2001 10:30" << QDateTime(QDate(2001, 12, 31), QTime(10, 30));
        QTest::newRow("date alone is midnight") << "en_GB" << "31/12/2001" << QDateTime(QDate(2001, 12, 31), QTime(0, 0));
        QTest::newRow("12-hour") << "en_US" << "12/31/2001 10:30:01 PM" << QDateTime(QDate(2001, 12, 31), QTime(22, 30, 1));
        QTest::newRow("ISO with T") << "de_DE" << "2001-12-31T10:30:00" << QDateTime(QDate(2001, 12, 31), QTime(10, 30));
        QTest::newRow("ISO with blank") << "de_DE" << "2001-12-31 10:30" << QDateTime(QDate(2001, 12, 31), QTime(10, 30));
        // The Korean date contains blanks itself, so the text cannot be cut at the first blank to
        // separate date and time.
        QTest::newRow("ko date with blanks") << "ko_KR" << "2001. 12. 31. 10:30" << QDateTime(QDate(2001, 12, 31), QTime(10, 30));
        // One bad part spoils the whole value; the valid date is not returned with midnight in
        // place of the time.
        QTest::newRow("bad time") << "en_GB" << "31/12/2001 25:00" << QDateTime();
        QTest::newRow("bad date") << "en_GB" << "31/13/2001 10:00" << QDateTime();
        QTest::newRow("empty") << "en_GB" << "" << QDateTime();
        // clang-format on
    }

    void dateTimes()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        try {
            QCOMPARE(textToDateTime(text, QLocale(locale)), value);
        } catch (const Error &e) {
            QVERIFY2(!value.isValid(), qPrintable(e.message()));
        }
    }

    void elapsed_data()
    {
        QTest::addColumn<QString>("locale");
        // The literals below are wrapped in qint64 because Qt Test requires the type of a value to
        // match its column exactly.
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.9 s shows one second") << "he_IL" << qint64(1900) << "0:00:01";
        QTest::newRow("under a second") << "he_IL" << qint64(999) << "0:00:00";
        // 2 h, 3 min and 4 s are 7,384 seconds; the extra 500 ms are cut off, not rounded up.
        QTest::newRow("hours") << "he_IL" << qint64((2 * 3600 + 3 * 60 + 4) * 1000 + 500) << "2:03:04";
        QTest::newRow("zone in brackets dropped") << "es_ES" << qint64(2000) << "0:00:02";
        // The duration is shown in the locale's time-of-day format, so two seconds on a 12-hour
        // clock read as just after midnight.
        QTest::newRow("12-hour") << "en_US" << qint64(2000) << "12:00:02 AM";
        QTest::newRow("two-digit hours") << "de_DE" << qint64(61000) << "00:01:01";
        // The long time format of some locales includes a time zone, which means nothing for a
        // duration. It may stand before or after the time, so both places are covered.
        QTest::newRow("zone in front dropped") << "zh_CN" << qint64(2000) << "00:00:02";
    }

    void elapsed()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(elapsedText(msecs, QLocale(locale)), text);
    }
};

// Locale conversions and item models work without a window system, so the tests run under a plain
// QCoreApplication.
QTEST_GUILESS_MAIN(TestParamGrid)
#include "tst_paramgrid.moc"
