// Copy of result cells: tab-separated text that a spreadsheet-style reader (Python's csv) takes
// back as the same cells, Ctrl+C on the grid, and INSERT statements that rebuild the same rows on
// both engines.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include "client/Worker.h"
#include "execution/Query.h"
#include "results/ResultCopy.h"
#include "results/ResultModel.h"
#include "results/ui/ResultGrid.h"
#include "results/ui/ResultsController.h"
#include "support/QueryWaits.h"
#include "support/ResultRows.h"
#include "support/TestEnv.h"

using talvane::ColumnKind;
using talvane::RowStore;
using Engine = testenv::Engine;
using testenv::Blob;
using testenv::TextBytes;

namespace {

// What a reader of the copied text gets for one cell: the raw value, UTF-8 (clipboard text is
// Unicode, so bytes that are not UTF-8 come back as U+FFFD).
QByteArray clipboardBytes(const QByteArray &raw) { return QString::fromUtf8(raw).toUtf8(); }

// Puts the copied text through an outside reader: written as UTF-8 to a temporary file, read back
// by testenv::readBack, returned as an array of rows. The cells of those rows are hex strings,
// which the callers decode with QByteArray::fromHex. Failures end in qFatal because QVERIFY
// returns without a value and so does not compile in a function that returns one.
QJsonArray readTsv(const QString &text)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("copied.tsv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write the copied text");
    // Closing flushes QFile's buffer; without it the reader could find a short or empty file.
    file.close();
    QString error;
    const QJsonDocument doc = testenv::readBack("tsv", file.fileName(), &error);
    // A null document means the read failed. An empty array is not null, so a text without rows
    // would pass here and be left to the caller's size check.
    if (doc.isNull())
        qFatal("python: %s", qPrintable(error));
    return doc.array();
}

// Column numbers 0 to n - 1 in display order, for instance 0, 1, 2, 3, 4 for n = 5; empty for n =
// 0.
QList<int> allColumns(int n)
{
    QList<int> columns;
    for (int c = 0; c < n; ++c)
        columns.append(c);
    return columns;
}

// Row numbers 0 to n - 1, in the 32-bit type that copyAsTsv and copyAsInserts are called with; n
// must not be negative, as the cast would turn it into a huge size.
std::vector<std::uint32_t> allRows(qsizetype n)
{
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(n));
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = std::uint32_t(r);
    return rows;
}

// A result grid wired to a query. The order of the members matters: query is built from
// queryWorker and so has to follow it, and results, declared last, is destroyed first, while the
// view, the label and the query's model it was given still exist.
struct Grid {
    QTableView view;
    QLabel label;
    talvane::Worker queryWorker;
    talvane::Query query{queryWorker};
    Grid()
    {
        // Made in the constructor's body, when the view, the label and the query are already
        // built; the controller gets plain pointers to the two widgets, which stay owned by this
        // struct.
        results = std::make_unique<talvane::ResultsController>(talvane::ResultsController::Widgets{&view, &label},
                                                               query.model());
        view.resize(600, 300);
        view.show();
    }
    std::unique_ptr<talvane::ResultsController> results;
    // This body runs before any member is destroyed, so the view lets go of the model while the
    // query still exists; the view itself is the last member to go.
    ~Grid() { view.setModel(nullptr); }
};

} // namespace

