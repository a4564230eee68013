// Export of a result to CSV, TSV and JSON Lines: the files read back with Python's csv and json
// modules (and sqlite3's .import) as the rows the query returned; rows go in chunks; the target
// is replaced only at the end, and a stop or a failure leaves the earlier file as it was.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>
#include "client/Worker.h"
#include "execution/Query.h"
#include "results/CellText.h"
#include "results/ResultExport.h"
#include "results/ResultModel.h"
#include "support/QueryWaits.h"
#include "support/ResultRows.h"
#include "support/TestEnv.h"

using talvane::ColumnKind;
using talvane::ExportFormat;
using talvane::RowStore;
using Engine = testenv::Engine;

// Drives ResultExporter with hand-made rows and with rows from real SQLite and PostgreSQL queries,
// then judges the file by its bytes and by what outside readers make of it. Rows travel from a
// Query through its model's RowStore to writeRow(), or from the cursor straight to writeRow()
// through streamRest(). An export runs begin(), any number of writeRow() calls, then finish();
// abort() or destruction in place of finish() must leave the folder as it was. The failure tests
// plant a file holding "old" and compare it, and the folder listing, afterwards.
Q_DECLARE_METATYPE(talvane::ExportFormat)

namespace {

// An unreadable file gives a marker text, so a lost target shows up as "(missing)" in a failed
// comparison and can't pass for an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// The QFile closes on return, so the bytes are on disk before the caller goes on. A failed check
// here returns from put() alone: the test is marked as failed but its later lines still run.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Rows first .. first + count - 1 of store, a row at a time as the worker hands them over.
void writeStored(talvane::ResultExporter &exporter, const RowStore &store, qsizetype first, qsizetype count,
                 int columns)
{
    // One buffer serves all the rows, each store.cells() call overwriting the row before. It has
    // at least one element so that data() is a real pointer even with no columns.
    std::vector<RowStore::Cell> cells(std::size_t(qMax(columns, 1)));
    for (qsizetype row = first; row < first + count; ++row) {
        store.cells(row, cells.data(), columns);
        exporter.writeRow(cells.data());
    }
}

// Writes the fetched rows in chunks of 1, 2 and the rest, as rows arriving from a cursor would.
void exportRows(const talvane::FetchedRows &rows, const QString &path, ExportFormat format)
{
    talvane::ResultExporter exporter(path, format);
    exporter.begin(rows.columns, rows.engine);
    qsizetype at = 0;
    // The last entry is only an upper bound that qMin cuts down: 4 rows go as 1, 2, 1 and 50000 as
    // 1, 2, 49997. A single row gives 1, 0, 0, and an empty chunk writes nothing.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(2), rows.rowCount()}) {
        const qsizetype n = qMin(chunk, rows.rowCount() - at);
        writeStored(exporter, *rows.store, at, n, int(rows.columns.size()));
        at += n;
        // rowsWritten() is a running total over all chunks, here 1, 3, 4 for four rows, and is
        // right before finish(). A mismatch returns early, so the exporter is destroyed
        // unfinished.
        QCOMPARE(exporter.rowsWritten(), qint64(at));
    }
    exporter.finish();
}

// The test macros return without a value, which a function returning an array can't do, so a
// reader that fails ends the whole run through qFatal.
QJsonArray readBack(const QString &mode, const QString &path)
{
    QString error;
    const QJsonDocument doc = testenv::readBack(mode, path, &error);
    if (doc.isNull())
        qFatal("python: %s", qPrintable(error));
    return doc.array();
}

