// Where an engine says a statement went wrong, mapped back through the placeholder rewrite to the
// editor's text. The positions come from real engines: SQLite in memory and the test cluster.
#include <QTest>
#include <libpq-fe.h>
#include <sqlite3.h>
#include "assist/StatementSplitter.h"
#include "client/ErrorPosition.h"
#include "client/ParamScanner.h"
#include "support/TestEnv.h"

using namespace talvane;
using TestEngine = testenv::Engine;

namespace {

// The engine's own position for the statement, as an index into the statement; -1 when the
// statement ran or the engine gave no position.
qsizetype sqlitePosition(const QString &statement)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table customers(id integer, name text)", nullptr, nullptr, nullptr);
    const QByteArray utf8 = statement.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    qsizetype index = -1;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        index = sentIndexFromSqliteOffset(statement, sqlite3_error_offset(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return index;
}

qsizetype pgPosition(const QString &statement, int parameters)
{
    const QByteArray info = QStringLiteral("host=%1 port=%2 user=%3 dbname=postgres")
                                .arg(testenv::pgHost())
                                .arg(testenv::pgPort())
                                .arg(testenv::pgSuperUser())
                                .toUtf8();
    PGconn *conn = PQconnectdb(info.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return -2;
    }
    PQclear(PQexec(conn, "create temp table customers(id integer, name text)"));
    QList<const char *> values(parameters, "1");
    PGresult *result =
        PQexecParams(conn, statement.toUtf8().constData(), parameters, nullptr, values.data(), nullptr, nullptr, 0);
    qsizetype index = -1;
    if (PQresultStatus(result) == PGRES_FATAL_ERROR) {
        const char *position = PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION);
        if (position)
            index = sentIndexFromPgPosition(statement, QByteArray(position).toLongLong());
    }
    PQclear(result);
    PQfinish(conn);
    return index;
}

} // namespace

class TestErrorPosition : public QObject {
    Q_OBJECT
private slots:
    // "text" is the editor's text with "|" at the caret; the statement around the caret runs.
    // "at" is the text the error should point at (its first occurrence after the caret's
    // statement start).
    void realStatements_data()
    {
        testenv::addEngineColumn();
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("at");
        const auto rows = [](const char *engineName, TestEngine engine) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", engineName, name) << engine;
            };
            row("unknown column") << "select id, nosuch| from customers"
                                  << "nosuch";
            row("parameters before the bad column, one much longer than its placeholder")
                << "select :a, id, :\"a long parameter name\", nosuch| from customers where id = :a"
                << "nosuch";
            row("parameter glued to words gets blanks") << "select case when:\"b\"then 1 end, nosuch| from customers"
                                                        << "nosuch";
            row("characters outside the BMP and accents before it") << "select 'Grüße 😀', :p, nosuch| from customers"
                                                                    << "nosuch";
            row("syntax error") << "select id frm customers|"
                                << "customers";
            row("second of three statements in the editor")
                << "select 1;\nselect 'a;b', :x, nosuch|\n  from customers;\nselect 3"
                << "nosuch";
        };
        rows("sqlite", TestEngine::Sqlite);
        rows("pg", TestEngine::Postgres);
    }

    void realStatements()
    {
        QFETCH(TestEngine, engine);
        QFETCH(QString, text);
        QFETCH(QString, at);
        TESTENV_REQUIRE(engine);
        const qsizetype caret = text.indexOf(u'|');
        text.remove(caret, 1);

        const bool pg = engine == TestEngine::Postgres;
        const Engine clientEngine = pg ? Engine::Postgres : Engine::Sqlite;
        const StatementRange range = statementAt(text, caret, clientEngine);
        const QString statement = text.mid(range.codeBegin, range.codeEnd - range.codeBegin);
        const QList<ParamOccurrence> occurrences = scanParams(statement, clientEngine);
        QList<PlaceholderSpan> spans;
        const QString sent = toPositional(statement, occurrences, pg ? Engine::Postgres : Engine::Sqlite, &spans);
        QCOMPARE(spans.size(), occurrences.size());

        const qsizetype inSent = pg ? pgPosition(sent, int(occurrences.size())) : sqlitePosition(sent);
        QVERIFY2(inSent != -2, "no connection to the test cluster");
        QVERIFY2(inSent >= 0, qPrintable(sent));
        const qsizetype inText = range.codeBegin + textIndexFromSent(spans, inSent);
        QCOMPARE(text.mid(inText, at.size()), at);
        QCOMPARE(inText, text.indexOf(at, range.codeBegin));
    }

    // The conversions at their edges, where the engines' counts meet the text's.
    void conversions()
    {
        const QString s = QStringLiteral("aé😀b"); // 1 + 2 + 4 + 1 bytes; 1 + 1 + 2 + 1 UTF-16 units
        QCOMPARE(sentIndexFromPgPosition(s, 1), 0);
        QCOMPARE(sentIndexFromPgPosition(s, 3), 2);
        QCOMPARE(sentIndexFromPgPosition(s, 4), 4);
        QCOMPARE(sentIndexFromPgPosition(s, 5), 5); // the end
        QCOMPARE(sentIndexFromPgPosition(s, 6), -1);
        QCOMPARE(sentIndexFromPgPosition(s, 0), -1);
        QCOMPARE(sentIndexFromSqliteOffset(s, 0), 0);
        QCOMPARE(sentIndexFromSqliteOffset(s, 3), 2);
        QCOMPARE(sentIndexFromSqliteOffset(s, 7), 4);
        QCOMPARE(sentIndexFromSqliteOffset(s, 8), 5);
        QCOMPARE(sentIndexFromSqliteOffset(s, 2), -1); // inside a character
        QCOMPARE(sentIndexFromSqliteOffset(s, 9), -1);
        QCOMPARE(sentIndexFromSqliteOffset(s, -1), -1);

        // "x=:p+1 and :\"long name\"y": both placeholders, the second with a blank after it.
        const QString text = QStringLiteral("x=:p and :\"long name\"y");
        QList<PlaceholderSpan> spans;
        const QString sent = toPositional(text, scanParams(text), Engine::Postgres, &spans);
        QCOMPARE(sent, QStringLiteral("x=$1 and $2 y"));
        QCOMPARE(spans, (QList<PlaceholderSpan>{{2, 4, 2, 4}, {9, 21, 9, 12}}));
        QCOMPARE(textIndexFromSent(spans, 0), 0);
        QCOMPARE(textIndexFromSent(spans, 3), 2);   // inside $1: its colon
        QCOMPARE(textIndexFromSent(spans, 5), 5);   // "and"
        QCOMPARE(textIndexFromSent(spans, 11), 9);  // the added blank: the colon
        QCOMPARE(textIndexFromSent(spans, 12), 21); // "y"
        QCOMPARE(textIndexFromSent(spans, 13), 22); // the end
        QCOMPARE(textIndexFromSent(spans, -1), -1);
    }
};

QTEST_GUILESS_MAIN(TestErrorPosition)
#include "tst_errorposition.moc"
