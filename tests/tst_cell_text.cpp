// How cells read: the grid's display text and the raw text of copy and export, for every kind of
// value on both engines; the ISO date parser; what the label says a statement did.
#include <QLocale>
#include <QTest>
#include <cmath>
#include <limits>
#include "client/Worker.h"
#include "execution/Query.h"
#include "results/CellText.h"
#include "results/DateTimeText.h"
#include "results/ResultModel.h"
#include "results/StatementOutcome.h"
#include "support/QueryWaits.h"
#include "support/ResultRows.h"
#include "support/TestEnv.h"

using talvane::ColumnKind;
using talvane::RowStore;
using Engine = testenv::Engine;
using testenv::CellValue;

// Test columns are stored in QVariants, so each type used in addColumn and QFETCH has to be
// registered. Two different Engine types are in play: the short name Engine is the one of testenv,
// while talvane::Engine is written out in full.
Q_DECLARE_METATYPE(CellValue)
Q_DECLARE_METATYPE(talvane::ColumnKind)
Q_DECLARE_METATYPE(talvane::Engine)

namespace {

const double Inf = std::numeric_limits<double>::infinity();

// Built from its code point, so the result does not depend on the encoding of the source.
QString ellipsis() { return QString(QChar(0x2026)); }

} // namespace

