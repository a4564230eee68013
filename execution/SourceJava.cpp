/*
 * Writes a run as the text of one Java class that connects over JDBC, binds the run's values and
 * prints the rows. javaSource builds the text from top to bottom in one string: header, imports,
 * fixed helper methods, connection properties, SQL, one bind call per parameter, then the reading
 * loop. Texts from the run pass through javaString where they become literals and through comment
 * where they become remarks, since Java would otherwise act on the backslashes and quotes in them.
 * javaBinding picks the setter by the type held in the value and by the engine: PostgreSQL gets
 * typed dates and times, SQLite gets ISO text.
 */
#include "execution/SourceJava.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cmath>
#include "execution/SourceRun.h"

namespace talvane {

namespace {

QString hex(uint value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

// Java reads \u escapes before anything else, in comments too; a doubled backslash is none.
QString comment(QString text) { return text.replace(u'\\', QStringLiteral("\\\\")); }

// Writes one Java literal per SQL line, joined with +, and each line keeps its break as \n so that
// the text stays the same. SELECT 1 and FROM t on two lines become "SELECT 1\n" + "FROM t".
QString sqlLiteral(const QString &sql)
{
    const QStringList pieces = sql.split(u'\n');
    QStringList literals;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // A text that ends in a line break leaves an empty last piece, dropped here because the
        // literal before it already holds the break. An empty SQL text also gives one empty piece,
        // but that one is kept: the result is then "" and not an assignment without an expression.
        if (last && pieces[i].isEmpty() && !literals.isEmpty())
            break;
        literals << javaString(last ? pieces[i] : pieces[i] + u'\n');
    }
    return literals.join(QStringLiteral("\n            + "));
}

// The parenthesis stays open until the optional fourth argument is in. LocalTime.of takes
// nanoseconds, so 250 ms becomes 250000000; the largest value, 999000000, still fits an int.
QString timeValue(QTime t)
{
    QString out = QStringLiteral("LocalTime.of(%1, %2, %3").arg(t.hour()).arg(t.minute()).arg(t.second());
    if (t.msec())
        out += QStringLiteral(", %1").arg(t.msec() * 1000000);
    return out + u')';
}

// Has a fraction exactly when the generated value has one, so 10:30:00 goes as text without .000.
QString timeFormat(QTime t) { return t.msec() ? QStringLiteral("HH:mm:ss.SSS") : QStringLiteral("HH:mm:ss"); }

// The statement that binds the value to the n-th placeholder, and a remark where Java or the
// driver cannot take it in its own type.
QString javaBinding(int n, const Param &p, bool postgres, QString &remark)
{
    // remark is set only for a missing value or a Smallint out of range and is otherwise left as
    // passed, so the caller must hand in an empty string each time.
    const QString at = QString::number(n);
    if (!p.hasValue()) {
        remark = QStringLiteral("no value in the run: NULL");
        return QStringLiteral("statement.setNull(%1, Types.NULL)").arg(at);
    }
    const QVariant &v = p.value;
    // The type held in the QVariant decides the setter; the declared data type is looked at only
    // to tell a Smallint from the other integers.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qlonglong number = v.toLongLong();
        if (p.dataType == DataType::Smallint) {
            // The cast is needed because Java does not narrow an int literal to short in a method
            // call. Outside this range the cast would change the number, 40000 turning into
            // -25536, so such values go on to the wider setters below.
            if (number >= -32768 && number <= 32767)
                return QStringLiteral("statement.setShort(%1, (short) %2)").arg(at).arg(number);
            remark = QStringLiteral("%1 does not fit a Java short: it goes as an int").arg(number);
        }
        // Java refuses an integer literal beyond the int range without the L suffix, so 3000000000
        // is written as 3000000000L with setLong, while 2147483647 still goes through setInt.
        if (number < INT_MIN || number > INT_MAX)
            return QStringLiteral("statement.setLong(%1, %2L)").arg(at).arg(number);
        return QStringLiteral("statement.setInt(%1, %2)").arg(at).arg(number);
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        QString number = source::doubleLiteral(d);
        // doubleLiteral returns an empty text for NaN and the infinities. NaN must be tested
        // first: d > 0 is false for it, so it would otherwise come out as negative infinity.
        if (number.isEmpty())
            number = std::isnan(d) ? QStringLiteral("Double.NaN")
                     : d > 0       ? QStringLiteral("Double.POSITIVE_INFINITY")
                                   : QStringLiteral("Double.NEGATIVE_INFINITY");
        return QStringLiteral("statement.setDouble(%1, %2)").arg(at, number);
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        const QString date = QStringLiteral("LocalDate.of(%1, %2, %3)").arg(d.year()).arg(d.month()).arg(d.day());
        if (postgres)
            return QStringLiteral("statement.setObject(%1, %2)").arg(at, date);
        // LocalDate.toString already gives the ISO form, such as 2024-03-05, so no pattern is
        // needed here.
        return QStringLiteral("statement.setString(%1, %2.toString())").arg(at, date);
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (postgres)
            return QStringLiteral("statement.setObject(%1, %2)").arg(at, timeValue(t));
        // LocalTime.toString drops seconds that are zero, giving 10:30 for 10:30:00; the explicit
        // pattern keeps them.
        return QStringLiteral("statement.setString(%1, %2.format(DateTimeFormatter.ofPattern(\"%3\")))")
            .arg(at, timeValue(t), timeFormat(t));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        // Only the date and clock parts are carried over. LocalDateTime has no zone, so a zone or
        // offset in the QDateTime does not reach the Java program.
        QString value = QStringLiteral("LocalDateTime.of(%1, %2, %3, %4, %5, %6")
                            .arg(d.year())
                            .arg(d.month())
                            .arg(d.day())
                            .arg(t.hour())
                            .arg(t.minute())
                            .arg(t.second());
        if (t.msec())
            value += QStringLiteral(", %1").arg(t.msec() * 1000000);
        value += u')';
        if (postgres)
            return QStringLiteral("statement.setObject(%1, %2)").arg(at, value);
        // The pattern puts a space between date and time, where LocalDateTime.toString would put a
        // T.
        return QStringLiteral("statement.setString(%1, %2.format(DateTimeFormatter.ofPattern(\"uuuu-MM-dd %3\")))")
            .arg(at, value, timeFormat(t));
    }
    // Strings and all types without a case go as text. With the stringtype property that
    // javaSource sets for PostgreSQL, the server then works out the type from the statement.
    default:
        return QStringLiteral("statement.setString(%1, %2)").arg(at, javaString(v.toString()));
    }
}

