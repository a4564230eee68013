#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "app/UntMain.h"
#include "common/Settings.h"
#include "execution/DelphiSource.h"
#include "execution/ParamGrid.h"
#include "execution/SourceRun.h"
#include "results/ResultCopy.h"
#include "results/ResultModel.h"
#include "support/ScriptedWindow.h"
#include "support/TestEnv.h"

using namespace talvane;
using DbEngine = testenv::Engine;

Q_DECLARE_METATYPE(talvane::SourceLanguage)

namespace {

using Rows = QList<QStringList>; // name, type, value

// Every type with a value that trips a careless generator: a text with a quote, a double quote, a
// backslash, a tab, a line break, U+00A0 and a character outside the BMP; the last day of a year
// and midnight under a day/month/year locale; a negative double that binary cannot hold exactly.
const QString awkward = QString::fromUtf8("It's \"q\" a\\b\tc\nd\u00a0e \U0001F600");
const Rows awkwardRows{
    {"i", "Integer", "-2147483648"},
    {"n", "SmallInteger", "-32768"},
    {"f", "Double", "-0.1"},
    {"s", "String", awkward},
    {"d", "Date", "31/12/2001"},
    {"t", "Time", "00:00:00"},
    {"ts", "DateTime", "31/12/2001 23:59:58"},
    // A name written twice binds only its first occurrence, so the second use has a name of its own.
    {"d2", "Date", "31/12/2001"},
    {"f2", "Double", "-0.1"},
    {"s2", "String", awkward},
};

// The seven parameters, a date computed from the bound date (only a date, not a text, gives the
// next day on PostgreSQL), a double in exponent form, and a literal holding the characters that
// drivers read as placeholders or escapes.
QString awkwardSql(DbEngine engine)
{
    const QString nextDay = engine == DbEngine::Postgres ? "(:d2 + 1) as next_day" : "date(:d2, '+1 day') as next_day";
    return "select :i as i, :n as n, :f as f,\n  :s as s, :d as d, :t as t, :ts as ts,\n  " + nextDay
           + ", :f2 * 1e20 as big,\n  '50% ? \\ it''s ' || :s2 as lit, null as empty";
}
// Columns whose values compare as doubles (the float rule below).
const QStringList doubleColumns{"f", "big"};

// One tab-separated text, as the grid copies it, into rows of fields: quoted fields may hold tabs,
// line breaks and doubled quotes.
QList<QStringList> parseTsv(const QString &text)
{
    QList<QStringList> rows{{}};
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '\t') {
            rows.last() << field;
            field.clear();
        } else if (c == '\n') {
            rows.last() << field;
            field.clear();
            rows.append(QStringList{});
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !rows.last().isEmpty())
        rows.last() << field;
    else
        rows.removeLast();
    return rows;
}

// The float rule: the programs print doubles in their language's own shortest form ("-1e+19",
// "-1.0E19") where the copy writes the engine's ("-1.0e+19"); both must read as the same double.
// Every other field, and every double's text where it can be compared exactly, must match to the
// byte.
QString compareWithCopy(const QString &copy, const QString &printed)
{
    if (!printed.endsWith('\n'))
        return "the output does not end with a line break";
    const QList<QStringList> want = parseTsv(copy);
    const QList<QStringList> got = parseTsv(printed);
    if (want.size() != got.size())
        return QString("%1 lines, the copy has %2").arg(got.size()).arg(want.size());
    const QStringList header = want.value(0);
    for (qsizetype r = 0; r < want.size(); ++r) {
        if (want[r].size() != got[r].size())
            return QString("line %1 has %2 fields, the copy %3").arg(r).arg(got[r].size()).arg(want[r].size());
        for (qsizetype c = 0; c < want[r].size(); ++c) {
            if (want[r][c] == got[r][c])
                continue;
            bool okWant = false, okGot = false;
            const double a = want[r][c].toDouble(&okWant), b = got[r][c].toDouble(&okGot);
            if (r > 0 && doubleColumns.contains(header.value(c)) && okWant && okGot && a == b)
                continue;
            return QString("line %1 column %2: printed [%3], the copy [%4]")
                .arg(r)
                .arg(header.value(c), got[r][c], want[r][c]);
        }
    }
    // Byte for byte apart from the doubles: the same text with the lines rejoined.
    return {};
}

