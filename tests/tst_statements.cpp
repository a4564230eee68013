// The SQL tokenizer and the statement splitter built on it.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include "assist/SqlTokenizer.h"
#include "assist/StatementSplitter.h"
#include "support/TestEnv.h"

using namespace talvane;

namespace {

// Tokens as "kind:text" for readable comparisons.
QString kindName(TokenKind kind)
{
    // There is no default branch, so a compiler can warn when an enumerator is not handled. Such a
    // kind would reach the empty return below and show up in a comparison as ":text".
    switch (kind) {
    case TokenKind::Word:
        return QStringLiteral("word");
    case TokenKind::Keyword:
        return QStringLiteral("kw");
    case TokenKind::Number:
        return QStringLiteral("num");
    case TokenKind::String:
        return QStringLiteral("str");
    case TokenKind::QuotedIdentifier:
        return QStringLiteral("qid");
    case TokenKind::Comment:
        return QStringLiteral("rem");
    case TokenKind::DollarQuoted:
        return QStringLiteral("dollar");
    case TokenKind::Parameter:
        return QStringLiteral("param");
    case TokenKind::Semicolon:
        return QStringLiteral("semi");
    case TokenKind::Punctuation:
        return QStringLiteral("punct");
    }
    return {};
}

// Runs the tokenizer to the end of the text and cuts each token out by its half-open range from
// begin to end. Blanks give no token, so they do not appear in the list.
QStringList tokens(const QString &text, LexState *end = nullptr)
{
    QStringList out;
    SqlTokenizer tokenizer(text);
    Token t;
    while (tokenizer.next(t))
        out.append(kindName(t.kind) + u':' + text.mid(t.begin, t.end - t.begin));
    // Read only after next() has returned false, so this is the state at the end of the text and
    // not after some token in the middle.
    if (end)
        *end = tokenizer.state();
    return out;
}

// The statements' code as text.
QStringList statements(const QString &text, Engine engine)
{
    // The code range leaves out the semicolon and the blanks and comments around the statement,
    // but keeps comments inside it. A statement without code gives an empty string, so the list
    // still has one entry per range.
    QStringList out;
    for (const StatementRange &r : splitStatements(text, engine))
        out.append(text.mid(r.codeBegin, r.codeEnd - r.codeBegin));
    return out;
}

} // namespace