// Copied into the class as it stands, for both engines, and appended rather than passed through
// arg because it holds percent signs such as %02x. The main method calls field on each column
// label and on the result of text for each cell, so a cell holding a"b is printed as "a""b".
const char *const Helpers = R"(
    // A value as the grid copies it: NULL as nothing, dates and times as ISO text, binary as \\x and hex.
    static String text(ResultSet rows, int column) throws SQLException {
        Object value = rows.getObject(column);
        if (value == null)
            return "";
        if (value instanceof Boolean)
            return ((Boolean) value) ? "true" : "false";
        if (value instanceof Double || value instanceof Float)
            return Double.toString(((Number) value).doubleValue());
        if (value instanceof byte[]) {
            StringBuilder hex = new StringBuilder("\\x");
            for (byte b : (byte[]) value)
                hex.append(String.format("%02x", b));
            return hex.toString();
        }
        return rows.getString(column);
    }

    // A field of a tab-separated line, in double quotes when it holds a tab, a line break or a quote.
    static String field(String value) {
        if (value.indexOf('\t') < 0 && value.indexOf('\r') < 0 && value.indexOf('\n') < 0 && value.indexOf('"') < 0)
            return value;
        return "\"" + value.replace("\"", "\"\"") + "\"";
    }
)";

} // namespace