// python3 with the driver the engine needs; empty when there is none. Debian's own python3 first:
// its packages are where the test packages install.
QString pythonFor(DbEngine engine)
{
    for (const QString &candidate : {QString("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (candidate.isEmpty() || !QFile::exists(candidate))
            continue;
        const QString module = engine == DbEngine::Postgres ? "psycopg" : "sqlite3";
        if (QProcess::execute(candidate, {"-c", "import " + module}) == 0)
            return candidate;
    }
    return {};
}

QString jarFor(DbEngine engine)
{
    return engine == DbEngine::Postgres ? "/usr/share/java/postgresql.jar" : "/usr/share/java/sqlite-jdbc.jar";
}

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
    QString skip; // the toolchain that is missing
};

Ran runProcess(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    Ran ran;
    if (!p.waitForStarted(60000) || !p.waitForFinished(300000)) {
        ran.err = program + " did not run: " + p.errorString();
        return ran;
    }
    ran.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    return ran;
}

// Writes the source into dir, builds it where the language needs that, and runs it.
Ran buildAndRun(SourceLanguage language, DbEngine engine, const QString &source, const QString &dir)
{
    const auto write = [&](const QString &name) {
        QFile f(dir + '/' + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(source.toUtf8());
    };
    Ran ran;
    switch (language) {
    case SourceLanguage::Python: {
        const QString python = pythonFor(engine);
        if (python.isEmpty()) {
            ran.skip = "python3 with its driver (python3-psycopg for PostgreSQL)";
            return ran;
        }
        write("talvane.py");
        return runProcess(python, {"talvane.py"}, dir);
    }
    case SourceLanguage::CppQt: {
        const QString gxx = QStandardPaths::findExecutable("g++");
        const QString pkgConfig = QStandardPaths::findExecutable("pkg-config");
        if (gxx.isEmpty() || pkgConfig.isEmpty()) {
            ran.skip = "g++ and pkg-config";
            return ran;
        }
        const Ran flags = runProcess(pkgConfig, {"--cflags", "--libs", "Qt6Sql"}, dir);
        if (flags.exitCode != 0) {
            ran.skip = "Qt6Sql for pkg-config";
            return ran;
        }
        write("talvane.cpp");
        // As the build command in the source's comment says.
        QStringList args{"-std=c++17", "-fPIC", "talvane.cpp", "-o", "talvane"};
        args += flags.out.simplified().split(' ', Qt::SkipEmptyParts);
        const Ran built = runProcess(gxx, args, dir);
        if (built.exitCode != 0)
            return built;
        return runProcess(dir + "/talvane", {}, dir);
    }
    case SourceLanguage::Java: {
        const QString javac = QStandardPaths::findExecutable("javac");
        const QString java = QStandardPaths::findExecutable("java");
        if (javac.isEmpty() || java.isEmpty() || !QFile::exists(jarFor(engine))) {
            ran.skip = "javac, java and " + jarFor(engine);
            return ran;
        }
        write("Talvane.java");
        const Ran built = runProcess(javac, {"Talvane.java"}, dir);
        if (built.exitCode != 0)
            return built;
        return runProcess(java, {"-cp", ".:" + jarFor(engine), "Talvane"}, dir);
    }
    case SourceLanguage::Delphi:
        break;
    }
    ran.err = "no program";
    return ran;
}

// The window on an alias of its own; on PostgreSQL as the role that must log on with a password,
// which comes from PGPASSWORD for the window and the programs alike.
struct Window : testenv::ScriptedWindow {
    explicit Window(DbEngine engine)
        : ScriptedWindow(engine, engine == DbEngine::Postgres ? testenv::pgPasswordRole() : QString())
    {
        alias = server.createAlias(
            "src", {"create table items (id integer, name text)", "insert into items values (1, 'one')"});
        if (engine == DbEngine::Postgres)
            server.exec(alias, {"grant select on items to public"});
        create().ui.CBAlias->setEditText(alias);
    }
    void setRows(const Rows &rows) const
    {
        ParamGrid &g = form->paramGrid();
        g.setRows(1 + int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 3; ++c)
                g.setCell(c, r + 1, rows[r].value(c));
    }
    // What Ctrl+C with the titles copies of the whole result.
    QString copy() const
    {
        ResultModel *m = form->ui.ffQuery1->model();
        m->fetchToEnd();
        const FetchedRows rows = m->fetched();
        std::vector<std::uint32_t> all(std::size_t(rows.rowCount()));
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = std::uint32_t(i);
        QList<int> columns;
        for (int c = 0; c < rows.columns.size(); ++c)
            columns << c;
        return copyAsTsv(rows, all, columns, true);
    }
    void choose(SourceLanguage language) const { form->ui.CBSourceLanguage->setCurrentIndex(int(language)); }
    QString source() const { return form->ui.MemoDelphiSource->toPlainText(); }

    QString alias;
};

} // namespace

class TestSourceLanguages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Day/month/year, 24-hour times.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        if (testenv::pgAvailable())
            qputenv("PGPASSWORD", testenv::pgPasswordRolePassword().toUtf8());
    }

    void programsPrintTheGridsRows_data()
    {
        QTest::addColumn<DbEngine>("engine");
        QTest::addColumn<SourceLanguage>("language");
        for (const DbEngine e : {DbEngine::Sqlite, DbEngine::Postgres})
            for (const SourceLanguage l : {SourceLanguage::Python, SourceLanguage::CppQt, SourceLanguage::Java})
                QTest::newRow(qPrintable(testenv::engineName(e) + ' ' + sourceLanguageName(l))) << e << l;
    }

    // Each program, run as it stands, prints what the grid copies of the run's rows; after the
    // table it reads is gone it fails with the driver's message and exit code 1.
    void programsPrintTheGridsRows()
    {
        QFETCH(DbEngine, engine);
        QFETCH(SourceLanguage, language);
        TESTENV_REQUIRE(engine);
        Window w(engine);
        w.setRows(awkwardRows);
        w.run(awkwardSql(engine));
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        const QString copy = w.copy();
        QVERIFY(copy.contains("2002-01-01")); // the next day: the date went as a date
        w.choose(language);
        const QString source = w.source();
        QVERIFY(!source.contains(testenv::pgPasswordRolePassword()));
        // The source is plain ASCII: every other character is escaped by the language's rules.
        for (const QChar c : source)
            QVERIFY2(c.unicode() < 0x80, qPrintable(source));

        QTemporaryDir dir;
        const Ran ran = buildAndRun(language, engine, source, dir.path());
        if (!ran.skip.isEmpty())
            QSKIP(qPrintable("missing: " + ran.skip));
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.err + "\n" + source));
        const QString mismatch = compareWithCopy(copy, ran.out);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + "\n--- printed:\n" + ran.out + "\n--- copy:\n" + copy));

        // A failing statement: the driver's words, exit code 1, nothing on stdout but what came before.
        w.setRows({});
        w.run("select id, name from items");
        QVERIFY2(w.script.boxes.isEmpty(), qPrintable(w.script.boxes.value(0).text));
        const QString readsItems = w.source();
        w.server.exec(w.alias, {"drop table items"});
        QTemporaryDir dir2;
        const Ran failed = buildAndRun(language, engine, readsItems, dir2.path());
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.err.contains("items"), qPrintable(failed.err));
        QVERIFY2(failed.out.isEmpty(), qPrintable(failed.out));
    }

    // The choice outlives the window; a new choice rewrites the page from the last successful run,
    // and Delphi gives back the described text of that run.
    void choiceIsKeptAndRewritesThePage()
    {
        Window w(DbEngine::Sqlite);
        QCOMPARE(w.form->ui.CBSourceLanguage->accessibleName(), QString("Language"));
        QCOMPARE(w.form->ui.CBSourceLanguage->currentText(), QString("Delphi"));
        QStringList items;
        for (int i = 0; i < w.form->ui.CBSourceLanguage->count(); ++i)
            items << w.form->ui.CBSourceLanguage->itemText(i);
        QCOMPARE(items, (QStringList{"Delphi", "Python", "C++ (Qt)", "Java (JDBC)"}));

        // Before any run a choice writes nothing.
        w.choose(SourceLanguage::Python);
        QVERIFY(w.source().isEmpty());

        w.setRows({{"id", "Integer", "1"}});
        w.run("select name from items where id = :id");
        QVERIFY(w.source().startsWith("#!/usr/bin/env python3\n"));
        QVERIFY(w.source().contains("    1,  # :id Integer\n"));
        // A failed run keeps the page; a choice after it still writes the last successful run.
        w.run("select nothing from nowhere");
        QVERIFY(!w.script.boxes.isEmpty());
        w.choose(SourceLanguage::Java);
        QVERIFY(w.source().contains("statement.setInt(1, 1); // :id Integer"));
        QVERIFY(w.source().contains("\"select name from items where id = ?\\n\""));
        w.choose(SourceLanguage::Delphi);
        QCOMPARE(w.source(),
                 delphiSourceLines(w.alias, {"select name from items where id = :id"}, w.form->paramGrid()).join('\n'));

        w.choose(SourceLanguage::CppQt);
        QCOMPARE(readSetting("SourceLanguage", QString()), QString("C++ (Qt)"));
        w.create();
        QCOMPARE(w.form->ui.CBSourceLanguage->currentText(), QString("C++ (Qt)"));
        QVERIFY(w.source().isEmpty());
        w.form->ui.CBAlias->setEditText(w.alias);
        w.setRows({{"id", "Integer", "1"}});
        w.run("select name from items where id = :id");
        QVERIFY(w.source().contains("query.bindValue(0, 1); // :id Integer"));
    }

    // What a language cannot hold in its own type is said beside the binding.
    void remarksBesideBindings()
    {
        SourceRun run;
        run.alias = "a";
        run.database = "/tmp/a.db";
        run.sqlLines = {"select :n, :d"};
        Param n{"n", DataType::Smallint, 70000};
        Param d{"d", DataType::Date, QDate(12000, 1, 2)};
        run.params = {n, d};
        const QString java = sourceText(SourceLanguage::Java, run);
        QVERIFY2(java.contains("// 70000 does not fit a Java short: it goes as an int\n"
                               "            statement.setInt(1, 70000); // :n SmallInteger"),
                 qPrintable(java));
        const QString python = sourceText(SourceLanguage::Python, run);
        QVERIFY2(python.contains("\"12000-01-02\",  # :d Date: Python's date holds the years 1 to 9999 only"),
                 qPrintable(python));
    }
};

QTEST_MAIN(TestSourceLanguages)
#include "tst_source_languages.moc"