// Tests the tokenizer first, on whole texts and line by line, then the splitter that relies on it,
// and last the choice of a statement by caret position. Fixed rows state the expected results,
// while two further tests take theirs from outside: sqlite3_complete() and the statements psql
// sends to a live server. The helpers above turn tokens and ranges into strings, so a failed
// comparison shows readable text.
class TestStatements : public QObject {
    Q_OBJECT
private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("keywords any case, words, numbers")
            << "Select id, 1.5e3, .5, 0x1F from t_1"
            << QStringList{"kw:Select", "word:id", "punct:,",  "num:1.5e3", "punct:,",
                           "num:.5",    "punct:,", "num:0x1F", "kw:from",   "word:t_1"};
        // A doubled quote gets no special treatment: it closes one string and opens the next, so
        // 'it''s' is two tokens that touch. Together they still cover every character.
        QTest::newRow("strings and quoted names")
            << "'it''s' \"a b\" `c`" << QStringList{"str:'it'", "str:'s'", "qid:\"a b\"", "qid:`c`"};
        // A quote of another kind opens a nested level, as the parameter scanner reads it.
        QTest::newRow("nested quote levels") << "'a\"b\"c' x" << QStringList{"str:'a\"b\"c'", "word:x"};
        // The double quote before hi opens an inner level that is never closed, so the single
        // quote after hi does not end the string and the token runs to the end of the text.
        QTest::newRow("inner quote of another kind must close") << "'say \"hi' x" << QStringList{"str:'say \"hi' x"};
        QTest::newRow("comments") << "a -- b; c\n/* d; */ e"
                                  << QStringList{"word:a", "rem:-- b; c", "rem:/* d; */", "word:e"};
        // An unquoted name runs on to the next blank, so ">5" and even ")" belong to the
        // parameter, while a double colon is a cast and stays punctuation. In the expected strings
        // the first colon is the separator of the helper: "param::)" is the token ":)".
        QTest::newRow("parameters by the scanner's rules")
            << "a=:Temp>5 and b=:\"x y\" and c::int and f(:)"
            << QStringList{
                   "word:a", "punct:=",  "param::Temp>5", "kw:and", "word:b", "punct:=", "param::\"x y\"", "kw:and",
                   "word:c", "punct:::", "kw:int",        "kw:and", "word:f", "punct:(", "param::)"};
        // Only the same tag closes a dollar quote, so $$ inside $fn$ is plain content. A dollar
        // before a digit opens nothing, and one inside a word is part of that word.
        QTest::newRow("dollar quotes") << "$$a;'b$$ $fn$ x $$ $fn$ $1 a$b$"
                                       << QStringList{"dollar:$$a;'b$$", "dollar:$fn$ x $$ $fn$", "punct:$", "num:1",
                                                      "word:a$b$"};
        QTest::newRow("semicolons") << "a;b" << QStringList{"word:a", "semi:;", "word:b"};
        QTest::newRow("non-latin names") << "select שם from Grüße"
                                         << QStringList{"kw:select", "word:שם", "kw:from", "word:Grüße"};
    }

    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The leading :: is needed because this slot has the same name as the helper and would
        // hide it.
        QCOMPARE(::tokens(text), expected);
    }

    // What carries from one line into the next, and that the codec keeps it in one int.
    void lineStates_data()
    {
        // The mode travels as an int, a type that test columns take without further declarations.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("mode");
        QTest::newRow("closed") << "select 'a' /* b */ $$c$$" << int(LexState::Mode::Code);
        // The quote is inside the comment and opens nothing, and a line comment cannot reach the
        // next line, so the state is plain code again.
        QTest::newRow("line comment ends with the line") << "select 1 -- '" << int(LexState::Mode::Code);
        QTest::newRow("block comment") << "select /* a" << int(LexState::Mode::BlockComment);
        QTest::newRow("string") << "select 'a" << int(LexState::Mode::Quoted);
        // Three quote levels are open here, yet the mode is the same as for one.
        QTest::newRow("nested quotes") << "select 'a \"b `c" << int(LexState::Mode::Quoted);
        QTest::newRow("dollar quote") << "create function f() as $body$ begin" << int(LexState::Mode::DollarQuoted);
        QTest::newRow("quoted parameter name") << "where a = :\"long" << int(LexState::Mode::QuotedParamName);
        // The name may still follow on the next line, so a lone colon must not end in plain code.
        QTest::newRow("colon at the line end") << "where a = :" << int(LexState::Mode::ParamName);
    }

    void lineStates()
    {
        QFETCH(QString, line);
        QFETCH(int, mode);
        LexState end;
        ::tokens(line, &end);
        QCOMPARE(int(end.mode), mode);
        // The same codec object encodes and decodes, as in the line-by-line test below.
        LexStateCodec codec;
        const int stored = codec.encode(end);
        QCOMPARE(codec.decode(stored), end);
        // Checked both ways: plain code has to be stored as 0, and no open state may be stored as
        // 0, or the next line would start as code.
        QCOMPARE(stored == 0, end.mode == LexState::Mode::Code);
    }

    // Feeding a text line by line, each line starting in the previous line's end state, colours
    // every character as feeding it whole does.
    void linesMatchWhole()
    {
        // Each construct here is cut by a line break while open: a string, a quoted name, a block
        // comment, both forms of parameter and a dollar body. The quote in the line comment must
        // not leak into the next line. At the end, two nested quote levels cross a break, and the
        // second line closes the inner before the outer.
        const QString text =
            QStringLiteral("select 'a\nb' as x, \"c\n\" from t /* one\ntwo; */ where y = :\n"
                           "name and z = :\"q\nr\" -- ';\n"
                           "create function f() returns int as $body$\nbegin; return 1; end\n$body$ language plpgsql;\n"
                           "select 'a\"b\n\"c' from t where a = 1");
        // -1 marks characters that no token covers, so the two runs must also agree on where the
        // gaps are.
        std::vector<int> whole(std::size_t(text.size()), -1);
        {
            SqlTokenizer tokenizer(text);
            Token t;
            while (tokenizer.next(t))
                std::fill(whole.begin() + t.begin, whole.begin() + t.end, int(t.kind));
        }
        std::vector<int> lines(std::size_t(text.size()), -1);
        LexStateCodec codec;
        // QSyntaxHighlighter reports -1 when there is no previous line state, and decode() has to
        // turn that into plain code for the first line.
        int stored = -1;
        qsizetype start = 0;
        for (const QString &line : text.split(u'\n')) {
            SqlTokenizer tokenizer(line, codec.decode(stored));
            Token t;
            while (tokenizer.next(t))
                std::fill(lines.begin() + start + t.begin, lines.begin() + start + t.end, int(t.kind));
            // The state is taken once the line is used up and goes through the codec, so an
            // encoding that loses something shows up as a wrong colour on a later line.
            stored = codec.encode(tokenizer.state());
            // split() removed the line break, so one more is added to keep start an offset into
            // the whole text.
            start += line.size() + 1;
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Line breaks are left out because no single line contains them. At offset 9, inside
            // 'a\nb', the whole run holds the string kind while the other vector still holds -1.
            if (text.at(i) != u'\n')
                QVERIFY2(whole[std::size_t(i)] == lines[std::size_t(i)], qPrintable(QString::number(i)));
        }
        // Everything opened in the text is closed again, so the last line has to end in plain
        // code.
        QCOMPARE(stored, 0);
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("engines"); // sqlite, pg or both
        QTest::newRow("three") << "select 1; select 2;\nselect 3" << QStringList{"select 1", "select 2", "select 3"}
                               << "both";
        // What follows the last semicolon is a statement too, even if it is only a line break.
        QTest::newRow("trailing semicolon leaves an empty last") << "select 1;\n"
                                                                 << QStringList{"select 1", ""} << "both";
        // The backquoted name limits this row to SQLite: PostgreSQL does not treat backquotes as
        // quotes, so it would split inside `c;`.
        QTest::newRow("semicolon in a string, a name, a comment")
            << "select ';' as \"a;b\", `c;` -- d;\n from t /* ; */; select 2"
            << QStringList{"select ';' as \"a;b\", `c;` -- d;\n from t", "select 2"} << "sqlite";
        QTest::newRow("dollar-quoted body")
            << "create function f() returns int as $$ begin; return 1; end $$ language plpgsql; select f()"
            << QStringList{"create function f() returns int as $$ begin; return 1; end $$ language plpgsql",
                           "select f()"}
            << "pg";
        QTest::newRow("tagged dollar quote holding $$")
            << "do $x$ begin perform '$$;'; end $x$; select 2"
            << QStringList{"do $x$ begin perform '$$;'; end $x$", "select 2"} << "pg";
        QTest::newRow("quoted parameter name with a semicolon")
            << "select :\"a;b\"; select 2" << QStringList{"select :\"a;b\"", "select 2"} << "both";
        QTest::newRow("unbalanced quote runs the rest as one")
            << "select 1; select 'open; select 3; select 4"
            << QStringList{"select 1", "select 'open; select 3; select 4"} << "both";
        // The unclosed comment swallows the last semicolon. The second statement then holds
        // nothing but a comment, so its code is empty.
        QTest::newRow("unclosed comment runs the rest as one")
            << "select 1; /* open; select 3" << QStringList{"select 1", ""} << "both";
        QTest::newRow("unclosed dollar quote")
            << "select 1; select $$ a; b" << QStringList{"select 1", "select $$ a; b"} << "pg";
        // Two semicolons make three statements, as the empty rest after the last one counts.
        QTest::newRow("only blanks and comments") << " -- a\n ; /* b */ ;" << QStringList{"", "", ""} << "both";
        QTest::newRow("empty text") << "" << QStringList{""} << "both";
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(QString, engines);
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            // Skips the engine a row is not meant for. For "sqlite" with Postgres the sides are
            // false and true, so it is skipped; with Sqlite both are false and the row runs.
            if (engines != "both" && (engines == "pg") != (engine == Engine::Postgres))
                continue;
            QCOMPARE(statements(text, engine), expected);
            // The ranges tile the text: each begins right after the previous ';'.
            qsizetype begin = 0;
            // In "select 1; select 2" the first range ends at 8, on the semicolon, so the next
            // must begin at 9, blank included. A gap or an overlap would leave some caret
            // positions with no statement or with two.
            for (const StatementRange &r : splitStatements(text, engine)) {
                QCOMPARE(r.begin, begin);
                if (r.terminated)
                    QCOMPARE(text.at(r.end), QChar(u';'));
                begin = r.end + 1;
            }
        }
    }

    // Texts each engine's client runs as written, split as it splits them.
    void clientSplits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("engines");
        // clang-format off
        QTest::newRow("backslash-escaped quote in an E string")
            << "select E'it\\'s; here'; select 2" << QStringList{"select E'it\\'s; here'", "select 2"} << "pg";
        // Without the E prefix the backslash is an ordinary character, so the quote after it
        // closes the string and the semicolon splits.
        QTest::newRow("a plain string has no backslash escape")
            << "select 'a\\'; select 2" << QStringList{"select 'a\\'", "select 2"} << "both";
        QTest::newRow("nested comments")
            << "select 1 /* outer /* inner; */ still; */, 2; select 3" << QStringList{"select 1 /* outer /* inner; */ still; */, 2", "select 3"} << "pg";
        QTest::newRow("comments do not nest on SQLite")
            << "select 1 /* outer /* inner; */, 2; select 3" << QStringList{"select 1 /* outer /* inner; */, 2", "select 3"} << "sqlite";
        // A semicolon splits only outside parentheses, which keeps the two inserts of the rule
        // together.
        QTest::newRow("semicolons inside parentheses")
            << "create rule r as on insert to t do also (insert into u values (1); insert into u values (2)); select 2"
            << QStringList{"create rule r as on insert to t do also (insert into u values (1); insert into u values (2))", "select 2"} << "pg";
        // The first end closes the case and the second closes the body. If case were not counted,
        // the body would seem to end too early and split at the semicolon after the first end.
        QTest::newRow("begin atomic body")
            << "create function f() returns int language sql begin atomic select 1; select case when true then 2 end; end; select 3"
            << QStringList{"create function f() returns int language sql begin atomic select 1; select case when true then 2 end; end", "select 3"} << "pg";
        QTest::newRow("create or replace procedure")
            << "CREATE OR REPLACE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC insert into u values (1); END; select 3"
            << QStringList{"CREATE OR REPLACE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC insert into u values (1); END", "select 3"} << "pg";
        // Without a create statement before it, begin opens no body, so its semicolon splits as
        // usual.
        QTest::newRow("a transaction's begin splits")
            << "begin; select 1; end" << QStringList{"begin", "select 1", "end"} << "both";
        // The semicolons in the body do not split. The statement ends at the one that follows end.
        QTest::newRow("trigger body")
            << "create trigger tr after insert on t begin insert into u values (1); insert into u values (2); end; select 2"
            << QStringList{"create trigger tr after insert on t begin insert into u values (1); insert into u values (2); end", "select 2"} << "sqlite";
        QTest::newRow("temporary trigger after explain")
            << "explain create temp trigger tr before delete on t begin select 1; end;select 2"
            << QStringList{"explain create temp trigger tr before delete on t begin select 1; end", "select 2"} << "sqlite";
        QTest::newRow("no dollar quotes on SQLite")
            << "select $$; select 2" << QStringList{"select $$", "select 2"} << "sqlite";
        QTest::newRow("bracketed name on SQLite")
            << "select [a;b] from t; select 2" << QStringList{"select [a;b] from t", "select 2"} << "sqlite";
        QTest::newRow("backquotes are no quotes on PostgreSQL")
            << "select `a; select 2`" << QStringList{"select `a", "select 2`"} << "pg";
        // The colon in the slice must not start a parameter name here, since a name that ran to
        // the next blank would take the semicolon with it.
        QTest::newRow("array slice and assignment")
            << "select a[1:2]; do $$ begin x:=1; end $$" << QStringList{"select a[1:2]", "do $$ begin x:=1; end $$"} << "pg";
        // clang-format on
    }
    // QFETCH reads the row of the running test, so split() can be reused as long as the columns
    // keep the same names and types.
    void clientSplits() { split(); }

    // sqlite3_complete() is how the sqlite3 shell decides that a statement has ended: over many
    // generated scripts, a ';' ends a statement here exactly where it makes the text so far
    // complete (and the next character starts something new).
    void sqliteAgreesWithSqlite3Complete()
    {
        // The semicolon is listed three times to make it come up more often. Lone quotes, brackets
        // and comment marks leave things open, "ends" and a quoted "end" come close to the
        // keyword, and "-" or "/" can join a neighbour to start a comment.
        const QStringList pieces{"select 1", "'a;b'",   "'it''s;'",  "\"c;d\"", "`e;f`",
                                 "[g;h]",    "-- x;\n", "/* y; */",  "/*",      "*/",
                                 ";",        ";",       ";",         " ",       "\n",
                                 "create",   "temp",    "temporary", "trigger", "begin",
                                 "end",      "explain", "case",      "tr",      "insert into u values (1)",
                                 "E'\\'",    "$$",      "(",         ")",       ":p ",
                                 "x",        "\"end\"", "ends",      "-",       "/",
                                 "[",        "'",       "\"",        "é"};
        // A fixed seed gives the same scripts on each run, so a failure can be repeated.
        QRandomGenerator random(24);
        int endCount = 0;
        for (int script = 0; script < 4000; ++script) {
            QString text;
            const int count = 2 + random.bounded(14);
            for (int i = 0; i < count; ++i) {
                text += pieces.at(random.bounded(int(pieces.size())));
                // One time in three the pieces touch, which builds tokens the list does not
                // contain, such as "--" from two single dashes.
                text += random.bounded(3) == 0 ? "" : " ";
            }
            QSet<qsizetype> ours;
            for (const StatementRange &r : splitStatements(text, Engine::Sqlite))
                if (r.terminated)
                    ours.insert(r.end);
            for (qsizetype p = 0; p < text.size(); ++p) {
                if (text.at(p) != u';')
                    continue;
                // SQLite reads UTF-8 while p counts QChars, so the text is cut first and converted
                // afterwards. The other order would cut at the wrong place after an "é".
                const QByteArray prefix = text.left(p + 1).toUtf8();
                // Being complete is not enough: "select 1; -- x;" is complete although its last
                // semicolon is in a comment. With an x added it stays complete, which shows that
                // this semicolon ended nothing, whereas "select 1;x" is incomplete.
                const bool ends =
                    sqlite3_complete(prefix.constData()) == 1 && sqlite3_complete((prefix + "x").constData()) == 0;
                // Fails both for an end the splitter missed and for one it made up.
                if (ends != ours.contains(p))
                    QFAIL(qPrintable(QString("at %1 of: %2").arg(p).arg(text)));
            }
            endCount += int(ours.size());
        }
        // Keeps the test from passing on scripts that hardly ever end a statement.
        QVERIFY(endCount > 1000);
    }

    // psql -f sends the server each statement as it splits the file: the server's statement log
    // holds what it sent, which must be what the splitter gives for the same text.
    void postgresAgreesWithPsql()
    {
        TESTENV_REQUIRE(testenv::Engine::Postgres);
        const QString logPath = qEnvironmentVariable("TALVANE_TEST_PGDATA") + "/../server.log";
        if (!QFile::exists(logPath))
            QSKIP("the test cluster's server.log is not beside its data folder");
        testenv::TestServer server(testenv::Engine::Postgres);
        const QString alias = server.createAlias("psql_split", {"CREATE TABLE t (a int)", "CREATE TABLE u (a int)"});
        // A setting made on the database applies to sessions that start later, so this has to come
        // before psql connects.
        server.exec("postgres", {"ALTER DATABASE " + alias + " SET log_statement = 'all'"});
        // The server does not log a statement that fails to parse, so each one here must be valid
        // SQL. The last has no semicolon, which tests the end of the file, and its text tells the
        // reading loop below that the log is complete.
        const QString script =
            "select E'it\\'s; here' as a, 'b\\' as b;\n"
            "select 1 /* outer /* inner; */ still; */;\n"
            "create rule r as on insert to t do also (insert into u values (1); insert into u values (2));\n"
            "create function f() returns int language sql begin atomic select 1; select case when true then 2 end; "
            "end;\n"
            "CREATE OR REPLACE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC insert into u values (1); END;\n"
            "do $$ declare x int; begin x := 1; end $$;\n"
            "select $t$ ; $t$, 'a'';b', \"a;b\" from (select 1 as \"a;b\") s;\n"
            "select (array[1,2,3])[1:2]; begin; select 1 -- a comment; not the end\n; commit;\n"
            "select U&'d\\0061t;a', $x$ ; $x$;\n"
            "select 'end'\n";
        QTemporaryDir dir;
        const QString file = dir.filePath("script.sql");
        {
            // The inner block closes the file, and so flushes it, before psql opens it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(script.toUtf8());
        }
        // Taken before psql starts, so that older entries in the log are not read.
        const qint64 logStart = QFileInfo(logPath).size();
        QProcess psql;
        // -X keeps a personal psqlrc from changing the session.
        psql.start("psql", {"-X", "-q", "-h", qEnvironmentVariable("TALVANE_TEST_PGHOST"), "-p",
                            qEnvironmentVariable("TALVANE_TEST_PGPORT"), "-U",
                            qEnvironmentVariable("TALVANE_TEST_PGUSER"), "-d", alias, "-f", file});
        QVERIFY(psql.waitForFinished(60000));
        QCOMPARE(psql.exitStatus(), QProcess::NormalExit);

        QStringList sent;
        QFile log(logPath);
        // The server writes its log on its own time: read until the last statement is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro evaluates this lambda again on each try, and each try reads from
                // logStart, so results of the last one must go first.
                sent.clear();
                if (!log.open(QIODevice::ReadOnly))
                    return false;
                log.seek(logStart);
                const QString text = QString::fromUtf8(log.readAll());
                log.close();
                // Matches the prefix of a log entry, from the timestamp to the process id in
                // brackets. Splitting at prefixes and not at line breaks keeps a statement of
                // several lines in one part.
                static const QRegularExpression entry("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d[^\\n]*?\\[\\d+\\] ",
                                                      QRegularExpression::MultilineOption);
                for (const QString &part : text.split(entry, Qt::SkipEmptyParts)) {
                    static const QString mark = "LOG:  statement: ";
                    // Other kinds of entry are passed over. The server puts a tab after each line
                    // break inside a message, and this takes it out again to restore the text as
                    // sent.
                    if (part.startsWith(mark))
                        sent << part.mid(mark.size()).replace("\n\t", "\n").trimmed();
                }
                return !sent.isEmpty() && sent.last() == "select 'end'";
            }(),
            10000);
        QStringList ours;
        // psql sends no empty statements, hence hasCode(). It does send the semicolon and a
        // comment just before it, so the text runs to end and not to codeEnd, as in "select 1 -- a
        // comment; not the end\n;".
        for (const StatementRange &r : splitStatements(script, Engine::Postgres))
            if (r.hasCode())
                ours << (script.mid(r.codeBegin, r.end - r.codeBegin) + (r.terminated ? ";" : "")).trimmed();
        QCOMPARE(ours, sent);
        // The script holds 13 statements, four of them on the line with the array slice. The count
        // catches a change that shortens both lists alike.
        QCOMPARE(ours.size(), 13);
    }

    // "|" marks the caret; the expected statement's code as text.
    void statementAtCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in the second of three") << "select 1;\nselect| 2;\nselect 3;"
                                                << "select 2";
        QTest::newRow("at the start of the second") << "select 1;\n|select 2;\nselect 3"
                                                    << "select 2";
        QTest::newRow("just before its semicolon") << "select 1;\nselect 2|;\nselect 3"
                                                   << "select 2";
        // Behind a semicolon the caret still means the statement just finished, provided no code
        // follows on that line. The next rows show that a comment there changes nothing, while
        // code there does.
        QTest::newRow("behind the semicolon at the line end") << "select 1;\nselect 2;|\nselect 3"
                                                              << "select 2";
        QTest::newRow("behind the semicolon, a comment after") << "select 1;| -- done\nselect 2"
                                                               << "select 1";
        QTest::newRow("behind the semicolon, code after on the line") << "select 1;| select 2"
                                                                      << "select 2";
        // On a line of its own the caret no longer belongs to the statement above, so the
        // following one is chosen.
        QTest::newRow("on an empty line between") << "select 1;\n\n|\nselect 2"
                                                  << "select 2";
        QTest::newRow("behind the last semicolon") << "select 1;\nselect 2;|"
                                                   << "select 2";
        QTest::newRow("no semicolon at all") << "select 1\nfrom t|\n"
                                             << "select 1\nfrom t";
        QTest::newRow("semicolon in a string") << "select ';' as a|; select 2"
                                               << "select ';' as a";
        QTest::newRow("semicolon in a comment") << "select 1 -- ;\n, 2|; select 3"
                                                << "select 1 -- ;\n, 2";
        QTest::newRow("semicolon in a dollar body") << "select 1;\nselect $$ a; b $$ as c|;\nselect 3"
                                                    << "select $$ a; b $$ as c";
        QTest::newRow("after an unclosed quote") << "select 1; select 'a; select| 3"
                                                 << "select 'a; select 3";
        // Unlike the caret right behind the last semicolon, this one is on a later line and gets
        // the empty last statement.
        QTest::newRow("empty statement at the end") << "select 1;\n\n|"
                                                    << "";
    }

    void statementAtCaret()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const qsizetype caret = text.indexOf(u'|');
        // Removing the mark leaves caret as the offset of the character that followed it, or as
        // the text's length if none did.
        text.remove(caret, 1);
        const Engine engine = Engine::Postgres;
        const StatementRange r = statementAt(text, caret, engine);
        QCOMPARE(text.mid(r.codeBegin, r.codeEnd - r.codeBegin), expected);
        QVERIFY(splitStatements(text, engine).contains(r));
        // Completion wants the statement that holds the caret, never the one before.
        const StatementRange holding = statementContaining(text, caret, engine);
        // Both ends count: a caret just before the semicolon equals end. Just behind it, the caret
        // is end + 1, where the next range begins.
        QVERIFY(holding.begin <= caret && caret <= holding.end);
        // In "select 1;\nselect 2;|\nselect 3" the caret is at 19. The chosen statement ends at 18
        // and the holding one begins at 19, and being direct neighbours is the only way the two
        // may differ.
        if (holding != r)
            QCOMPARE(r.end + 1, holding.begin);
    }

    // A large text splits in one pass; text of any bytes never hangs.
    void largeAndHostileText()
    {
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("select 'x;y' as a, \"b;\" /* ; */ from t where c = :p%1; -- ;\n").arg(i);
        // Mixes openers of quotes, comments, dollar quotes and parameters so that many are cut
        // short. It has no semicolon, so one statement is the only right answer, and the point is
        // that the scan comes to an end.
        const QString hostile = QStringLiteral("'\"`'\"`/*$$$a$:\":");
        for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            // Each line ends one statement, and the semicolons in quotes and comments add none.
            // The comment after the last one leaves an empty statement, which makes 20001.
            QCOMPARE(splitStatements(text, engine).size(), 20001);
            QCOMPARE(splitStatements(hostile.repeated(1000), engine).size(), 1);
        }
    }
};

// A core application without a GUI is enough here, and it supplies the event loop that the
// retrying check on the log uses between tries.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