// The tests up to outcomeTexts call the formatting and parsing functions directly on values built
// in memory and need no database. The last two run real statements through a Worker and a Query
// and read the ResultModel.
class TestCellText : public QObject {
    Q_OBJECT
private slots:
    // Fixes the locale of the whole process, because expected texts such as "1,000 rows" use its
    // thousands separator. differentValuesLookDifferent switches it for a while and puts this one
    // back.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each cell shows as its engine's own client shows it, and copies at full precision.
    void displayAndRaw_data()
    {
        // display is what the grid shows and raw what copy and export write. They differ mainly
        // for SQLite reals, shown with 15 digits but copied with as many as it takes to read the
        // same number back.
        QTest::addColumn<CellValue>("value");
        QTest::addColumn<talvane::ColumnKind>("kind");
        QTest::addColumn<talvane::Engine>("engine");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("raw");
        const auto S = talvane::Engine::Sqlite;
        const auto P = talvane::Engine::Postgres;
        const auto plain = ColumnKind::Plain;
        const auto number = ColumnKind::Number;
        // clang-format off
        QTest::newRow("sqlite real, 15 digits") << CellValue(1462.0500000000002) << plain << S << "1462.05"
                                                << QByteArray("1462.0500000000002");
        // A whole real keeps ".0" under SQLite, which tells it apart from the integer 2.
        QTest::newRow("sqlite real, whole") << CellValue(2.0) << plain << S << "2.0" << QByteArray("2.0");
        // The part before the exponent also keeps a decimal point under SQLite: 1.0e+20, where the
        // PostgreSQL form of a round power is like 1e+15.
        QTest::newRow("sqlite real, large") << CellValue(1e20) << plain << S << "1.0e+20" << QByteArray("1.0e+20");
        QTest::newRow("sqlite real, small") << CellValue(1.5e-7) << plain << S << "1.5e-07" << QByteArray("1.5e-07");
        // The sum is slightly above 0.3. Rounded to 15 digits the excess disappears on screen,
        // while the raw text needs 17 digits to keep it.
        QTest::newRow("sqlite real, sum") << CellValue(0.1 + 0.2) << plain << S << "0.3"
                                          << QByteArray("0.30000000000000004");
        // The sign of a negative zero survives in both texts; the PostgreSQL row further down
        // expects "-0" without the decimal.
        QTest::newRow("sqlite real, -0.0") << CellValue(-0.0) << plain << S << "-0.0" << QByteArray("-0.0");
        QTest::newRow("sqlite infinity") << CellValue(Inf) << plain << S << "Infinity" << QByteArray("Infinity");
        QTest::newRow("sqlite -infinity") << CellValue(-Inf) << plain << S << "-Infinity" << QByteArray("-Infinity");
        QTest::newRow("pg float8, fixed to 1e14") << CellValue(1e14) << number << P << "100000000000000"
                                                  << QByteArray("100000000000000");
        // The switch to an exponent lies between 1e14, written out in full in the row before, and
        // 1e15.
        QTest::newRow("pg float8, 1e15") << CellValue(1e15) << number << P << "1e+15" << QByteArray("1e+15");
        QTest::newRow("pg float8, 1e-5") << CellValue(1e-5) << number << P << "1e-05" << QByteArray("1e-05");
        // The lower switch: 0.0001 is still written out, while 1e-5 in the row before has an
        // exponent of two digits.
        QTest::newRow("pg float8, 0.0001") << CellValue(0.0001) << number << P << "0.0001" << QByteArray("0.0001");
        // The same sum as in the SQLite row, but PostgreSQL's shortest exact form is shown on
        // screen as well.
        QTest::newRow("pg float8, shortest exact") << CellValue(0.1 + 0.2) << number << P << "0.30000000000000004"
                                                   << QByteArray("0.30000000000000004");
        QTest::newRow("pg float8, 17 digits") << CellValue(1.2345678901234568e+20) << number << P
                                              << "1.2345678901234568e+20" << QByteArray("1.2345678901234568e+20");
        QTest::newRow("pg float8, -0") << CellValue(-0.0) << number << P << "-0" << QByteArray("-0");
        QTest::newRow("pg NaN") << CellValue(std::nan("")) << number << P << "NaN" << QByteArray("NaN");
        QTest::newRow("pg -Infinity") << CellValue(-Inf) << number << P << "-Infinity" << QByteArray("-Infinity");
        // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit
        // literal, so the smallest value cannot be spelled directly.
        QTest::newRow("integer") << CellValue(qint64(-9223372036854775807 - 1)) << number << P
                                 << "-9223372036854775808" << QByteArray("-9223372036854775808");
        // A numeric comes as text and is passed through, so its trailing zero stays; converting it
        // to a double would lose it.
        QTest::newRow("numeric text") << CellValue(QString("1234.50")) << number << P << "1234.50" << QByteArray("1234.50");
        QTest::newRow("numeric NaN") << CellValue(QString("NaN")) << number << P << "NaN" << QByteArray("NaN");
        // The stored "t" is spelled out because the kind is Bool; a plain text "t" is not meant to
        // change.
        QTest::newRow("boolean") << CellValue(QString("t")) << ColumnKind::Bool << P << "true" << QByteArray("true");
        QTest::newRow("date") << CellValue(QString("1901-02-03")) << ColumnKind::Date << P << "1901-02-03"
                              << QByteArray("1901-02-03");
        QTest::newRow("BC date") << CellValue(QString("0044-03-15 BC")) << ColumnKind::Date << P << "0044-03-15 BC"
                                 << QByteArray("0044-03-15 BC");
        QTest::newRow("time with fraction") << CellValue(QString("10:00:00.25")) << ColumnKind::Time << P
                                            << "10:00:00.25" << QByteArray("10:00:00.25");
        QTest::newRow("timestamptz keeps its offset")
            << CellValue(QString("2001-02-03 04:05:06.5+05:30")) << ColumnKind::DateTimeTz << P
            << "2001-02-03 04:05:06.5+05:30" << QByteArray("2001-02-03 04:05:06.5+05:30");
        QTest::newRow("sqlite datetime as stored") << CellValue(QString("2001-02-03T04:05:06.250Z"))
                                                   << ColumnKind::DateTime << S << "2001-02-03T04:05:06.250Z"
                                                   << QByteArray("2001-02-03T04:05:06.250Z");
        // The length is given because the first byte is zero, which would otherwise end the
        // literal at once.
        QTest::newRow("binary as hex") << CellValue(testenv::Blob{QByteArray("\x00\xff\x10", 3)}) << plain << S
                                       << "\\x00ff10" << QByteArray("\\x00ff10");
        // An empty binary value shows as the bare prefix, so it does not look like NULL, which
        // gives an empty text.
        QTest::newRow("empty binary") << CellValue(testenv::Blob{}) << plain << P << "\\x" << QByteArray("\\x");
        QTest::newRow("text with tab and line break") << CellValue(QString("a\tb\nc")) << plain << S << "a\tb\nc"
                                                      << QByteArray("a\tb\nc");
        // The byte 0xFF is never valid in UTF-8. The screen shows the replacement character for
        // it, while copying returns the original bytes.
        QTest::newRow("text not UTF-8") << CellValue(testenv::TextBytes{QByteArray("a\xff", 2)}) << plain << S
                                        << QString("a") + QChar(0xFFFD) << QByteArray("a\xff", 2);
        QTest::newRow("NULL") << CellValue() << plain << S << QString() << QByteArray();
        // clang-format on
    }
    void displayAndRaw()
    {
        QFETCH(CellValue, value);
        QFETCH(talvane::ColumnKind, kind);
        QFETCH(talvane::Engine, engine);
        QFETCH(QString, display);
        QFETCH(QByteArray, raw);
        RowStore store;
        testenv::addRow(store, {value});
        // The store holds one row with one column, so both functions work on this single cell.
        const RowStore::Cell cell = store.cell(0, 0);
        QCOMPARE(talvane::displayText(cell, kind, engine), display);
        QCOMPARE(talvane::rawText(cell, kind, engine), raw);
    }