QString javaString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\\' || c == u'"') {
            out += u'\\';
            out += QChar(c);
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x20 || c == 0x7f) {
            // Never \u000a or \u0022: Java would read those as a line break or a quote.
            out += u'\\' + QStringLiteral("%1").arg(uint(c), 3, 8, QLatin1Char('0'));
        } else if (c > 0x7f) {
            // UTF-16 units, as Java strings hold them: a pair for characters past U+FFFF.
            out += QStringLiteral("\\u") + hex(c, 4);
        } else {
            out += QChar(c);
        }
    }
    return out + u'"';
}

// The order of the appends is the order of the finished program, and the generated code depends on
// it: properties must exist before the engine's branch fills it, and url and sql must be declared
// before the try statement uses them.
QString javaSource(const SourceRun &run)
{
    const bool postgres = run.engine == Engine::Postgres;
    const QString jar =
        postgres ? QStringLiteral("/usr/share/java/postgresql.jar") : QStringLiteral("/usr/share/java/sqlite-jdbc.jar");
    QString out =
        QStringLiteral("// The query run on the alias %1, with the values it was run with. Prints the column names\n"
                       "// and then each row as tab-separated lines; exits with 1 on an error.\n"
                       "// Save as Talvane.java; run: javac Talvane.java && java -cp .:%2 Talvane\n")
            .arg(comment(run.alias), jar);
    out +=
        QStringLiteral("// (Debian: %1)\n")
            .arg(postgres ? QStringLiteral("libpostgresql-jdbc-java") : QStringLiteral("libxerial-sqlite-jdbc-java"));
    out +=
        QStringLiteral("import java.io.FileDescriptor;\nimport java.io.FileOutputStream;\nimport java.io.PrintStream;\n"
                       "import java.net.URLEncoder;\nimport java.nio.charset.StandardCharsets;\n"
                       "import java.sql.Connection;\nimport java.sql.DriverManager;\n"
                       "import java.sql.PreparedStatement;\nimport java.sql.ResultSet;\n"
                       "import java.sql.ResultSetMetaData;\nimport java.sql.SQLException;\nimport java.sql.Types;\n"
                       "import java.time.LocalDate;\nimport java.time.LocalDateTime;\nimport java.time.LocalTime;\n"
                       "import java.time.format.DateTimeFormatter;\nimport java.util.Properties;\n\n"
                       "public class Talvane {");
    out += QLatin1String(Helpers);
    // The stream is opened on the file descriptor so that the output is UTF-8 whatever default
    // encoding the JVM has.
    out += QStringLiteral("\n    public static void main(String[] args) {\n"
                          "        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, "
                          "StandardCharsets.UTF_8);\n"
                          "        Properties properties = new Properties();\n");
    if (postgres) {
        QString host = run.host.isEmpty() ? QStringLiteral("localhost") : run.host;
        if (host.contains(u':'))
            host = u'[' + host + u']';
        // A port of 0 is left out, which leaves the choice to the driver. The database name is
        // encoded when the Java program runs, so a slash or question mark in it does not split the
        // URL. Both texts go into one arg call, since chained calls would also replace a %2 inside
        // the first.
        out += QStringLiteral("        String url = %1 + URLEncoder.encode(%2, StandardCharsets.UTF_8);\n")
                   .arg(javaString(QStringLiteral("jdbc:postgresql://") + host
                                   + (run.port > 0 ? u':' + QString::number(run.port) : QString()) + u'/'),
                        javaString(run.database));
        if (!run.user.isEmpty())
            out += QStringLiteral("        properties.setProperty(\"user\", %1);\n").arg(javaString(run.user));
        out +=
            QStringLiteral("        // The password is not written here: PGPASSWORD, else the driver reads ~/.pgpass.\n"
                           "        String password = System.getenv(\"PGPASSWORD\");\n"
                           "        if (password != null)\n"
                           "            properties.setProperty(\"password\", password);\n");
        if (!run.sslMode.isEmpty())
            out += QStringLiteral("        properties.setProperty(\"sslmode\", %1);\n").arg(javaString(run.sslMode));
        if (!run.channelBinding.isEmpty())
            out += QStringLiteral(
                       "        // The connection asked for channel_binding=%1, which this driver does not offer.\n")
                       .arg(comment(run.channelBinding));
        out +=
            QStringLiteral("        // Texts go untyped, as the grid's runs send them: the server takes the type the\n"
                           "        // statement asks for.\n"
                           "        properties.setProperty(\"stringtype\", \"unspecified\");\n");
    } else {
        out += QStringLiteral(
                   "        String url = \"jdbc:sqlite:\" + %1;\n"
                   "        // Read and write, without SQLITE_OPEN_CREATE: a missing file is an error, never a\n"
                   "        // new empty database.\n"
                   "        properties.setProperty(\"open_mode\", \"2\");\n")
                   .arg(javaString(run.database));
    }
    // JDBC placeholders carry no number, so the callback ignores it and order alone ties each
    // question mark to its value. That works because run.params has one entry per occurrence: a
    // name used twice in the text is bound twice.
    const QString sql = source::statementText(run, [](int) { return QStringLiteral("?"); });
    out += QStringLiteral("        String sql = ") + sqlLiteral(sql) + QStringLiteral(";\n");
    // The try with resources closes the statement and then the connection, also when an exception
    // leaves the block.
    out += QStringLiteral("        try (Connection connection = DriverManager.getConnection(url, properties);\n"
                          "                PreparedStatement statement = connection.prepareStatement(sql)) {\n");
    if (!run.params.isEmpty()) {
        out += postgres ? QStringLiteral(
                   "            // Dates and times go as java.time values, which the driver sends as date, time\n"
                   "            // and timestamp; setDate, setTime and setTimestamp would send untyped text\n"
                   "            // with the JVM's zone offset.\n")
                        : QStringLiteral(
                            "            // SQLite has no date or time type: they go as ISO text, as the grid's runs\n"
                            "            // send them (setDate would store milliseconds).\n");
    }
    for (qsizetype i = 0; i < run.params.size(); ++i) {
        const Param &p = run.params.at(i);
        QString remark;
        // JDBC counts parameters from 1, hence the + 1. The remark is declared inside the loop so
        // that one parameter's remark does not carry over to the next.
        const QString binding = javaBinding(int(i) + 1, p, postgres, remark);
        if (!remark.isEmpty())
            out += QStringLiteral("            // ") + comment(remark) + u'\n';
        out +=
            QStringLiteral("            ") + binding + QStringLiteral("; // ") + comment(source::paramLabel(p)) + u'\n';
    }
    // execute returns true only when there is a result set, so an INSERT without one prints
    // nothing and still exits with 0. The labels go out before the first row, so an empty result
    // prints its header line. One StringBuilder serves all lines and must be emptied for each row.
    // In the catch block the flush comes before the message, which keeps the rows read so far
    // ahead of it.
    out += QStringLiteral(
        "            if (statement.execute()) {\n"
        "                try (ResultSet rows = statement.getResultSet()) {\n"
        "                    ResultSetMetaData columns = rows.getMetaData();\n"
        "                    StringBuilder line = new StringBuilder();\n"
        "                    for (int i = 1; i <= columns.getColumnCount(); ++i)\n"
        "                        line.append(i > 1 ? \"\\t\" : \"\").append(field(columns.getColumnLabel(i)));\n"
        "                    out.print(line.append('\\n'));\n"
        "                    while (rows.next()) {\n"
        "                        line.setLength(0);\n"
        "                        for (int i = 1; i <= columns.getColumnCount(); ++i)\n"
        "                            line.append(i > 1 ? \"\\t\" : \"\").append(field(text(rows, i)));\n"
        "                        out.print(line.append('\\n'));\n"
        "                    }\n"
        "                }\n"
        "            }\n"
        "            out.flush();\n"
        "        } catch (SQLException e) {\n"
        "            out.flush();\n"
        "            System.err.println(e.getMessage());\n"
        "            System.exit(1);\n"
        "        }\n"
        "    }\n"
        "}\n");
    return out;
}

} // namespace talvane
