// Sort and filter of fetched rows: typed order with NULLs first in both directions, the locale's
// collation for text, exact numbers and instants; the filter against the display text of every
// cell.
#include <QCollator>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>
#include "client/Worker.h"
#include "execution/Query.h"
#include "results/CellText.h"
#include "results/ResultFilter.h"
#include "results/ResultModel.h"
#include "results/ResultSort.h"
#include "support/QueryWaits.h"
#include "support/ResultRows.h"
#include "support/TestEnv.h"

using talvane::ColumnKind;
using talvane::RowStore;
using Engine = testenv::Engine;
using testenv::CellValue;
using Order = std::vector<std::uint32_t>;

namespace {

const double Inf = std::numeric_limits<double>::infinity();

// One column of values, in server order.
struct Column {
    // The rows below keep a pointer to this store, so a Column must stay where it was built: a
    // memberwise copy would still point at the first one's store.
    RowStore store;
    talvane::FetchedRows rows;
    // Adds one row per value, so a value's index in the list is its row number. The orders the
    // tests expect are written in these numbers.
    Column(const QList<CellValue> &values, ColumnKind kind, talvane::Engine engine = talvane::Engine::Postgres)
    {
        for (const CellValue &v : values)
            testenv::addRow(store, {v});
        rows.store = &store;
        rows.columns = {{"c", kind}};
        rows.engine = engine;
    }
    // Returns row numbers in sorted order, not the values. Without a locale it takes the default
    // one, which initTestCase fixes.
    Order sorted(Qt::SortOrder order, const QLocale &locale = QLocale()) const
    {
        return talvane::sortedRows(rows, 0, order, locale);
    }
};

// Turns an ascending order into the descending one: the leading run of NULLs stays, the rest is
// reversed. With nulls 1, {4, 0, 2, 1} becomes {4, 1, 2, 0}; rend() - nulls stops the reverse walk
// before the NULLs. Equal values would come out reversed too, so it fits only columns without
// ties, and nulls must not exceed the size.
Order reversedRuns(const Order &ascending, qsizetype nulls)
{
    Order result(ascending.begin(), ascending.begin() + nulls);
    result.insert(result.end(), ascending.rbegin(), ascending.rend() - nulls);
    return result;
}

// Joins the row numbers with spaces, so that a failed QCOMPARE prints both orders in full.
QString orderText(const Order &order)
{
    QStringList parts;
    for (const auto r : order)
        parts << QString::number(r);
    return parts.join(' ');
}

} // namespace