    // The locale's decimal point goes into numbers on screen only; long values are cut on screen
    // only.
    void displayOnlyChanges()
    {
        RowStore store;
        // The emoji takes two UTF-16 units, the first at index DisplayMaxChars - 1 and the second
        // just past the limit. A plain cut at the limit would keep half of it, so the expected
        // text stops one character earlier.
        const QString longText =
            QString(talvane::DisplayMaxChars - 1, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "yz";
        testenv::addRow(
            store, {2.5, QString("1234.50"), longText, testenv::Blob{QByteArray(talvane::DisplayMaxChars, '\x01')}});
        // Passes a comma as the decimal point for the screen; rawText takes no such argument, so
        // the copied text keeps its dot.
        const auto display = [&](int column, ColumnKind kind) {
            return talvane::displayText(store.cell(0, column), kind, talvane::Engine::Postgres, u',');
        };
        QCOMPARE(display(0, ColumnKind::Number), QString("2,5"));
        // The same stored text as in the next check: the kind decides, so "1234.50" gets a comma
        // as a Number and stays untouched as Plain.
        QCOMPARE(display(1, ColumnKind::Number), QString("1234,50"));
        QCOMPARE(display(1, ColumnKind::Plain), QString("1234.50"));
        QCOMPARE(talvane::rawText(store.cell(0, 0), ColumnKind::Number, talvane::Engine::Postgres), QByteArray("2.5"));
        // Cut at the limit, never inside a surrogate pair.
        QCOMPARE(display(2, ColumnKind::Plain), QString(talvane::DisplayMaxChars - 1, 'x') + ellipsis());
        QCOMPARE(talvane::rawText(store.cell(0, 2), ColumnKind::Plain, talvane::Engine::Postgres), longText.toUtf8());
        const QString hex = display(3, ColumnKind::Plain);
        // The one extra character is the ellipsis. Each byte needs two hex digits, so a value of
        // DisplayMaxChars bytes is well over the limit.
        QVERIFY(hex.size() <= talvane::DisplayMaxChars + 1);
        QVERIFY(hex.startsWith("\\x0101") && hex.endsWith(ellipsis()));
        // The raw text is complete: two characters for the prefix and two per byte, so 10 bytes
        // would give 22.
        QCOMPARE(talvane::rawText(store.cell(0, 3), ColumnKind::Plain, talvane::Engine::Postgres).size(),
                 2 + 2 * talvane::DisplayMaxChars);
    }

    // Every double reads back exactly from its raw text, on both engines.
    void rawDoublesReadBack()
    {
        // Picks values that are hard to print: the smallest subnormal 5e-324, the largest finite
        // double, and 9007199254740993, which no double can hold and which becomes
        // 9007199254740992 before it is stored.
        const QList<double> values = {
            0.1,  1.0 / 3, 1e-320, 5e-324,  1.7976931348623157e308, -2.5e-5, 123456789.125, 9007199254740993.0,
            1e21, 1e22,    4.35,   0.000123};
        for (const talvane::Engine engine : {talvane::Engine::Sqlite, talvane::Engine::Postgres}) {
            for (const double v : values) {
                RowStore store;
                testenv::addRow(store, {v});
                const QByteArray raw = talvane::rawText(store.cell(0, 0), ColumnKind::Plain, engine);
                bool ok = false;
                QCOMPARE(raw.toDouble(&ok), v);
                // Fails when the raw text is not a number as a whole, for instance because of
                // trailing characters.
                QVERIFY(ok);
            }
        }
    }

    void isoDateTime_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // Counted from 1970-01-01 00:00 UTC; a time without a date counts from midnight, so
        // 00:00:00.000001 gives 1.
        QTest::addColumn<qint64>("key"); // microseconds
        const qint64 day = qint64(86400) * 1000000;
        // clang-format off
        QTest::newRow("epoch") << QByteArray("1970-01-01") << true << qint64(0);
        // Dates before 1970 give negative keys, so they sort ahead of the epoch.
        QTest::newRow("day before") << QByteArray("1969-12-31") << true << -day;
        QTest::newRow("timestamp") << QByteArray("1970-01-02 00:00:01.5") << true << day + 1500000;
        QTest::newRow("T and Z") << QByteArray("1970-01-02T00:00:01Z") << true << day + 1000000;
        // The offset is subtracted: 05:30 at +05:30 is midnight UTC, exactly one day after the
        // epoch. In the next row 19:00 at -05 gives the same instant from the evening before.
        QTest::newRow("offset east") << QByteArray("1970-01-02 05:30:00+05:30") << true << day;
        QTest::newRow("offset west") << QByteArray("1970-01-01 19:00:00-05") << true << day;
        // Offsets may carry seconds, as local mean times do; 00:19:32 minus an offset of the same
        // size is midnight.
        QTest::newRow("offset with seconds") << QByteArray("1970-01-02 00:19:32+00:19:32") << true << day;
        QTest::newRow("micros") << QByteArray("00:00:00.000001") << true << qint64(1);
        // The hour 24 is accepted with zero minutes and seconds and equals a full day.
        QTest::newRow("24:00") << QByteArray("24:00:00") << true << day;
        // One hour and two minutes are 3600 + 120 = 3720 seconds.
        QTest::newRow("minutes only") << QByteArray("1970-01-01 01:02") << true << qint64(3720) * 1000000;
        // QDate has no year 0 and calls the year 1 BC -1. 2440588 is the Julian day number of
        // 1970-01-01, so the difference is the number of days from the epoch.
        QTest::newRow("BC") << QByteArray("0001-12-31 BC") << true
                            << (QDate(-1, 12, 31).toJulianDay() - 2440588) * day;
        QTest::newRow("year 10000") << QByteArray("10000-01-01") << true
                                    << (QDate(10000, 1, 1).toJulianDay() - 2440588) * day;
        // The two infinities take the ends of the 64-bit range, so they sort after and before the
        // finite values.
        QTest::newRow("infinity") << QByteArray("infinity") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("-infinity") << QByteArray("-infinity") << true << std::numeric_limits<qint64>::min();
        // The form is right but February has no 30th, so the parser has to check the calendar and
        // not just the pattern.
        QTest::newRow("no such day") << QByteArray("2001-02-30") << false << qint64(0);
        QTest::newRow("US style") << QByteArray("02/03/2001") << false << qint64(0);
        // The text has to be used up to its end; a valid date followed by anything unknown is
        // refused.
        QTest::newRow("trailing text") << QByteArray("2001-02-03x") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        // clang-format on
    }
    void isoDateTime()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qint64, key);
        const auto value = talvane::parseIsoDateTime(text.constData(), text.size());
        QCOMPARE(value.has_value(), valid);
        // Invalid rows carry 0 merely to fill the column. The epoch's key is 0 too, so validity is
        // checked on its own.
        if (valid)
            QCOMPARE(talvane::chronologicalKey(*value), key);
    }

    void outcomeTexts_data()
    {
        QTest::addColumn<bool>("columns");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<qint64>("affected"); // -1: none
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // allFetched is false, so the text does not claim that the result is complete. 43 ms
        // become 0.043 s, always with three decimals.
        QTest::newRow("first batch") << true << qint64(1000) << false << false << qint64(-1) << qint64(43)
                                     << "1,000 rows fetched in 0.043 s";
        QTest::newRow("all fetched") << true << qint64(25000) << true << false << qint64(-1) << qint64(310)
                                     << "25,000 rows (all fetched) in 0.310 s";
        // The noun follows the count: "1 row", but "0 rows" below.
        QTest::newRow("one row") << true << qint64(1) << true << false << qint64(-1) << qint64(2)
                                 << "1 row (all fetched) in 0.002 s";
        QTest::newRow("no rows") << true << qint64(0) << true << false << qint64(-1) << qint64(0)
                                 << "0 rows (all fetched) in 0.000 s";
        QTest::newRow("affected") << false << qint64(0) << true << false << qint64(3) << qint64(4)
                                  << "3 rows affected in 0.004 s";
        // Seconds are neither turned into minutes nor grouped by thousands: 1234567 ms read as
        // 1234.567 s.
        QTest::newRow("one affected") << false << qint64(0) << true << false << qint64(1) << qint64(1234567)
                                      << "1 row affected in 1234.567 s";
        QTest::newRow("none affected") << false << qint64(0) << true << false << qint64(0) << qint64(4)
                                       << "0 rows affected in 0.004 s";
        // Neither columns nor a count, as after CREATE TABLE, leaves just "Done" and the time.
        QTest::newRow("done") << false << qint64(0) << true << false << qint64(-1) << qint64(12) << "Done in 0.012 s";
        QTest::newRow("time unknown") << true << qint64(1000) << false << false << qint64(-1) << qint64(-1)
                                      << "1,000 rows fetched";
        // After an error in the middle the text leaves the time out, although 50 ms are given.
        QTest::newRow("error mid-stream") << true << qint64(4999) << false << true << qint64(-1) << qint64(50)
                                          << "4,999 rows fetched, then stopped by an error";
    }
    void outcomeTexts()
    {
        QFETCH(bool, columns);
        QFETCH(qint64, rows);
        QFETCH(bool, all);
        QFETCH(bool, failed);
        QFETCH(qint64, affected);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        talvane::StatementOutcome outcome;
        outcome.hasColumns = columns;
        outcome.rowsFetched = rows;
        outcome.allFetched = all;
        outcome.failedMidStream = failed;
        // -1 leaves the member unset, which is not the same as 0: an unset count gives "Done", a
        // count of 0 gives "0 rows affected".
        if (affected >= 0)
            outcome.rowsAffected = affected;
        if (ms >= 0)
            outcome.elapsedMs = ms;
        QCOMPARE(talvane::outcomeText(outcome), text);
        QCOMPARE(talvane::filteredCountText(12, 1000), QString("12 of 1,000 rows"));
        // The noun follows the total, which is 1 here, while 12 of 1,000 takes the plural.
        QCOMPARE(talvane::filteredCountText(1, 1), QString("1 of 1 row"));
    }

    // What each engine says a statement without result columns did.
    void affectedRows_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("affected"); // -1: none
        QTest::addColumn<QString>("tag");     // PostgreSQL only
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QByteArray e = testenv::engineName(engine).toLatin1();
            // SQLite has no command tag, so its rows expect an empty text. In PostgreSQL's INSERT
            // tag the count is the last number: "INSERT 0 3" means three rows.
            const auto pgOnly = [engine](const char *tag) {
                return engine == Engine::Postgres ? QString(tag) : QString();
            };
            // clang-format off
            QTest::newRow(e + " insert") << engine << "INSERT INTO t VALUES (1), (2), (3)" << qint64(3)
                                         << pgOnly("INSERT 0 3");
            // The table starts with 11 and 12, so both rows match v > 10.
            QTest::newRow(e + " update") << engine << "UPDATE t SET v = v + 1 WHERE v > 10" << qint64(2)
                                         << pgOnly("UPDATE 2");
            // An UPDATE that matches nothing reports 0, not the missing count that CREATE TABLE
            // gives.
            QTest::newRow(e + " update none") << engine << "UPDATE t SET v = 0 WHERE v < 0" << qint64(0)
                                              << pgOnly("UPDATE 0");
            // The leading comment must not keep the statement from being recognised as one that
            // changes rows.
            QTest::newRow(e + " delete") << engine << "/* first */ DELETE FROM t" << qint64(2)
                                         << pgOnly("DELETE 2");
            // The statement begins with WITH but inserts: the two rows read from t go back in
            // doubled, so 2 are affected.
            QTest::newRow(e + " with insert") << engine
                                              << "WITH s(x) AS (SELECT v FROM t) INSERT INTO t SELECT x * 2 FROM s"
                                              << qint64(2) << pgOnly("INSERT 0 2");
            QTest::newRow(e + " create") << engine << "CREATE TABLE u (x INTEGER)" << qint64(-1)
                                         << pgOnly("CREATE TABLE");
        }
        // clang-format on
    }
    void affectedRows()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, sql);
        QFETCH(qint64, affected);
        QFETCH(QString, tag);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        // Declared before the query that uses it, so it is destroyed after the query.
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        // Each row gets a database of its own with the values 11 and 12, so what an earlier
        // statement deleted or added does not change the counts.
        query.setDatabaseName(
            server.createAlias("affected", {"CREATE TABLE t (v INTEGER)", "INSERT INTO t VALUES (11), (12)"}));
        query.setSql(sql);
        QCOMPARE(testenv::openQuery(query), QString());
        const talvane::ResultModel *model = query.model();
        QCOMPARE(model->columnCount(), 0);
        // value_or turns a missing count into the -1 used in the data.
        QCOMPARE(model->affectedRows().value_or(-1), affected);
        QCOMPARE(model->commandTag(), tag);
        // A SELECT counts rows fetched, not rows affected.
        query.setSql("SELECT v FROM t");
        // Runs on the same query object, so the count left by the statement before has to be gone
        // as well.
        QCOMPARE(testenv::openQuery(query), QString());
        QVERIFY(!query.model()->affectedRows());
    }

    // Values that differ look different in the grid, whatever the machine's zone and locale; the
    // typed value keeps every part.
    void differentValuesLookDifferent_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void differentValuesLookDifferent()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == Engine::Postgres;
        testenv::TestServer server(engine);
        // The two rows hold values that are easily confused: times that differ only in the
        // fraction of a second, timestamps that differ only in the offset, and special numbers
        // such as infinity and NaN. The SQLite variant uses 1e999 and 9e999, which overflow to
        // infinity when read.
        QStringList setup;
        QString select;
        if (pg) {
            setup << "CREATE TABLE v (d date, tm time, ts timestamp, tz timestamptz, f float8, f4 float4, n numeric, b "
                     "bytea)"
                  << "INSERT INTO v VALUES ('1901-02-03', '10:00:00.250', '2001-02-03 10:00:00.25', "
                     "'2001-02-03 04:05:06.5+00', 1462.0500000000002, 1e6, 'NaN', '\\x00ff5c'), "
                     "('2001-02-03', '10:00:00.750', '2001-02-03 10:00:00.75', '2001-02-03 04:05:06.5-01', "
                     "'Infinity', 0.1, 'Infinity', '\\x')";
            select = "SELECT d, tm, ts, tz, f, f4, n, b FROM v ORDER BY d";
        } else {
            setup << "CREATE TABLE v (d DATE, tm TIME, ts DATETIME, tz TEXT, f REAL, f4 REAL, n NUMERIC, b BLOB)"
                  << "INSERT INTO v VALUES ('1901-02-03', '10:00:00.250', '2001-02-03 10:00:00.250', "
                     "'2001-02-03T04:05:06.5Z', 1462.0500000000002, 1e6, 1e999, X'00ff5c'), "
                     "('2001-02-03', '10:00:00.750', '2001-02-03 10:00:00.750', '2001-02-03T04:05:06.5-01:00', "
                     "9e999, 0.1, 1.5, X'')";
            select = "SELECT d, tm, ts, tz, f, f4, n, b FROM v ORDER BY d";
        }
        const QString alias = server.createAlias("looks", setup);
        if (pg) {
            // The session's zone decides the offset the server writes, as in psql; bytea in the
            // old escape output reads as the same bytes.
            server.exec(alias, {QString("ALTER DATABASE \"%1\" SET timezone = 'Asia/Kolkata'").arg(alias),
                                QString("ALTER DATABASE \"%1\" SET bytea_output = 'escape'").arg(alias)});
        }
        // The machine's zone must not matter.
        const QByteArray oldTz = qgetenv("TZ");
        // A zone far from UTC, so a conversion through local time would shift the values visibly.
        // tzset makes the C library read the changed variable.
        qputenv("TZ", "America/New_York");
        tzset();
        // German writes a decimal comma. It is in force while the query opens and replaced before
        // any cell is read, yet the cells below expect commas: the separator in force when the
        // result was opened is kept.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(alias);
        query.setSql(select);
        QCOMPARE(testenv::openQuery(query), QString());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const talvane::ResultModel *m = query.model();
        const auto cell = [m](int row, int column, int role = Qt::DisplayRole) {
            return m->index(row, column).data(role);
        };
        // PostgreSQL converts to the session's zone: 04:05:06.5 UTC plus 5:30 is 09:35:06.5. In
        // the second row -01 makes it 05:05:06.5 UTC, shown as 10:35:06.5. SQLite returns the
        // stored text, so its Z and -01:00 stay as written, as does the final zero of .250.
        const QStringList first = {"1901-02-03",
                                   pg ? "10:00:00.25" : "10:00:00.250",
                                   pg ? "2001-02-03 10:00:00.25" : "2001-02-03 10:00:00.250",
                                   pg ? "2001-02-03 09:35:06.5+05:30" : "2001-02-03T04:05:06.5Z",
                                   pg ? "1462,0500000000002" : "1462,05",
                                   pg ? "1e+06" : "1000000,0",
                                   pg ? "NaN" : "Infinity",
                                   "\\x00ff5c"};
        const QStringList second = {"2001-02-03",
                                    pg ? "10:00:00.75" : "10:00:00.750",
                                    pg ? "2001-02-03 10:00:00.75" : "2001-02-03 10:00:00.750",
                                    pg ? "2001-02-03 10:35:06.5+05:30" : "2001-02-03T04:05:06.5-01:00",
                                    "Infinity",
                                    "0,1",
                                    pg ? "Infinity" : "1,5",
                                    "\\x"};
        for (int c = 0; c < first.size(); ++c) {
            QCOMPARE(cell(0, c).toString(), first[c]);
            QCOMPARE(cell(1, c).toString(), second[c]);
        }
        // SQLite's shell shows 15 digits and psql the shortest exact text; the value is whole.
        QCOMPARE(cell(0, 4, Qt::EditRole).toDouble(), 1462.0500000000002);
        // The typed value of a timestamp with an offset keeps the offset, not the machine's zone.
        const QDateTime typed = cell(0, 3, Qt::EditRole).toDateTime();
        // Compared in UTC, so the instant is checked apart from the offset; both engines hold the
        // same moment.
        QCOMPARE(typed.toUTC(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 500), Qt::UTC));
        // 5 hours 30 minutes are 19800 seconds; the Z in the SQLite text gives 0. New York's
        // offset would be negative.
        QCOMPARE(typed.offsetFromUtc(), pg ? 19800 : 0);
        QCOMPARE(cell(0, 0, Qt::EditRole), QVariant(QDate(1901, 2, 3)));
        // The quarter of a second is kept as 250 milliseconds in the typed value.
        QCOMPARE(cell(0, 1, Qt::EditRole), QVariant(QTime(10, 0, 0, 250)));
        // A variable that was not set is removed again and not set to an empty text, which the C
        // library would treat differently.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }
};

// Creates a QCoreApplication without a display, which is enough because the model and the text
// functions use no widgets.
QTEST_GUILESS_MAIN(TestCellText)
#include "tst_cell_text.moc"
