/*
 * Writes a run out as the source of a small Qt program that connects to the same database, runs
 * the same SQL with the same values and prints the rows. cppSource() appends the program from top
 * to bottom, so the order of its steps is the order of the generated code. Text from the run that
 * becomes a string literal goes through cppString(), and parameter values become expressions in
 * cppValue(). PostgreSQL and SQLite differ in the connection, in the casts on placeholders and in
 * how times are bound. Everything here only builds text; no database is touched.
 */
#include "execution/SourceCpp.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cmath>
#include "execution/SourceRun.h"

namespace talvane {

namespace {

QString hex(uint value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

QString literal(const QString &text)
{
    return QStringLiteral("QStringLiteral(\"") + cppString(text) + QStringLiteral("\")");
}

// The run's SQL text as one literal piece per line, joined by the compiler.
QString sqlLiteral(const QString &sql)
{
    // "select 1\nfrom t\n" splits into three pieces. The first two get their line break back, and
    // the empty third is dropped. An empty SQL text is a single empty piece, which is still
    // written, so that the macro has a literal to hold.
    const QStringList pieces = sql.split(u'\n');
    QString out = QStringLiteral("QStringLiteral(");
    bool first = true;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        if (last && pieces[i].isEmpty() && !first)
            break;
        out += QStringLiteral("\n        \"") + cppString(last ? pieces[i] : pieces[i] + u'\n') + u'"';
        first = false;
    }
    return out + u')';
}

// Milliseconds are written only when there are some: 08:05 gives "QTime(8, 5, 0)", a quarter
// second later "QTime(8, 5, 0, 250)".
QString timeValue(QTime t)
{
    QString out = QStringLiteral("QTime(%1, %2, %3").arg(t.hour()).arg(t.minute()).arg(t.second());
    if (t.msec())
        out += QStringLiteral(", %1").arg(t.msec());
    return out + u')';
}

// Tests the milliseconds as timeValue() does, so the text made by the generated program shows a
// fraction only when the value has one.
QString timeFormat(QTime t) { return t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"); }

// PostgreSQL: Qt's driver puts the values into the statement as untyped literals, so the
// placeholder carries the type the run gave the parameter.
QString pgCast(DataType type)
{
    // No default label, so that a compiler can warn here when DataType gains a value. String and
    // Unknown get no cast, which leaves the server to work out the type from where the placeholder
    // stands.
    switch (type) {
    case DataType::Integer:
        return QStringLiteral("::integer");
    case DataType::Smallint:
        return QStringLiteral("::smallint");
    case DataType::Float:
        return QStringLiteral("::double precision");
    case DataType::Date:
        return QStringLiteral("::date");
    case DataType::Time:
        return QStringLiteral("::time");
    case DataType::DateTime:
        return QStringLiteral("::timestamp");
    case DataType::String:
    case DataType::Unknown:
        break;
    }
    return {};
}

// The value as a C++ expression, and a remark where it goes in another form than its own type.
QString cppValue(const Param &p, bool postgres, QString &remark)
{
    // Comes before the type switch. The NULL is still bound, so the positions of the parameters
    // after it hold.
    if (!p.hasValue()) {
        remark = QStringLiteral("no value in the run: NULL");
        return QStringLiteral("QVariant()");
    }
    const QVariant &v = p.value;
    // Goes by the type the stored value has, not by p.dataType, which pgCast() uses. An int held
    // for a Smallint parameter is thus written as a plain number, and the placeholder's
    // "::smallint" narrows it.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        // The qlonglong() matters: where long has 64 bits, a bare 5000000000 is a long, for which
        // QVariant has no constructor of its own, and the call would be ambiguous.
        if (v.typeId() == QMetaType::LongLong)
            return QStringLiteral("qlonglong(%1)").arg(v.toLongLong());
        // -2147483648 would be a long: a minus before 2147483648.
        return v.toInt() == INT_MIN ? QStringLiteral("int(-2147483647 - 1)") : QString::number(v.toInt());
    case QMetaType::Double: {
        const double d = v.toDouble();
        const QString number = source::doubleLiteral(d);
        if (!number.isEmpty())
            return number;
        // Reached when doubleLiteral() gives no text. NaN is tested first, as it is not greater
        // than 0 and would otherwise come out as minus infinity.
        return std::isnan(d) ? QStringLiteral("qQNaN()") : d > 0 ? QStringLiteral("qInf()") : QStringLiteral("-qInf()");
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return QStringLiteral("QDate(%1, %2, %3)").arg(d.year()).arg(d.month()).arg(d.day());
    }
    // On PostgreSQL the QTime itself is bound. On SQLite the program binds its text: 08:05 becomes
    // "QTime(8, 5, 0)" with a toString() that yields "08:05:00".
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (postgres)
            return timeValue(t);
        remark = QStringLiteral("SQLite keeps times as text; Qt's driver would add \".000\"");
        return timeValue(t) + QStringLiteral(".toString(QStringLiteral(\"") + timeFormat(t) + QStringLiteral("\"))");
    }
    // Bound as text on both engines, from the date and time parts alone; a time zone in the value
    // is not carried over. 9 March 2024, 08:05 is bound as "2024-03-09 08:05:00".
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        remark = postgres ? QStringLiteral("Qt's driver would send a QDateTime as an instant in UTC, which the "
                                           "server moves into its own time zone: the wall-clock text keeps it")
                          : QStringLiteral("SQLite keeps timestamps as text; Qt's driver would write a \"T\"");
        return QStringLiteral("QDateTime(QDate(%1, %2, %3), %4).toString(QStringLiteral(\"yyyy-MM-dd %5\"))")
            .arg(d.year())
            .arg(d.month())
            .arg(d.day())
            .arg(timeValue(dt.time()), timeFormat(dt.time()));
    }
    default:
        return literal(v.toString());
    }
}