// The rows of the awkward table, the same values on both engines where the engine can hold them.
QStringList awkwardTable(Engine engine)
{
    // Row 1 holds the delimiters, quotes and a line break inside a text, and a numeric whose
    // trailing zero counts. Row 2 has empty values and NaN, row 3 mostly NULLs, row 4 text outside
    // ASCII and a numeric with more digits than a double keeps.
    if (engine == Engine::Postgres)
        return {"CREATE TABLE t (id int, s text, r float8, n numeric, b bytea, flag boolean, d date, tz timestamptz)",
                "INSERT INTO t VALUES (1, E'tab\\there, \"quoted\"\\r\\nnext', 1462.0500000000002, 1234.50, '\\x00ff', "
                "true, "
                "'1901-02-03', '2001-02-03 04:05:06.5+00')",
                "INSERT INTO t VALUES (2, '', 'NaN', 'NaN', '\\x', false, 'infinity', NULL)",
                "INSERT INTO t VALUES (3, NULL, '-Infinity', -0.5, NULL, NULL, NULL, NULL)",
                "INSERT INTO t VALUES (4, 'ünï ✓ ''single''', 0.1, 12345678901234567890.0123456789, NULL, NULL, NULL, "
                "NULL)"};
    // SQLite has no literal for infinity, so 9e999 overflows to it; it stores NaN as NULL, so
    // 'text' in a NUMERIC column stands in that place. The two casts make texts PostgreSQL would
    // refuse: one with a byte that is not UTF-8, one with a zero byte in the middle.
    // 12345678901234567890 is beyond 64-bit integers and is stored as a double.
    return {"CREATE TABLE t (id INTEGER, s TEXT, r REAL, n NUMERIC, b BLOB, flag INTEGER, d DATE, tz TEXT)",
            "INSERT INTO t VALUES (1, 'tab' || char(9) || 'here, \"quoted\"' || char(13, 10) || 'next', "
            "1462.0500000000002, 1234.5, X'00ff', 1, '1901-02-03', '2001-02-03T04:05:06.5Z')",
            "INSERT INTO t VALUES (2, '', 9e999, 'text', X'', 0, CAST(X'61ff62' AS TEXT), NULL)",
            "INSERT INTO t VALUES (3, NULL, -9e999, -0.5, NULL, NULL, NULL, NULL)",
            "INSERT INTO t VALUES (4, 'ünï ✓ ''single''', 0.1, 12345678901234567890, NULL, NULL, CAST(X'6e756c00696e' "
            "AS TEXT), NULL)"};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test that writes files makes its own
// temporary folder, so none depends on what another left.
class TestResultExport : public QObject {
    Q_OBJECT
private slots:
    // Sets what a default-constructed QLocale means, so that number formatting doesn't follow the
    // machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void formatsReadBack_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<ExportFormat>("format");
        // Two engines by three formats make six rows. The streaming test takes its rows from here
        // too, so a format added here is tried there as well.
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const QByteArray e = testenv::engineName(engine).toLatin1();
            QTest::newRow(e + " csv") << engine << ExportFormat::Csv;
            QTest::newRow(e + " tsv") << engine << ExportFormat::Tsv;
            QTest::newRow(e + " jsonl") << engine << ExportFormat::JsonLines;
        }
    }
    void formatsReadBack()
    {
        QFETCH(Engine, engine);
        QFETCH(ExportFormat, format);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        // The query works through this worker, so the worker is declared first: locals are
        // destroyed in reverse order and it outlives the query.
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(server.createAlias("export", awkwardTable(engine)));
        // A repeated name: JSON keys must stay apart.
        query.setSql("SELECT id, s, r, n, b, flag, d, tz, id AS s FROM t ORDER BY id");
        // openQuery() gives back the error text, so an empty string means the query opened.
        QCOMPARE(testenv::openQuery(query), QString());
        const talvane::FetchedRows rows = query.model()->fetched();
        QCOMPARE(rows.rowCount(), qsizetype(4));
        QTemporaryDir dir;
        const QString path = dir.filePath("out");
        exportRows(rows, path, format);
        const int columns = int(rows.columns.size());

        // The reader turns each line into an object with a "keys" and a "values" list. Lists keep
        // the order and any repeated key, which an object read by name would hide. Each value is a
        // pair of type name and text.
        if (format == ExportFormat::JsonLines) {
            const QJsonArray read = readBack("jsonl", path);
            QCOMPARE(read.size(), 4);
            QStringList keys;
            for (const QJsonValue key : read[0].toObject()["keys"].toArray())
                keys << QString::fromUtf8(QByteArray::fromHex(key.toString().toLatin1()));
            // The second s becomes s_2 here, while the delimited formats below keep both headers
            // as s.
            QCOMPARE(keys, QStringList({"id", "s", "r", "n", "b", "flag", "d", "tz", "s_2"}));
            // Gives type and text of a cell, both indexes from 0, so value(0, 1) is s of the row
            // with id 1. Only strings come as hex, which carries line breaks and odd characters
            // through unharmed; other types are plain text.
            const auto value = [&](int row, int column) {
                const QJsonArray v = read[row].toObject()["values"].toArray()[column].toArray();
                const QString text = v[1].toString();
                return QStringList{v[0].toString(),
                                   v[0] == "str" ? QString::fromUtf8(QByteArray::fromHex(text.toLatin1())) : text};
            };
            const bool pg = engine == Engine::Postgres;
            QCOMPARE(value(0, 0), QStringList({"int", "1"}));
            QCOMPARE(value(0, 1), QStringList({"str", "tab\there, \"quoted\"\r\nnext"}));
            QCOMPARE(value(0, 2), QStringList({"float", "1462.0500000000002"}));
            QCOMPARE(value(0, 3), QStringList({"float", "1234.5"}));
            QCOMPARE(value(0, 4), QStringList({"str", "\\x00ff"}));
            // SQLite has no boolean type, so its flag stays the integer 1.
            QCOMPARE(value(0, 5), pg ? QStringList({"bool", "true"}) : QStringList({"int", "1"}));
            QCOMPARE(value(0, 6), QStringList({"str", "1901-02-03"}));
            QCOMPARE(value(1, 1), QStringList({"str", ""}));
            // JSON has no number for NaN or the infinities, so they are written as strings.
            QCOMPARE(value(1, 2), QStringList({"str", pg ? "NaN" : "Infinity"}));
            QCOMPARE(value(1, 6), QStringList({"str", pg ? "infinity" : QString("a") + QChar(0xFFFD) + "b"}));
            // NULL is a JSON null, distinct from the empty string checked for row 1 above.
            QCOMPARE(value(2, 1), QStringList({"null", ""}));
            QCOMPARE(value(2, 2), QStringList({"str", "-Infinity"}));
            QCOMPARE(value(3, 1), QStringList({"str", "ünï ✓ 'single'"}));
            // Python reads a number with a fraction or an exponent as a double, so PostgreSQL's
            // longer numeric loses its last digits in this reading. The check on the raw bytes
            // below is the one that sees them.
            QCOMPARE(value(3, 3), pg ? QStringList({"float", "1.2345678901234567e+19"})
                                     : QStringList({"float", "1.2345678901234567e+19"}));
            // Column 8 is id under the name s: the value 4 shows that the renamed key carries its
            // own column and not the text of the first s.
            QCOMPARE(value(3, 8), QStringList({"int", "4"}));
            // Numbers keep every digit in the file, whatever a reader makes of them.
            const QByteArray file = bytesOf(path);
            QVERIFY(file.contains(pg ? "\"n\":12345678901234567890.0123456789" : "\"n\":1.2345678901234567e+19"));
            QVERIFY(file.contains(pg ? "\"n\":1234.50" : "\"n\":1234.5"));
            return;
        }

        const bool csv = format == ExportFormat::Csv;
        const QJsonArray read = readBack(csv ? "csv" : "tsv", path);
        // The header line and four rows, so row r of the result is read[r + 1]. A line break
        // inside a quoted field must not add to the count.
        QCOMPARE(read.size(), 5);
        for (int c = 0; c < columns; ++c)
            QCOMPARE(QByteArray::fromHex(read[0].toArray()[c].toString().toLatin1()), rows.columns[c].name.toUtf8());
        for (int r = 0; r < 4; ++r) {
            const QJsonArray cells = read[r + 1].toArray();
            QCOMPARE(cells.size(), columns);
            for (int c = 0; c < columns; ++c) {
                // Delimited files keep the stored bytes, NUL included; bytes that are not UTF-8 are
                // U+FFFD, as in JSON Lines.
                const QByteArray raw = talvane::rawText(rows.store->cell(r, c), rows.columns[c].kind, rows.engine);
                // The round trip through QString swaps each bad byte for the three bytes of
                // U+FFFD: 61 ff 62 is expected as 61 ef bf bd 62. Valid text comes out unchanged.
                const QByteArray expected = QString::fromUtf8(raw).toUtf8();
                const QByteArray got = QByteArray::fromHex(cells[c].toString().toLatin1());
                if (got != expected)
                    QFAIL(qPrintable(
                        QString("row %1 column %2: %3 != %4").arg(r).arg(c).arg(got.toHex(), expected.toHex())));
            }
        }
        const QByteArray file = bytesOf(path);
        QVERIFY(talvane::isValidUtf8(file.constData(), file.size()));
        // CSV: CR LF line ends, an empty text as "" and NULL as nothing; TSV: LF.
        QVERIFY(file.startsWith(csv ? "id,s,r,n,b,flag,d,tz,s\r\n1," : "id\ts\tr\tn\tb\tflag\td\ttz\ts\n1\t"));
        // Python's csv module by default reads both forms as an empty string, so the loop above
        // can't tell NULL from an empty text; only the raw bytes can. Row 2 must start 2,"", and
        // row 3 must start 3,, with nothing between the commas.
        if (csv)
            QVERIFY2(file.contains("\r\n2,\"\",") && file.contains("\r\n3,,"), file.constData());
    }

    // The rest of a result goes from the cursor to the file on the worker, without the grid's
    // store: the file has the same bytes as one written from the stored rows, awkward values
    // (NUL, bytes that are not UTF-8, quotes, line breaks, binary, doubles, dates) included.
    void streamedRestWritesTheStoredBytes_data() { formatsReadBack_data(); }
    void streamedRestWritesTheStoredBytes()
    {
        QFETCH(Engine, engine);
        QFETCH(ExportFormat, format);
        TESTENV_REQUIRE(engine);
        testenv::TestServer server(engine);
        // Nothing read ahead: past the first batch, rows stay with the cursor.
        server.addServerKeys("ResultMemoryMB=0\r\n");
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(server.createAlias("streamed", awkwardTable(engine)));
        // The awkward rows 700 times: the first batch, then the rest; x runs through doubles from
        // 1e-24 to 1e20, both sides of where PostgreSQL turns to an exponent.
        query.setSql(engine == Engine::Postgres
                         ? "SELECT t.*, k, CASE WHEN k = 700 THEN '-0'::float8 ELSE "
                           "(k - 350) * 1.2345e-3 * 10::float8 ^ (k % 40 - 20) END AS x "
                           "FROM t, generate_series(1, 700) AS k ORDER BY k, id"
                         : "WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < 700) "
                           "SELECT t.*, k, (k - 350) / 7.0 * k * k * k * k AS x FROM t, s ORDER BY k, id");
        QTemporaryDir dir;
        const QString stored = dir.filePath("stored");
        const QString streamed = dir.filePath("streamed");

        QCOMPARE(testenv::openQuery(query), QString());
        // Pulls all 2800 rows into the store, which makes the file from exportRows() the reference
        // for the streamed one.
        testenv::fetchToEnd(query.model());
        QCOMPARE(query.model()->rowCount(), 2800);
        exportRows(query.model()->fetched(), stored, format);

        // Opening again starts over with the first batch only. The check on the row count makes
        // sure there is still a rest to stream.
        QCOMPARE(testenv::openQuery(query), QString());
        talvane::ResultModel *model = query.model();
        QCOMPARE(model->rowCount(), int(talvane::ResultModel::FirstBatch));
        const talvane::FetchedRows rows = model->fetched();
        // Shared between the row callback, which holds a copy, and this test, which still needs
        // the exporter for finish(). The header and the first batch are written before
        // streamRest() starts, so they precede the streamed rows in the file.
        auto exporter = std::make_shared<talvane::ResultExporter>(streamed, format);
        exporter->begin(rows.columns, rows.engine);
        writeStored(*exporter, *rows.store, 0, rows.rowCount(), int(rows.columns.size()));
        bool finished = false;
        model->streamRest([exporter](const RowStore::Cell *cells) { exporter->writeRow(cells); },
                          [&](const std::optional<talvane::Failure> &failure) {
                              // A failed check returns from this lambda alone, before finished is
                              // set, so the wait below then runs to its timeout.
                              QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
                              finished = true;
                          });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QCOMPARE(exporter->rowsWritten(), qint64(2800));
        // Called only once the stream has reported its end and the count, first batch included,
        // has reached 2800.
        exporter->finish();
        // Still the first batch: the streamed rows have not been added to the model.
        QCOMPARE(model->rowCount(), int(talvane::ResultModel::FirstBatch));

        const QByteArray expected = bytesOf(stored);
        const QByteArray got = bytesOf(streamed);
        // Reports the first differing byte and 40 bytes from there on each side in hex, instead of
        // two whole files. If one file is the start of the other, that place is the end of the
        // shorter one.
        if (got != expected) {
            qsizetype at = 0;
            while (at < qMin(got.size(), expected.size()) && got[at] == expected[at])
                ++at;
            QFAIL(qPrintable(QString("the files differ from byte %1: %2 | %3")
                                 .arg(at)
                                 .arg(QString::fromLatin1(got.mid(at, 40).toHex()),
                                      QString::fromLatin1(expected.mid(at, 40).toHex()))));
        }
        // Two short or missing files would also be equal, so at least 20 bytes a row, over 56000
        // in all, are asked for.
        QVERIFY(expected.size() > 2800 * 20);
    }

    // sqlite3's own CSV import reads our file back as the same values.
    void sqliteImportReadsCsv()
    {
        testenv::TestServer server(Engine::Sqlite);
        talvane::Worker queryWorker;
        talvane::Query query{queryWorker};
        query.setDatabaseName(server.createAlias("import", awkwardTable(Engine::Sqlite)));
        // Each column of t once, without the repeated s, as .import names the columns of its new
        // table after the header line.
        query.setSql("SELECT id, s, r, n, b, flag, d, tz FROM t ORDER BY id");
        QCOMPARE(testenv::openQuery(query), QString());
        const talvane::FetchedRows rows = query.model()->fetched();
        QTemporaryDir dir;
        const QString csv = dir.filePath("out.csv");
        exportRows(rows, csv, ExportFormat::Csv);
        const QString db = dir.filePath("imported.db");
        QProcess sqlite;
        // The shell splits a dot command at blanks and the path is not quoted, so the temporary
        // folder's path must hold none. The table doesn't exist yet, which is why .import creates
        // it and takes the first line as column names.
        sqlite.start("sqlite3", {db, ".import --csv " + csv + " imported"});
        QVERIFY(sqlite.waitForFinished(60000));
        QCOMPARE(sqlite.exitCode(), 0);
        // .import can complain about a row with the wrong number of fields and still go on, so the
        // error output is checked beside the exit code.
        QCOMPARE(sqlite.readAllStandardError(), QByteArray());

        sqlite3 *handle = nullptr;
        // Opened read-only, so a database the import never made is an error here and not a new
        // empty file.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        // Rowids follow the order of insertion, which is the order of the lines in the file and so
        // of ORDER BY id.
        QCOMPARE(sqlite3_prepare_v2(handle, "SELECT * FROM imported ORDER BY rowid", -1, &st, nullptr), SQLITE_OK);
        for (int r = 0; r < rows.rowCount(); ++r) {
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            QCOMPARE(sqlite3_column_count(st), int(rows.columns.size()));
            for (int c = 0; c < rows.columns.size(); ++c) {
                const QByteArray raw = talvane::rawText(rows.store->cell(r, c), rows.columns[c].kind, rows.engine);
                // Bytes that are not UTF-8 were written as U+FFFD.
                QByteArray expected = QString::fromUtf8(raw).toUtf8();
                // The shell reads a field as a C string: a NUL ends it.
                expected.truncate(expected.indexOf('\0') < 0 ? expected.size() : expected.indexOf('\0'));
                // An empty field may come back as a null pointer with length 0. That makes a null
                // QByteArray, which compares equal to an empty one, so NULL and empty text both
                // match here.
                const QByteArray got(reinterpret_cast<const char *>(sqlite3_column_blob(st, c)),
                                     sqlite3_column_bytes(st, c));
                QCOMPARE(got, expected);
            }
        }
        // No row may be left: a line break in a quoted field taken as the end of a row would show
        // up as an extra one.
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        // The statement goes first, since sqlite3_close() refuses a connection that still has one
        // open.
        sqlite3_finalize(st);
        sqlite3_close(handle);
    }

    // Until finish() the earlier file stays; a stop leaves it and no temporary file.
    void replacedOnlyAtTheEnd()
    {
        RowStore store;
        for (int i = 0; i < 50000; ++i)
            testenv::addRow(store, {qint64(i), QString("row %1 with some text to fill the file").arg(i)});
        talvane::FetchedRows rows;
        // rows only points at the store, so the store must live as long as rows is used.
        rows.store = &store;
        rows.columns = {{"i", ColumnKind::Number}, {"text", ColumnKind::Plain}};
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.csv");
        put(path, "old");
        const QStringList justTheFile{"keep.csv"};
        {
            talvane::ResultExporter exporter(path, ExportFormat::Csv);
            exporter.begin(rows.columns, rows.engine);
            // 40000 rows of more than 36 bytes each make well over a megabyte, so the untouched
            // target shows that flushed data goes elsewhere.
            writeStored(exporter, store, 0, 40000, int(rows.columns.size())); // well past a flush
            QCOMPARE(bytesOf(path), QByteArray("old"));
            exporter.abort();
            QCOMPARE(bytesOf(path), QByteArray("old"));
            // Checked while the exporter is still alive: abort() itself must remove the temporary
            // file, not the destructor. Hidden files are listed too, as a temporary name may start
            // with a dot.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), justTheFile);
        }
        {
            talvane::ResultExporter exporter(path, ExportFormat::Tsv);
            exporter.begin(rows.columns, rows.engine);
            writeStored(exporter, store, 0, 100, int(rows.columns.size()));
            // Gone without finish(): as a stop.
        }
        QCOMPARE(bytesOf(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), justTheFile);

        exportRows(rows, path, ExportFormat::Tsv);
        const QByteArray file = bytesOf(path);
        QVERIFY(file.startsWith("i\ttext\n0\trow 0 with"));
        QVERIFY(file.endsWith("49999\trow 49999 with some text to fill the file\n"));
        // The header and 50000 rows, each ended by its own LF, the last one included.
        QCOMPARE(file.count('\n'), 50001);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), justTheFile);
    }

    // Needs an unprivileged user: root writes anywhere.
    void readOnlyFolderKeepsTheOldFile()
    {
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        RowStore store;
        testenv::addRow(store, {qint64(1)});
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.csv");
        put(path, "old");
        // Without write permission on the folder no file can be created in it, though locked.csv
        // itself stays writable. That begin() fails shows it needs a new file beside the target.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        talvane::ResultExporter exporter(path, ExportFormat::Csv);
        const QString message = testenv::errorOf([&] {
            exporter.begin({{"i", ColumnKind::Number}}, talvane::Engine::Sqlite);
        });
        // Given back before any check, because a failing check returns at once and QTemporaryDir
        // couldn't then delete the file inside.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(message.startsWith("Cannot create file " + path + ": "), qPrintable(message));
        QCOMPARE(bytesOf(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"locked.csv"});
    }

    // TALVANE_TEST_SMALLFS names a tiny tmpfs that the test command mounts.
    void fullDiskKeepsTheOldFile()
    {
        const QString fs = qEnvironmentVariable("TALVANE_TEST_SMALLFS");
        if (fs.isEmpty())
            QSKIP("TALVANE_TEST_SMALLFS not set");
        // The folder lies on the small filesystem itself, so a temporary file made beside the
        // target runs out of space there.
        QTemporaryDir dir(fs + "/export-XXXXXX");
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("full.jsonl");
        put(path, "old");
        RowStore store;
        // The text alone comes to more than 640000 bytes, so the filesystem has to be smaller than
        // that for the export to fail.
        for (int i = 0; i < 20000; ++i)
            testenv::addRow(store, {qint64(i), QString("a row of text that will not fit %1").arg(i)});
        talvane::ResultExporter exporter(path, ExportFormat::JsonLines);
        // All three steps are inside, as output is buffered and a full disk may show at a flush
        // during the rows or only in finish().
        const QString message = testenv::errorOf([&] {
            exporter.begin({{"i", ColumnKind::Number}, {"t", ColumnKind::Plain}}, talvane::Engine::Sqlite);
            writeStored(exporter, store, 0, store.rowCount(), 2);
            exporter.finish();
        });
        QCOMPARE(message, "Cannot create file " + path + ": " + QString::fromLocal8Bit(strerror(ENOSPC)));
        QCOMPARE(bytesOf(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.jsonl"});
    }

    // The paths are plain strings and no file is touched. A chosen filter decides over the file's
    // extension, and the extension counts only when the filter is empty.
    void formatChoice_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<ExportFormat>("format");
        // clang-format off
        QTest::newRow("csv filter") << "CSV (*.csv)" << "/x/out.txt" << ExportFormat::Csv;
        QTest::newRow("tsv filter") << "TSV (*.tsv *.txt)" << "/x/out" << ExportFormat::Tsv;
        // Filter and extension disagree on purpose: the filter wins over .csv.
        QTest::newRow("json filter") << "JSON Lines (*.jsonl *.ndjson)" << "/x/out.csv" << ExportFormat::JsonLines;
        QTest::newRow("no filter, .jsonl") << "" << "/x/out.JSONL" << ExportFormat::JsonLines;
        QTest::newRow("no filter, .tsv") << "" << "/x/out.tsv" << ExportFormat::Tsv;
        // The dot belongs to the folder x.d and not to the file name, so there is no extension and
        // CSV is the fallback.
        QTest::newRow("no filter, nothing") << "" << "/x.d/out" << ExportFormat::Csv;
        // clang-format on
    }
    void formatChoice()
    {
        QFETCH(QString, filter);
        QFETCH(QString, file);
        QFETCH(ExportFormat, format);
        QCOMPARE(talvane::exportFormatFor(filter, file), format);
        // The filters are one string joined by ;; as Qt's file dialogs take it, with one entry for
        // each of the three formats.
        QVERIFY(talvane::exportFileFilters().split(";;").size() == 3);
    }
};

// Makes a main() with a QCoreApplication, which gives the waits an event loop without needing a
// display. The moc file is included after it because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestResultExport)
#include "tst_result_export.moc"
