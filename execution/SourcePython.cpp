/*
 * Writes a run as the text of a Python script that uses sqlite3 or psycopg. pythonSource appends
 * the parts in the order the script needs them: imports, connection data, SQL, PARAMETERS, the
 * fixed text functions, then main. The SQL and the parameter tuple must stay in step:
 * statementText puts in the placeholders, and pythonValue writes the values in the order of
 * run.params. Connection texts, SQL and string values pass through pythonString, which leaves
 * plain ASCII. The engine decides the placeholder style, the integer wrappers and the body of
 * main.
 */
#include "execution/SourcePython.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include "execution/SourceRun.h"

namespace talvane {

namespace {

QString hex(uint value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

// The run's SQL text as one literal per line, inside parentheses.
QString sqlLiteral(const QString &sql)
{
    // Python joins literals that stand side by side inside parentheses, so no operator is needed
    // between the lines. Each piece but the last gets back the line break that the split removed.
    QStringList pieces = sql.split(u'\n');
    QString out = QStringLiteral("(\n");
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // An empty last piece means that the text ended in a line break, which the literal before
        // it already holds.
        if (last && pieces[i].isEmpty())
            break;
        out += QStringLiteral("    ") + pythonString(last ? pieces[i] : pieces[i] + u'\n') + u'\n';
    }
    // An empty text wrote no literal in the loop, and a bare pair of parentheses would be an empty
    // tuple in Python, not a string.
    if (sql.isEmpty())
        out += QStringLiteral("    \"\"\n");
    return out + u')';
}

// Serves both time(...) and datetime(...), whose last argument counts microseconds: 250 ms becomes
// 250000, and a zero fraction is left out.
QString timeArgs(QTime t)
{
    QString out = QStringLiteral("%1, %2, %3").arg(t.hour()).arg(t.minute()).arg(t.second());
    if (t.msec())
        out += QStringLiteral(", %1").arg(t.msec() * 1000);
    return out;
}

// The value as a Python expression, and a remark when Python cannot hold it as it is.
QString pythonValue(const Param &p, bool postgres, QString &remark)
{
    if (!p.hasValue()) {
        remark = QStringLiteral("no value in the run: NULL");
        return QStringLiteral("None");
    }
    const QVariant &v = p.value;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const QString number = QString::number(v.toLongLong());
        // sqlite3 takes a plain Python int, and the script imports Int2 and Int4 only for
        // PostgreSQL.
        if (!postgres)
            return number;
        // psycopg would pick the smallest type that holds the number; the run declared its own.
        return (p.dataType == DataType::Smallint ? QStringLiteral("Int2(") : QStringLiteral("Int4(")) + number + u')';
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        const QString literal = source::doubleLiteral(d);
        // The text is empty for NaN and the infinities, which have no literal in Python and are
        // built by float() from a name.
        if (!literal.isEmpty())
            return literal;
        return QStringLiteral("float(\"%1\")")
            .arg(std::isnan(d) ? QStringLiteral("nan")
                 : d > 0       ? QStringLiteral("inf")
                               : QStringLiteral("-inf"));
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        // The range must be checked here, since date() raises ValueError outside it. That would
        // happen while the script is still building PARAMETERS, before main and its error handling
        // run.
        if (d.year() < 1 || d.year() > 9999) {
            remark = QStringLiteral("Python's date holds the years 1 to 9999 only: the date goes as its ISO text");
            return pythonString(d.toString(QStringLiteral("yyyy-MM-dd")));
        }
        // In the SQLite script the date, time and datetime objects become text through the
        // adapters that main registers.
        return QStringLiteral("date(%1, %2, %3)").arg(d.year()).arg(d.month()).arg(d.day());
    }
    case QMetaType::QTime:
        return QStringLiteral("time(") + timeArgs(v.toTime()) + u')';
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        if (d.year() < 1 || d.year() > 9999) {
            remark = QStringLiteral("Python's datetime holds the years 1 to 9999 only: the value goes as its ISO text");
            return pythonString(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        return QStringLiteral("datetime(%1, %2, %3, %4)")
            .arg(d.year())
            .arg(d.month())
            .arg(d.day())
            .arg(timeArgs(dt.time()));
    }
    default:
        return pythonString(v.toString());
    }
}

// The order of the tests matters: datetime is a subclass of date, so it is handled first, or the
// fraction would not be trimmed. Trailing zeros go from the six fraction digits only, and rest[6:]
// keeps an offset: 12:30:00.250000+00:00 becomes 12:30:00.25+00:00. write_rows returns at once
// when description is None, which is how both drivers mark a statement without a result set.
const char *const TextFunctions = R"(

def text(value):
    """A value as the grid copies it: NULL as nothing, dates and times as ISO text, binary as \\x and hex."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        if value != value:
            return "NaN"
        if value in (float("inf"), float("-inf")):
            return "Infinity" if value > 0 else "-Infinity"
        return repr(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return "\\x" + bytes(value).hex()
    if isinstance(value, (datetime, time)):
        iso = value.isoformat(" ") if isinstance(value, datetime) else value.isoformat()
        if value.microsecond:
            head, _, rest = iso.partition(".")
            iso = head + "." + rest[:6].rstrip("0") + rest[6:]
        return iso
    if isinstance(value, date):
        return value.isoformat()
    return str(value)


def field(value):
    """A field of a tab-separated line, in double quotes when it holds a tab, a line break or a quote."""
    if any(c in value for c in "\t\r\n\""):
        return '"' + value.replace('"', '""') + '"'
    return value


def write_rows(cursor):
    if cursor.description is None:
        return
    out = sys.stdout
    out.write("\t".join(field(column[0]) for column in cursor.description) + "\n")
    for row in cursor:
        out.write("\t".join(field(text(value)) for value in row) + "\n")
)";

} // namespace

QString pythonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += QStringLiteral("\\U") + hex(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()), 8);
            // The low surrogate is already part of the escape, so the loop must pass over it.
            ++i;
        } else if (c == u'\\' || c == u'"') {
            out += u'\\';
            out += QChar(c);
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x20 || c == 0x7f) {
            out += QStringLiteral("\\x") + hex(c, 2);
        } else if (c > 0x7f) {
            out += QStringLiteral("\\u") + hex(c, 4);
        } else {
            out += QChar(c);
        }
    }
    return out + u'"';
}

QString pythonSource(const SourceRun &run)
{
    const bool postgres = run.engine == Engine::Postgres;
    QString out = QStringLiteral("#!/usr/bin/env python3\n"
                                 "# The query run on the alias %1, with the values it was run with. Prints the\n"
                                 "# column names and then each row as tab-separated lines; exits with 1 on an error.\n")
                      .arg(run.alias);
    if (postgres)
        out += QStringLiteral("# Needs psycopg 3 (Debian: python3-psycopg).\n");
    out += QStringLiteral("import sys\nfrom datetime import date, datetime, time\n\n");
    if (postgres)
        out += QStringLiteral("import psycopg\nfrom psycopg.types.numeric import Int2, Int4\n\n");
    else
        out += QStringLiteral("import pathlib\nimport sqlite3\n\n");

    if (postgres) {
        out += QStringLiteral("# The password is not written here: libpq reads it from PGPASSWORD or ~/.pgpass.\n"
                              "CONNECTION = {\n");
        // Appends one entry of the CONNECTION dictionary. An empty setting writes nothing, so
        // libpq falls back to its own default, where an empty string passed on would not say the
        // same as a missing key.
        const auto key = [&](const char *name, const QString &value) {
            if (!value.isEmpty())
                out += QStringLiteral("    \"%1\": %2,\n").arg(QLatin1String(name), pythonString(value));
        };
        key("host", run.host);
        if (run.port > 0)
            out += QStringLiteral("    \"port\": %1,\n").arg(run.port);
        key("dbname", run.database);
        key("user", run.user);
        key("sslmode", run.sslMode);
        key("channel_binding", run.channelBinding);
        out += QStringLiteral("}\n");
    } else {
        out += QStringLiteral("DATABASE = ") + pythonString(run.database) + u'\n';
    }

    // psycopg takes %s by position, while SQLite gets numbered marks such as ?1 and ?2. The second
    // callback sees the text between placeholders only, so LIKE 'a%' becomes LIKE 'a%%' while the
    // %s marks stay whole.
    const QString sql = source::statementText(
        run, [postgres](int number) { return postgres ? QStringLiteral("%s") : u'?' + QString::number(number); },
        [postgres](QStringView text) {
            // psycopg reads every % as the start of a placeholder.
            QString t = text.toString();
            if (postgres)
                t.replace(u'%', QStringLiteral("%%"));
            return t;
        });
    out += QStringLiteral("SQL = ") + sqlLiteral(sql) + u'\n';
    // The comma after every value keeps a single one a tuple, as (5,) is, and it must stand before
    // the # or it would be part of the comment. With no parameters the result is the empty tuple.
    out += QStringLiteral("PARAMETERS = (\n");
    for (const Param &p : run.params) {
        QString remark;
        const QString value = pythonValue(p, postgres, remark);
        out += QStringLiteral("    ") + value + QStringLiteral(",  # ") + source::paramLabel(p);
        if (!remark.isEmpty())
            out += QStringLiteral(": ") + remark;
        out += u'\n';
    }
    out += QStringLiteral(")\n");
    out += QLatin1String(TextFunctions);

    // Fixes the output to UTF-8 and \n line ends, whatever the platform's defaults are.
    out += QStringLiteral("\n\ndef main():\n"
                          "    sys.stdout.reconfigure(encoding=\"utf-8\", newline=\"\\n\")\n");
    if (postgres) {
        // The rows are written inside the with block, while the connection is still open. The text
        // ends with the except line, whose body is appended after the branches.
        out += QStringLiteral("    try:\n"
                              "        # autocommit: each statement commits on its own, as in psql.\n"
                              "        with psycopg.connect(**CONNECTION, autocommit=True) as connection:\n"
                              "            write_rows(connection.execute(SQL, PARAMETERS))\n"
                              "    except psycopg.Error as error:\n");
    } else {
        // The adapters must be registered before execute binds the parameters. as_uri escapes
        // characters such as ? and # in the path, so that only the appended ?mode=rw is read as
        // the query. The finally part closes the connection before an error reaches the outer
        // except.
        out += QStringLiteral(
            "    # SQLite has no date or time type: they go as ISO text, as the grid's runs send them.\n"
            "    sqlite3.register_adapter(date, date.isoformat)\n"
            "    sqlite3.register_adapter(time, lambda t: t.isoformat(\"milliseconds\" if t.microsecond else "
            "\"seconds\"))\n"
            "    sqlite3.register_adapter(\n"
            "        datetime, lambda d: d.isoformat(\" \", \"milliseconds\" if d.microsecond else \"seconds\")\n"
            "    )\n"
            "    try:\n"
            "        # mode=rw: a missing file is an error, never a new empty database; isolation_level=None:\n"
            "        # each statement commits on its own.\n"
            "        uri = pathlib.Path(DATABASE).as_uri() + \"?mode=rw\"\n"
            "        connection = sqlite3.connect(uri, uri=True, isolation_level=None)\n"
            "        try:\n"
            "            write_rows(connection.execute(SQL, PARAMETERS))\n"
            "        finally:\n"
            "            connection.close()\n"
            "    except sqlite3.Error as error:\n");
    }
    // Gives both branches the body of their except line, so the two must end at the same
    // indentation and name the exception error. The flush puts the rows written so far ahead of
    // the message.
    out += QStringLiteral("        sys.stdout.flush()\n"
                          "        print(error, file=sys.stderr)\n"
                          "        return 1\n"
                          "    return 0\n"
                          "\n\n"
                          "if __name__ == \"__main__\":\n"
                          "    sys.exit(main())\n");
    return out;
}

} // namespace talvane