// Copied verbatim into the program, where main() calls text() and then field() on each value. As a
// raw string it holds backslashes just as the program will, and it must not contain a closing
// parenthesis followed directly by a double quote, which would end it. It is appended as Latin-1,
// so keep it ASCII. Whatever it uses needs its header in the include list that cppSource() writes.
const char *const Helpers = R"(
namespace {

QString isoTime(QTime t)
{
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// A value as the grid copies it: NULL as nothing, dates and times as ISO text, binary as \x and hex.
QString text(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray:
        return QStringLiteral("\\x") + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return isoTime(value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.date().toString(Qt::ISODate) + QLatin1Char(' ') + isoTime(dt.time());
    }
    default:
        return value.toString();
    }
}

// A field of a tab-separated line, in double quotes when it holds a tab, a line break or a quote.
QString field(QString value)
{
    for (const QChar c : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char('"')}) {
        if (value.contains(c)) {
            value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QLatin1Char('"') + value + QLatin1Char('"');
        }
    }
    return value;
}

} // namespace
)";

} // namespace

QString cppString(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // The halves d83d and de00 make 1f600, written as "\U0001f600"; the second half is
            // then skipped.
            out += QStringLiteral("\\U") + hex(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()), 8);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone half of a pair has no character name; the literal ends so that no digit after
            // it joins the escape.
            out += QStringLiteral("\\x") + hex(c, 4) + QStringLiteral("\" \"");
        } else if (c == u'\\' || c == u'"' || c == u'?') {
            // "?" too: "??" followed by some characters was a trigraph.
            out += u'\\';
            out += QChar(c);
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x20 || c == 0x7f) {
            // Octal with all three digits, since an octal escape ends after three: a bell
            // character before "1" gives "\0071", which cannot be misread. A hex escape would take
            // in the digits after it.
            out += u'\\' + QStringLiteral("%1").arg(uint(c), 3, 8, QLatin1Char('0'));
        } else if (c > 0x7f) {
            out += QStringLiteral("\\u") + hex(c, 4);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Each .arg() is applied to its own piece before that piece is appended, so a "%1" within the SQL
// or an earlier value is never taken for a marker.
QString cppSource(const SourceRun &run)
{
    const bool postgres = run.engine == Engine::Postgres;
    QString out =
        QStringLiteral("// The query run on the alias %1, with the values it was run with. Prints the column names\n"
                       "// and then each row as tab-separated lines; exits with 1 on an error.\n"
                       "// Build: g++ -std=c++17 -fPIC talvane.cpp -o talvane $(pkg-config --cflags --libs Qt6Sql)\n")
            .arg(run.alias);
    out +=
        QStringLiteral("#include <QCoreApplication>\n#include <QDate>\n#include <QDateTime>\n#include <QSqlDatabase>\n"
                       "#include <QSqlError>\n#include <QSqlQuery>\n#include <QSqlRecord>\n#include <QStringList>\n"
                       "#include <QTextStream>\n#include <QTime>\n#include <QUrl>\n#include <QVariant>\n"
                       "#include <QtNumeric>\n#include <cmath>\n");
    out += QLatin1String(Helpers);
    // fail() flushes the rows printed so far before the message goes to stderr, and its 1 is what
    // main() returns.
    out += QStringLiteral("\nint main(int argc, char *argv[])\n{\n"
                          "    QCoreApplication app(argc, argv);\n"
                          "    QTextStream out(stdout);\n"
                          "    QTextStream err(stderr);\n"
                          "    const auto fail = [&](const QSqlError &error) {\n"
                          "        out.flush();\n"
                          "        err << error.text() << '\\n';\n"
                          "        return 1;\n"
                          "    };\n\n");
    if (postgres) {
        out += QStringLiteral("    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral(\"QPSQL\"));\n");
        // Host, port and user are written only when the run has them; without them libpq falls
        // back on its own defaults and environment variables.
        if (!run.host.isEmpty())
            out += QStringLiteral("    db.setHostName(%1);\n").arg(literal(run.host));
        if (run.port > 0)
            out += QStringLiteral("    db.setPort(%1);\n").arg(run.port);
        out += QStringLiteral("    db.setDatabaseName(%1);\n").arg(literal(run.database));
        if (!run.user.isEmpty())
            out += QStringLiteral("    db.setUserName(%1);\n").arg(literal(run.user));
        // Both settings end up in one string, separated by semicolons as the Qt driver expects:
        // "sslmode=require;channel_binding=require".
        QStringList options;
        if (!run.sslMode.isEmpty())
            options << QStringLiteral("sslmode=") + run.sslMode;
        if (!run.channelBinding.isEmpty())
            options << QStringLiteral("channel_binding=") + run.channelBinding;
        if (!options.isEmpty())
            out += QStringLiteral("    db.setConnectOptions(%1);\n").arg(literal(options.join(u';')));
        out +=
            QStringLiteral("    // The password is not written here: libpq reads it from PGPASSWORD or ~/.pgpass.\n");
    } else {
        // The "?mode=rw" works only with the URI option, set before open(). Going through QUrl
        // encodes a "?" or "#" in the file's path, which would otherwise cut the path short.
        out += QStringLiteral("    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral(\"QSQLITE\"));\n"
                              "    // mode=rw: a missing file is an error, never a new empty database.\n"
                              "    db.setConnectOptions(QStringLiteral(\"QSQLITE_OPEN_URI\"));\n"
                              "    db.setDatabaseName(QUrl::fromLocalFile(%1).toString(QUrl::FullyEncoded) + "
                              "QStringLiteral(\"?mode=rw\"));\n")
                   .arg(literal(run.database));
    }
    // Forward-only mode and the precision policy have to be set before the statement is prepared
    // or run, so they stand ahead of both branches below.
    out += QStringLiteral("    if (!db.open())\n        return fail(db.lastError());\n\n"
                          "    QSqlQuery query(db);\n"
                          "    query.setForwardOnly(true);\n"
                          "    // Numbers of arbitrary precision as the server writes them, not as doubles.\n"
                          "    query.setNumericalPrecisionPolicy(QSql::HighPrecision);\n");
    // Parameter numbers start at 1, the list at 0. An Integer parameter's placeholder becomes
    // "?::integer" on PostgreSQL and a plain "?" on SQLite.
    const QString sql = source::statementText(run, [&run, postgres](int number) {
        const Param p = run.params.value(number - 1);
        return u'?' + (postgres ? pgCast(p.dataType) : QString());
    });
    out += QStringLiteral("    const QString sql = ") + sqlLiteral(sql) + QStringLiteral(";\n");
    if (run.params.isEmpty()) {
        // Without parameters nothing is prepared: PostgreSQL prepares only queries and data changes.
        out += QStringLiteral("    if (!query.exec(sql))\n        return fail(query.lastError());\n");
    } else {
        out += QStringLiteral("    if (!query.prepare(sql))\n        return fail(query.lastError());\n");
        // Binding is by position: entry i of the list goes to the placeholder at i, counted from
        // 0.
        for (qsizetype i = 0; i < run.params.size(); ++i) {
            const Param &p = run.params.at(i);
            // Fresh for each parameter, as cppValue() sets it only where there is something to
            // remark.
            QString remark;
            const QString value = cppValue(p, postgres, remark);
            if (!remark.isEmpty())
                out += QStringLiteral("    // ") + remark + u'\n';
            // Value and label go into one arg() call, which fills both markers at once. Chained
            // calls would search the value too, and a string such as "50%3" would have its "%3"
            // replaced by the label.
            out += QStringLiteral("    query.bindValue(%1, %2); // %3\n").arg(i).arg(value, source::paramLabel(p));
        }
        out += QStringLiteral("    if (!query.exec())\n        return fail(query.lastError());\n");
    }
    // A statement without a result set ends the program with 0 and no output. next() returns false
    // at the end of the rows and on an error alike, so lastError() is asked after the loop to tell
    // them apart.
    out += QStringLiteral("    if (!query.isSelect())\n        return 0;\n\n"
                          "    const QSqlRecord record = query.record();\n"
                          "    QStringList names;\n"
                          "    for (int i = 0; i < record.count(); ++i)\n"
                          "        names << field(record.fieldName(i));\n"
                          "    out << names.join(QLatin1Char('\\t')) << '\\n';\n"
                          "    while (query.next()) {\n"
                          "        QStringList fields;\n"
                          "        for (int i = 0; i < record.count(); ++i)\n"
                          "            fields << field(text(query.value(i)));\n"
                          "        out << fields.join(QLatin1Char('\\t')) << '\\n';\n"
                          "    }\n"
                          "    if (query.lastError().isValid())\n"
                          "        return fail(query.lastError());\n"
                          "    return 0;\n"
                          "}\n");
    return out;
}

} // namespace talvane