// A slot ending in _data supplies the cases for the slot of the same name. Only serverAgrees needs
// a database engine; the other tests fill a RowStore by hand and call sortedRows or RowFilter
// directly.
class TestResultSort : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. Without it, sorts that name no locale would depend on the
    // settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Integers and doubles by value, exactly past 2^53; equal values keep the server's order.
    void numbersByValue()
    {
        // Row 5 is 2^53 + 1, which a double cannot hold: compared as doubles it would round to
        // 2^53, tie with rows 6 and 7, and come out as 5 6 7 instead of 6 7 5. Rows 11 and 12,
        // -0.0 and 0, are equal and so keep their order, as do the two 3s in rows 1 and 10.
        const Column c({CellValue(), qint64(3), qint64(-1), 2.5, CellValue(), qint64(9007199254740993),
                        9007199254740992.0, qint64(9007199254740992), -Inf, 1e300, qint64(3), -0.0, qint64(0)},
                       ColumnKind::Number, talvane::Engine::Sqlite);
        const Order ascending = c.sorted(Qt::AscendingOrder);
        QCOMPARE(orderText(ascending), QString("0 4 8 2 11 12 3 1 10 6 7 5 9"));
        // Descending: NULLs still first, the rest reversed, ties still in server order.
        QCOMPARE(orderText(c.sorted(Qt::DescendingOrder)), QString("0 4 9 5 6 7 1 10 3 11 12 2 8"));
    }

    // Decimal texts (numeric, float4) by exact value; NaN after every number, as PostgreSQL has it.
    void decimalsExactly()
    {
        // Rows 0 and 2 differ only in their 21st significant digit, past what a double keeps, so
        // only a comparison of the decimal digits puts .01 before .1. Rows 2 and 9 (.1 and .10)
        // and rows 5 and 11 (-0.5 and -0.50) are equal despite their different texts and must stay
        // in server order both ways.
        const Column c({QString("12345678901234567890.01"), QString("NaN"), QString("12345678901234567890.1"),
                        QString("-Infinity"), QString("1e+06"), QString("-0.5"), QString("Infinity"), qint64(999999),
                        QString("0.0001"), QString("12345678901234567890.10"), CellValue(), QString("-0.50")},
                       ColumnKind::Number);
        QCOMPARE(orderText(c.sorted(Qt::AscendingOrder)), QString("10 3 5 11 8 7 4 0 2 9 6 1"));
        QCOMPARE(orderText(c.sorted(Qt::DescendingOrder)), QString("10 1 6 2 9 0 4 7 8 5 11 3"));
    }

    // Dates and timestamps chronologically: BC before AD, offsets make one scale of instants, the
    // infinities at the ends; a text that is no date goes after the dates.
    void instantsChronologically()
    {
        // Row 0, 04:05:06 at +05:30, is 22:35:06 UTC on the day before: half a second ahead of row
        // 3 and some 25 minutes ahead of row 1. Compared as text it would come after both.
        const Column tz({QString("2001-02-03 04:05:06+05:30"), QString("2001-02-02 23:00:00+00"), QString("infinity"),
                         QString("2001-02-02 22:35:06.5+00"), QString("-infinity"), CellValue(),
                         QString("0044-03-15 12:00:00+00 BC"), QString("9999-12-31 00:00:00+00")},
                        ColumnKind::DateTimeTz);
        QCOMPARE(orderText(tz.sorted(Qt::AscendingOrder)), QString("5 4 6 0 3 1 7 2"));
        // The year 10000 must follow 2001, though as text "10000" comes before "1901". Row 2
        // cannot be read as a date and so goes last.
        const Column dates({QString("2001-02-03"), QString("1901-02-03"), QString("not a date"),
                            QString("0001-01-01 BC"), qint64(2451944), QString("10000-01-01")},
                           ColumnKind::Date, talvane::Engine::Sqlite);
        // SQLite: a day number sorts as a number, before every date text.
        QCOMPARE(orderText(dates.sorted(Qt::AscendingOrder)), QString("4 3 1 0 5 2"));
        // Rows 0 and 1 differ only in the fraction of the second, and row 2 is a microsecond short
        // of 10:00:00. PostgreSQL accepts 24:00:00 as the end of the day, though QTime has no such
        // hour.
        const Column times(
            {QString("10:00:00.75"), QString("10:00:00.25"), QString("09:59:59.999999"), QString("24:00:00")},
            ColumnKind::Time);
        QCOMPARE(orderText(times.sorted(Qt::AscendingOrder)), QString("2 1 0 3"));
    }

    // Text in the locale's order, as QCollator has it; the C locale by code points.
    void textByCollation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("de_DE") << "de_DE";
        // Swedish sorts å, ä and ö as letters of their own after z, where German keeps ä beside a.
        QTest::newRow("sv_SE") << "sv_SE";
        // Czech treats "ch" as one letter after h, so "chata" belongs after "hrad" there.
        QTest::newRow("cs_CZ") << "cs_CZ";
        QTest::newRow("C") << "C";
    }
    // Works out the expected order independently of sortedRows, by a stable sort of the same texts
    // with QCollator, or by bytes for the C locale, then compares the two.
    void textByCollation()
    {
        QFETCH(QString, locale);
        const QLocale loc(locale);
        QStringList texts = {"apple", "Apple", "Äpfel", "zebra", "Zoo",  "éclair", "eclair",  "b",       "a b", "a-b",
                             "ab",    "10",    "9",     "",      "ÿ",    "straße", "strasse", "Å",       "ö",   "chata",
                             "hrad",  "ch",    "ABC",   "abc",   "日本", "Ωmega",  "a\tb",    "emoji 😀", "ça",  "Ça"};
        // Texts that agree well past the part of the key held in the sort's own items.
        const QString prefix = "a shared beginning that is rather long, then ";
        for (const char *end : {"z", "Z", "a", "ä", "b", ""})
            texts << prefix + end;
        QList<CellValue> values;
        for (const QString &t : texts)
            values << CellValue(t);
        // The byte 0xff never occurs in UTF-8, so this value reaches the sort as raw bytes rather
        // than as a QString.
        values << CellValue(testenv::TextBytes{QByteArray("bad \xff here", 10)});
        // Keeps texts and rows in step, so that an index into texts is still a row number.
        // Decoding replaces the bad byte with U+FFFD, and the collator branch expects the row to
        // sort by that text.
        texts << QString::fromUtf8(QByteArray("bad \xff here", 10));
        const Column c(values, ColumnKind::Plain);

        // Starts as 0, 1, 2 and so on, the server's order, which the stable sorts below keep for
        // texts that compare equal.
        Order expected(std::size_t(texts.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = std::uint32_t(i);
        if (loc.language() == QLocale::C) {
            // UTF-8 bytes compare in the same order as the code points they encode; UTF-16 units
            // do not once surrogates are involved.
            std::stable_sort(expected.begin(), expected.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return texts[a].toUtf8() < texts[b].toUtf8(); });
            // The bytes that are not UTF-8 sort as their bytes in the C locale.
            expected.erase(std::find(expected.begin(), expected.end(), std::uint32_t(texts.size() - 1)));
            // The stable sort placed the last row by its decoded text, so it was taken out and now
            // goes back in front of the first text whose bytes are greater than its raw ones. Here
            // that is between "b" and "ch".
            const auto at = std::find_if(expected.begin(), expected.end(), [&](std::uint32_t r) {
                return texts[r].toUtf8() > QByteArray("bad \xff here", 10);
            });
            expected.insert(at, std::uint32_t(texts.size() - 1));
        } else {
            QCollator collator(loc);
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                return collator.compare(texts[a], texts[b]) < 0;
            });
        }
        const Order ascending = c.sorted(Qt::AscendingOrder, loc);
        // Compares texts rather than row numbers, so that a failure shows the strings that are out
        // of place.
        QStringList got, want;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            got << texts[ascending[i]];
            want << texts[expected[i]];
        }
        QCOMPARE(got, want);
        // No two texts collate equal here, so descending is the exact reverse.
        QCOMPARE(c.sorted(Qt::DescendingOrder, loc), reversedRuns(ascending, 0));
    }

    // A SQLite column may hold every kind: numbers, then text, then binary, NULLs first.
    void mixedKinds()
    {
        // Descending reverses the kinds as well as the values in them: binary, then text, then
        // numbers. The empty blob in row 5 is less than the one-byte blob in row 1, and the NULLs
        // in rows 3 and 7 keep their order.
        const Column c({QString("b"), testenv::Blob{QByteArray("\x01", 1)}, qint64(5), CellValue(), QString("a"),
                        testenv::Blob{QByteArray()}, 1.5, CellValue()},
                       ColumnKind::Plain, talvane::Engine::Sqlite);
        QCOMPARE(orderText(c.sorted(Qt::AscendingOrder, QLocale::c())), QString("3 7 6 2 4 0 5 1"));
        QCOMPARE(orderText(c.sorted(Qt::DescendingOrder, QLocale::c())), QString("3 7 1 5 0 4 2 6"));
    }

    // A real result on each engine, each column sorted: numbers and instants as the server orders
    // them (NULLS FIRST), stable among equals.
    void serverAgrees_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    // Fetches the table once in id order, sorts it by each column in both directions, and has the
    // server run the same sort as a separate query. The ids run from 0 without gaps, so a row
    // number from sortedRows can be compared directly with the id the server returns.
    void serverAgrees()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == Engine::Postgres;
        testenv::TestServer server(engine);
        // Both tables have the same columns in the same order, which the loop over names relies
        // on. SQLite keeps tz as text in one fixed UTC format, so its text order is also the order
        // of the instants.
        const QString ddl = pg ? "CREATE TABLE t (id int, i bigint, r float8, n numeric, d date, ts timestamp, tz "
                                 "timestamptz, flag boolean)"
                               : "CREATE TABLE t (id INTEGER, i INTEGER, r REAL, n NUMERIC, d DATE, ts DATETIME, tz "
                                 "TEXT, flag INTEGER)";
        QStringList setup{ddl};
        // A fixed seed, so that a failure can be repeated with the same rows.
        QRandomGenerator random(7);
        for (int id = 0; id < 300; ++id) {
            // Makes about one value in six NULL, so that each column has a run of NULLs to keep in
            // order.
            const auto maybe = [&](const QString &v) { return random.bounded(6) == 0 ? QString("NULL") : v; };
            // Only 40 different values, -20 to 19, for 300 rows, so ties are certain and the order
            // among equals is tested too.
            const qint64 i = qint64(random.bounded(40)) - 20;
            const QString day = QDate(1990, 1, 1).addDays(random.bounded(5000)).toString("yyyy-MM-dd");
            const QString time = QTime(0, 0).addSecs(random.bounded(86400)).toString("HH:mm:ss");
            // The first arg() fills %1, and the call with seven strings fills %2 to %8 together.
            // In n, the same number can appear in two spellings, such as -3.7 and -3.70. The
            // PostgreSQL offsets run from +00 to +08, so the order of instants differs from that
            // of the local times.
            setup << QString("INSERT INTO t VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
                         .arg(id)
                         .arg(maybe(QString::number(i * 1000000000000LL)), maybe(QString::number(i / 3.0, 'g', 17)),
                              maybe(QString::number(i) + "." + QString::number(random.bounded(100))),
                              maybe("'" + day + "'"), maybe("'" + day + " " + time + "'"),
                              maybe(pg ? "'" + day + " " + time + "+0" + QString::number(random.bounded(9)) + "'"
                                       : "'" + day + "T" + time + "Z'"),
                              maybe(random.bounded(2) ? (pg ? "true" : "1") : (pg ? "false" : "0")));
        }
        const QString alias = server.createAlias("agree", setup);
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(alias);
        query.setSql("SELECT * FROM t ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        const talvane::FetchedRows rows = query.model()->fetched();
        QCOMPARE(rows.rowCount(), qsizetype(300));
        const QStringList names = {"i", "r", "n", "d", "ts", "tz", "flag"};
        // Column 0 is id, so the sorted columns start at 1 and names is read at c - 1.
        for (int c = 1; c <= names.size(); ++c) {
            for (const bool descending : {false, true}) {
                talvane::Worker byServerWorker;
                talvane::Query byServer{byServerWorker};
                byServer.setDatabaseName(alias);
                // IS NOT NULL is false for NULLs, and false sorts first, which puts them in front
                // in both directions whatever the engine's default. The final id stays ascending
                // even with DESC, as ties in sortedRows keep the fetched order.
                byServer.setSql(QString("SELECT id FROM t ORDER BY %1 IS NOT NULL, %1 %2, id")
                                    .arg(names[c - 1], descending ? "DESC" : "ASC"));
                QCOMPARE(testenv::openQuery(byServer), QString());
                QCOMPARE(byServer.model()->rowCount(), 300);
                const Order ours = talvane::sortedRows(rows, c, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
                for (int r = 0; r < 300; ++r) {
                    const qint64 id = byServer.model()->index(r, 0).data(Qt::EditRole).toLongLong();
                    if (qint64(ours[std::size_t(r)]) != id)
                        QFAIL(qPrintable(QString("%1 %2: row %3 is id %4, the server has %5")
                                             .arg(names[c - 1], descending ? "desc" : "asc")
                                             .arg(r)
                                             .arg(ours[std::size_t(r)])
                                             .arg(id)));
                }
            }
        }
    }

    void filterCounts_data()
    {
        // The rows column lists the numbers of the matching rows in the table that filterCounts
        // builds.
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QChar>("point");
        QTest::addColumn<QString>("rows");
        // Row 0 matches inside 1420, row 1 inside "x42x", and row 2 because the double 4.2e1 is
        // shown as 42.
        QTest::newRow("number in int, text and real") << "42" << QChar('.') << "0 1 2";
        QTest::newRow("case-insensitive") << "ABC" << QChar('.') << "3";
        QTest::newRow("beyond ASCII") << "ÄB" << QChar('.') << "4";
        QTest::newRow("decimal point") << "2.5" << QChar('.') << "5";
        QTest::newRow("decimal comma") << "2,5" << QChar(',') << "5";
        QTest::newRow("comma is no point") << "2,5" << QChar('.') << "";
        QTest::newRow("boolean") << "TRU" << QChar('.') << "6";
        QTest::newRow("binary as hex") << "\\x00F" << QChar('.') << "7";
        QTest::newRow("NaN") << "nan" << QChar('.') << "8";
        // The word starts DisplayMaxChars + 10 characters into the cell, so a search of only the
        // shortened display text would miss it.
        QTest::newRow("past the cut") << "needle" << QChar('.') << "9";
        QTest::newRow("NULL shows nothing") << "null" << QChar('.') << "";
        // An empty needle keeps every row, even row 10, which holds nothing but NULLs.
        QTest::newRow("everything") << "" << QChar('.') << "0 1 2 3 4 5 6 7 8 9 10";
    }
    void filterCounts()
    {
        QFETCH(QString, needle);
        QFETCH(QChar, point);
        QFETCH(QString, rows);
        RowStore store;
        // The position in this list is the row number that filterCounts_data refers to. Apart from
        // the last row, which is all NULL, each row has one value, so a match can come from that
        // cell alone.
        const QList<QList<CellValue>> values = {
            {qint64(1420), CellValue(), CellValue()},
            {CellValue(), QString("x42x"), CellValue()},
            {CellValue(), CellValue(), 4.2e1},
            {QString("xabcx"), CellValue(), CellValue()},
            {QString("äbc"), CellValue(), CellValue()},
            {CellValue(), CellValue(), 2.5},
            {CellValue(), QString("t"), CellValue()},
            {testenv::Blob{QByteArray("\x00\xff", 2)}, CellValue(), CellValue()},
            {CellValue(), CellValue(), std::nan("")},
            {QString(talvane::DisplayMaxChars + 10, 'x') + "needle", CellValue(), CellValue()},
            {CellValue(), CellValue(), CellValue()},
        };
        for (const auto &row : values)
            testenv::addRow(store, row);
        talvane::FetchedRows fetched;
        fetched.store = &store;
        fetched.engine = talvane::Engine::Postgres;
        fetched.columns = {{"a", ColumnKind::Plain}, {"b", ColumnKind::Bool}, {"c", ColumnKind::Number}};
        const talvane::RowFilter filter(fetched, needle, point);
        Order found;
        filter.collect(0, store.rowCount(), found);
        QCOMPARE(orderText(found), rows);
        // In a given order, that order stays.
        const Order backwards = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        Order inOrder;
        // This overload walks positions of a given order instead of row numbers. Over the reversed
        // order it must give the same matches reversed, hence the reverse of found below.
        filter.collect(backwards, 0, backwards.size(), inOrder);
        std::reverse(found.begin(), found.end());
        QCOMPARE(inOrder, found);
    }

    // The filter agrees with searching every cell's display text, over many mixed rows.
    void filterMatchesDisplayText()
    {
        // One set of rows serves both engines, both decimal signs and each needle; only the way
        // the cells are displayed changes.
        RowStore store;
        QRandomGenerator random(11);
        const QStringList words = {"Alpha", "beta", "GAMMA", "Straße", "ünïcode", "tab\there", "x-ray", "NaN"};
        for (int r = 0; r < 3000; ++r) {
            QList<CellValue> row;
            row << CellValue(qint64(random.bounded(100000)) - 50000);
            row << CellValue(random.bounded(1000.0) - 500);
            row << (random.bounded(5)
                        ? CellValue(words[random.bounded(words.size())] + QString::number(random.bounded(100)))
                        : CellValue());
            // The digits are stored as the bytes 0x30 to 0x39, which gives the needle "\\x3"
            // something to find in the hex form.
            row << CellValue(testenv::Blob{QByteArray::number(random.bounded(1000))});
            row << CellValue(QString(random.bounded(2) ? "t" : "f"));
            testenv::addRow(store, row);
        }
        for (const talvane::Engine engine : {talvane::Engine::Sqlite, talvane::Engine::Postgres}) {
            talvane::FetchedRows fetched;
            fetched.store = &store;
            fetched.engine = engine;
            fetched.columns = {{"i", ColumnKind::Number},
                               {"r", ColumnKind::Number},
                               {"t", ColumnKind::Plain},
                               {"b", ColumnKind::Plain},
                               {"f", ColumnKind::Bool}};
            for (const QChar point : {QChar('.'), QChar(',')}) {
                // "5." and "5," depend on the decimal sign in use, and "a7" spans a word and the
                // number appended to it. "straSSe" does not find "Straße", since Qt's
                // case-insensitive search folds ß to no more than one character; the filter must
                // agree on that as well.
                for (const QString needle :
                     {"12", "-4", "5.", "5,", "e", "ALPHA", "straSSe", "ÜNÏ", "\\x3", "rue", "a7", "\t"}) {
                    const talvane::RowFilter filter(fetched, needle, point);
                    Order found;
                    filter.collect(0, store.rowCount(), found);
                    Order expected;
                    for (int r = 0; r < store.rowCount(); ++r) {
                        for (int c = 0; c < 5; ++c) {
                            // The limit of 1 << 20 is far longer than any cell here, so the text
                            // is searched uncut, as the filter does.
                            const QString shown =
                                talvane::displayText(store.cell(r, c), fetched.columns[c].kind, engine, point, 1 << 20);
                            if (shown.contains(needle, Qt::CaseInsensitive)) {
                                expected.push_back(std::uint32_t(r));
                                // Stops at the first matching cell, so a row is listed once
                                // however many of its cells match, and expected can be compared
                                // with found as a whole.
                                break;
                            }
                        }
                    }
                    if (found != expected)
                        QFAIL(qPrintable(QString("needle %1: %2 rows, display text has %3")
                                             .arg(needle)
                                             .arg(found.size())
                                             .arg(expected.size())));
                }
            }
        }
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc file is included because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestResultSort)
#include "tst_result_sort.moc"