class TestResultCopy : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. It fixes the default locale, so that the
    // machine's own settings do not decide the outcome.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Every awkward value pastes back as the same cell.
    void tsvReadsBackAsTheSameCells()
    {
        RowStore store;
        // The byte arrays carry explicit lengths because a plain C string would end at its first
        // NUL: "nul\0inside" is 3 + 1 + 6 = 10 bytes, and the blob starts with a NUL.
        const QList<QList<testenv::CellValue>> values = {
            {QString("plain"), qint64(-42), 1462.0500000000002, QString("tab\there"), QString("line\nbreak")},
            {QString("\"quoted\""), QString("in \"the\" middle"), QString("crlf\r\nand lone\rcr"), QString(), 0.1},
            {TextBytes{QByteArray("nul\0inside", 10)},
             TextBytes{QByteArray("bad \xff\xfe utf-8", 12)},
             Blob{QByteArray("\x00\x01\xff", 3)},
             {},
             QString::fromUtf8("ünïcødé ✓")},
            {QString("trailing\n"), QString("\t"), QString("\""), QString(" spaced "), qint64(0)},
        };
        for (const auto &row : values)
            testenv::addRow(store, row);
        talvane::FetchedRows rows;
        rows.store = &store;
        rows.engine = talvane::Engine::Sqlite;
        // The second and third names hold a tab and a quote, so the header line needs the same
        // quoting as the cells.
        for (const char *name : {"a", "b\tb", "c\"", "d", "e"})
            rows.columns.append({name, ColumnKind::Plain});

        for (const bool headers : {false, true}) {
            const QJsonArray read =
                readTsv(talvane::copyAsTsv(rows, allRows(store.rowCount()), allColumns(5), headers));
            // Catches a line break that escaped its cell: the four stored rows must read back as
            // 4, or 5 with headers, although some cells contain line breaks of their own.
            QCOMPARE(read.size(), store.rowCount() + (headers ? 1 : 0));
            if (headers) {
                for (int c = 0; c < 5; ++c)
                    QCOMPARE(QByteArray::fromHex(read[0].toArray()[c].toString().toLatin1()),
                             rows.columns[c].name.toUtf8());
            }
            // With headers the stored row r is found at r + 1, since row 0 holds the names.
            for (int r = 0; r < store.rowCount(); ++r) {
                const QJsonArray cells = read[r + (headers ? 1 : 0)].toArray();
                QCOMPARE(cells.size(), 5);
                for (int c = 0; c < 5; ++c) {
                    // The expectation takes the same way through Unicode as the copied text, so
                    // the invalid bytes ff fe are expected as replacement characters and not as
                    // themselves.
                    const QByteArray expected =
                        clipboardBytes(talvane::rawText(store.cell(r, c), ColumnKind::Plain, rows.engine));
                    const QByteArray got = QByteArray::fromHex(cells[c].toString().toLatin1());
                    // Compared as bytes and reported in hex, because tabs, line breaks and NULs
                    // would be unreadable in a message.
                    if (got != expected)
                        QFAIL(qPrintable(
                            QString("row %1 column %2: %3 != %4").arg(r).arg(c).arg(got.toHex(), expected.toHex())));
                }
            }
        }
        // The rows and columns asked for, in the order asked.
        QCOMPARE(talvane::copyAsTsv(rows, {3, 0}, {4, 0}, false), QString("0\t\"trailing\n\"\n\"line\nbreak\"\tplain"));
    }

    // Ctrl+C on the grid copies the selected block with raw values; the context menu adds the
    // headers; the single current cell when nothing is selected.
    void gridCopiesSelection_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void gridCopiesSelection()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == Engine::Postgres;
        testenv::TestServer server(engine);
        const QString alias = server.createAlias(
            "copy", {QString("CREATE TABLE t (id INTEGER, d DATE, r %1, s TEXT, b %2)")
                         .arg(pg ? "float8" : "REAL", pg ? "bytea" : "BLOB"),
                     QString("INSERT INTO t VALUES (1, '1901-02-03', 1462.0500000000002, 'a\tb', %1)")
                         .arg(pg ? "'\\x00ff'" : "X'00ff'"),
                     "INSERT INTO t VALUES (2, '2001-02-03', 0.25, 'say \"hi\"', NULL)",
                     "INSERT INTO t VALUES (3, NULL, NULL, 'two\nlines', NULL)"});
        // The result is opened under a locale with a decimal comma. The copied cells must still
        // read 1462.0500000000002 and 1901-02-03, so a display text slipping into the copy would
        // show.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Grid grid;
        grid.query.setDatabaseName(alias);
        grid.query.setSql("SELECT id, d, r, s, b FROM t ORDER BY id");
        // openQuery returns the error text; an empty string means the result is open.
        QCOMPARE(testenv::openQuery(grid.query), QString());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QClipboard *clipboard = QGuiApplication::clipboard();

        // Making the cell current also selects it, and clearSelection then drops the selection but
        // keeps the current cell. Column 2 is r, so the copy has to give the number of the first
        // row.
        grid.view.setCurrentIndex(grid.view.model()->index(0, 2));
        grid.view.selectionModel()->clearSelection();
        // Emptied first, so that text left from before cannot satisfy the comparison.
        clipboard->clear();
        QTest::keyClick(&grid.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("1462.0500000000002"));

        grid.view.selectAll();
        QTest::keyClick(&grid.view, Qt::Key_C, Qt::ControlModifier);
        // A cell with a tab, quote or line break is quoted and its inner quotes doubled; NULL
        // becomes an empty cell, so row 3 has two empty cells before its text and one after. Lines
        // are separated by a line feed, with none after the last.
        const QString body = "1\t1901-02-03\t1462.0500000000002\t\"a\tb\"\t\\x00ff\n"
                             "2\t2001-02-03\t0.25\t\"say \"\"hi\"\"\"\t\n"
                             "3\t\t\t\"two\nlines\"\t";
        QCOMPARE(clipboard->text(), body);

        QAction *withHeaders = grid.view.findChild<QAction *>("ActResultCopyWithHeaders");
        QVERIFY(withHeaders);
        QVERIFY(grid.view.actions().contains(withHeaders));
        // The selection from selectAll is still in place, so the result is the same body below one
        // line of names.
        withHeaders->trigger();
        QCOMPARE(clipboard->text(), "id\td\tr\ts\tb\n" + body);

        // A block in the middle.
        grid.view.selectionModel()->select(
            QItemSelection(grid.view.model()->index(1, 1), grid.view.model()->index(2, 3)),
            QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(&grid.view, Qt::Key_C, Qt::ControlModifier);
        // Rows 1 to 2 and columns 1 to 3, that is d, r and s of ids 2 and 3. The second line
        // starts with two tabs because d and r are NULL there.
        QCOMPARE(clipboard->text(), QString("2001-02-03\t0.25\t\"say \"\"hi\"\"\"\n\t\t\"two\nlines\""));

        QAction *inserts = grid.view.findChild<QAction *>("ActResultCopyAsInserts");
        QVERIFY(inserts);
        // Works on the same block as the copy before it: only the selected columns are listed,
        // NULL is written as a keyword, and the line break stays as it is inside the literal.
        inserts->trigger();
        QCOMPARE(clipboard->text(), QString("INSERT INTO t (d, r, s) VALUES ('2001-02-03', 0.25, 'say \"hi\"');\n"
                                            "INSERT INTO t (d, r, s) VALUES (NULL, NULL, 'two\nlines');"));
    }

    // The INSERT statements of a result, run into an empty copy of its table, give the same rows.
    void insertStatementsRebuildTheRows_data()
    {
        testenv::addEngineColumn();
        testenv::addEngineRows();
    }
    void insertStatementsRebuildTheRows()
    {
        QFETCH(Engine, engine);
        TESTENV_REQUIRE(engine);
        const bool pg = engine == Engine::Postgres;
        testenv::TestServer server(engine);
        // A table name with a space, a reserved word and a name with a quote inside: the generated
        // statements run only if these identifiers are quoted.
        const QString ddl =
            pg ? "CREATE TABLE \"Odd Table\" (id int, \"Select\" text, \"we\"\"ird\" float8, n numeric, b bytea, "
                 "flag boolean, d date, tz timestamptz, f4 float4)"
               : "CREATE TABLE \"Odd Table\" (id INTEGER, \"Select\" TEXT, \"we\"\"ird\" REAL, n NUMERIC, b BLOB, "
                 "flag INTEGER, d DATE, tz TEXT, f4 REAL)";
        QStringList rows;
        // The bytes end in 27, the code of a single quote, to try the escaping. NaN, the
        // infinities and a BC date have to survive as literals, and the empty bytea must stay
        // apart from NULL.
        if (pg) {
            rows << "INSERT INTO \"Odd Table\" VALUES (1, 'it''s', 1462.0500000000002, "
                    "123456789012345678901234567890.123456789, "
                    "'\\x00ff27', true, '0044-03-15 BC', '2001-02-03 04:05:06.5+05:30', 1e6)"
                 << "INSERT INTO \"Odd Table\" VALUES (2, E'tab\\tline\\nback\\\\slash', 'NaN', 'NaN', '\\x', false, "
                    "'infinity', '-infinity', 'Infinity')"
                 << "INSERT INTO \"Odd Table\" VALUES (3, NULL, '-Infinity', -0.5, NULL, NULL, NULL, NULL, NULL)";
        } else {
            // SQLite stores by value, not by column: 9e999 overflows to infinity,
            // 12345678901234567890 is beyond 64 bits and becomes a real, the NUMERIC column keeps
            // plain text, and the cast yields text with an invalid byte and a NUL.
            rows
                << "INSERT INTO \"Odd Table\" VALUES (1, 'it''s', 1462.0500000000002, 12345678901234567890, "
                   "X'00ff27', 1, '0044-03-15', '2001-02-03T04:05:06.5Z', 2.0)"
                << "INSERT INTO \"Odd Table\" VALUES (2, 'tab' || char(9) || 'line' || char(10) || 'x', 9e999, 'text "
                   "in numeric', "
                   "X'', 0, CAST(X'61ff00' AS TEXT), 'x', -9e999)"
                << "INSERT INTO \"Odd Table\" VALUES (3, NULL, 0.1, 1.5, NULL, NULL, NULL, NULL, -9223372036854775808)";
        }
        // The target gets the same table without rows, so whatever is read from it later came from
        // the generated statements.
        const QString source = server.createAlias("source", QStringList{ddl} + rows);
        const QString target = server.createAlias("target", {ddl});

        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(source);
        query.setSql("SELECT * FROM \"Odd Table\" ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        const talvane::FetchedRows fetched = query.model()->fetched();
        const QString table = talvane::insertTableName(query.model()->statement());
        QCOMPARE(table, QString("\"Odd Table\""));
        QStringList statements;
        // One call for one row, which gives a list with one entry per statement.
        for (std::uint32_t r = 0; r < fetched.rowCount(); ++r)
            statements << talvane::copyAsInserts(fetched, {r}, allColumns(fetched.columns.size()), table);
        // The check stops after the second value, up to where both engines must give the same
        // beginning.
        QVERIFY2(statements[0].startsWith("INSERT INTO \"Odd Table\" (id, \"Select\", \"we\"\"ird\", n, b, flag, d, "
                                          "tz, f4) VALUES (1, 'it''s', "),
                 qPrintable(statements[0]));
        server.exec(target, statements);

        // A second worker and query, so that the first result stays open for the comparison below.
        talvane::Worker copyWorker;
        talvane::Query copy{copyWorker};
        copy.setDatabaseName(target);
        copy.setSql("SELECT * FROM \"Odd Table\" ORDER BY id");
        QCOMPARE(testenv::openQuery(copy), QString());
        const talvane::FetchedRows rebuilt = copy.model()->fetched();
        // Checked before the loop, which reads the same row number from both stores.
        QCOMPARE(rebuilt.rowCount(), fetched.rowCount());
        for (int r = 0; r < fetched.rowCount(); ++r) {
            for (int c = 0; c < fetched.columns.size(); ++c) {
                const RowStore::Cell a = fetched.store->cell(r, c), b = rebuilt.store->cell(r, c);
                // The kind is compared as well because the text alone can hide a difference: a
                // number 2 and a text 2 read the same.
                QCOMPARE(int(b.kind), int(a.kind));
                QCOMPARE(talvane::rawText(b, rebuilt.columns[c].kind, rebuilt.engine),
                         talvane::rawText(a, fetched.columns[c].kind, fetched.engine));
            }
        }
    }

    // A SELECT from one plain table gives that table's name as written, with schema and quotes but
    // without alias. The other statements listed give "result". A FROM in a comment or a comma in
    // a subquery of the WHERE must not mislead it.
    void insertTableNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        // clang-format off
        QTest::newRow("plain") << "SELECT * FROM orders" << "orders";
        QTest::newRow("schema") << "select id from sales.orders o where o.id > 3 order by 1" << "sales.orders";
        QTest::newRow("quoted") << "SELECT a FROM \"My Table\" AS m;" << "\"My Table\"";
        QTest::newRow("comment and subquery in where")
            << "/* x */ SELECT a, b FROM t WHERE a IN (SELECT a FROM u, v) -- from w" << "t";
        QTest::newRow("join") << "SELECT * FROM a JOIN b ON a.id = b.id" << "result";
        QTest::newRow("comma") << "SELECT * FROM a, b" << "result";
        QTest::newRow("subquery") << "SELECT * FROM (SELECT 1) AS s" << "result";
        QTest::newRow("union") << "SELECT a FROM t UNION SELECT a FROM u" << "result";
        QTest::newRow("no table") << "SELECT 1" << "result";
        // The name after FROM belongs to the WITH clause and is no table to insert into.
        QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << "result";
        QTest::newRow("returning") << "INSERT INTO t VALUES (1) RETURNING *" << "result";
        // clang-format on
    }
    void insertTableNames()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(talvane::insertTableName(sql), table);
    }

    // A name stays bare only if it would be read back unchanged; otherwise it is put in double
    // quotes with inner quotes doubled, as a"b becomes "a""b".
    void identifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        // clang-format off
        QTest::newRow("plain") << "order_id" << "order_id";
        // PostgreSQL folds unquoted names to lower case, so a bare Name would look for name.
        QTest::newRow("capital") << "Name" << "\"Name\"";
        QTest::newRow("keyword") << "select" << "\"select\"";
        QTest::newRow("space") << "first name" << "\"first name\"";
        QTest::newRow("quote") << "a\"b" << "\"a\"\"b\"";
        QTest::newRow("digit first") << "1st" << "\"1st\"";
        // PostgreSQL gives this name to an expression without an alias, so it can turn up as a
        // result column.
        QTest::newRow("psql unnamed") << "?column?" << "\"?column?\"";
        // clang-format on
    }
    void identifiers()
    {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QCOMPARE(talvane::quoteIdentifier(name), quoted);
    }
};

QTEST_MAIN(TestResultCopy)
#include "tst_result_copy.moc"
