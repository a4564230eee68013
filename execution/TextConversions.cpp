#include "execution/TextConversions.h"
#include <QRegularExpression>
#include <algorithm>
#include "common/Error.h"

namespace talvane {

namespace {

Error notValid(const QString &text, const char *what)
{
    return Error(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// The letters of a date or time format outside its quoted literals.
QString formatLetters(const QString &format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted)
            out.append(c);
    }
    return out;
}

// Digit groups of a date: "31/12/2001", "31.12.01", "2001. 12. 31." and the like.
bool dateGroups(const QString &text, QList<int> &values, QList<int> &lengths)
{
    values.clear();
    lengths.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9') {
            qsizetype j = i;
            while (j < n && text.at(j) >= u'0' && text.at(j) <= u'9')
                ++j;
            if (j - i > 4 || values.size() == 3)
                return false;
            values.append(text.mid(i, j - i).toInt());
            lengths.append(int(j - i));
            i = j;
        } else if (c.isLetterOrNumber()) {
            return false;
        } else {
            ++i; // any separator
        }
    }
    return values.size() >= 2;
}

int expandYear(int year, int digits)
{
    if (digits > 2)
        return year;
    // Two-digit years fall within fifty years either side of today.
    const int pivot = QDate::currentDate().year() - 50;
    int full = (pivot / 100) * 100 + year;
    if (full < pivot)
        full += 100;
    return full;
}

// A wall-clock value with no zone: in UTC every valid date and time exists, so a time that the
// local zone skips (a daylight-saving gap) is kept exactly as typed; date and time go to the
// database as they are, without a zone.
QDateTime wallClock(QDate date, QTime time) { return QDateTime(date, time, Qt::UTC); }

} // namespace

int textToInt32(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw notValid(text, "integer value");
    return v;
}

double textToDouble(const QString &text, const QLocale &locale)
{
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = strict.toDouble(text.trimmed(), &ok);
    if (!ok)
        throw notValid(text, "floating point value");
    return v;
}

QDate textToDate(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const auto m = iso.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid())
            return d;
        throw notValid(text, "date");
    }
    QList<int> v, len;
    if (dateGroups(t, v, len)) {
        const QString letters = formatLetters(locale.dateFormat(QLocale::ShortFormat));
        qsizetype pd = letters.indexOf(u'd'), pm = letters.indexOf(u'M'), py = letters.indexOf(u'y');
        if (pd < 0 || pm < 0 || py < 0) { // a format without all three: day, month, year
            pd = 0;
            pm = 1;
            py = 2;
        }
        int day = 0, month = 0, year = QDate::currentDate().year();
        if (v.size() == 3) {
            // Rank of each part in the locale's order.
            auto rank = [&](qsizetype p) { return int(p > pd) + int(p > pm) + int(p > py); };
            day = v[rank(pd)];
            month = v[rank(pm)];
            year = expandYear(v[rank(py)], len[rank(py)]);
        } else {
            // Two parts: day and month of the current year, in the locale's order.
            day = pd < pm ? v[0] : v[1];
            month = pd < pm ? v[1] : v[0];
        }
        const QDate d(year, month, day);
        if (d.isValid())
            return d;
        throw notValid(text, "date");
    }
    // Formats with month names.
    for (const auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDate d = locale.toDate(t, f);
        if (d.isValid())
            return d;
    }
    throw notValid(text, "date");
}

QTime textToTime(const QString &text, const QLocale &locale)
{
    QString t = text.trimmed();
    int half = 0; // 1 morning, 2 afternoon
    const struct {
        QString marker;
        int half;
    } markers[] = {{locale.amText(), 1}, {locale.pmText(), 2}, {QStringLiteral("AM"), 1}, {QStringLiteral("PM"), 2}};
    for (const auto &m : markers) {
        if (m.marker.isEmpty() || half)
            continue;
        if (t.endsWith(m.marker, Qt::CaseInsensitive)) {
            t.chop(m.marker.size());
            half = m.half;
        } else if (t.startsWith(m.marker, Qt::CaseInsensitive)) {
            t.remove(0, m.marker.size());
            half = m.half;
        }
    }
    t = t.trimmed();
    // Hours, minutes, seconds, milliseconds; separators ':' or '.', a ',' before the fraction.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})(?:[:.](\\d{1,2})(?:[:.](\\d{1,2})(?:[.,](\\d{1,3}))?)?)?$"));
    const auto m = re.match(t);
    if (!m.hasMatch() || (!half && !m.hasCaptured(2)))
        throw notValid(text, "time");
    int h = m.captured(1).toInt();
    const int min = m.hasCaptured(2) ? m.captured(2).toInt() : 0;
    const int sec = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
    int ms = 0;
    if (m.hasCaptured(4)) {
        QString frac = m.captured(4);
        while (frac.size() < 3)
            frac.append(u'0');
        ms = frac.toInt();
    }
    if (half) {
        if (h > 12)
            throw notValid(text, "time");
        if (h == 12)
            h = 0;
        if (half == 2)
            h += 12;
    }
    const QTime time(h, min, sec, ms);
    if (!time.isValid())
        throw notValid(text, "time");
    return time;
}

QDateTime textToDateTime(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4}-\\d{1,2}-\\d{1,2})[T ](.+)$"));
    if (const auto m = iso.match(t); m.hasMatch()) {
        try {
            return wallClock(textToDate(m.captured(1), locale), textToTime(m.captured(2), locale));
        } catch (const Error &) {
            throw notValid(text, "date and time");
        }
    }
    // The date may hold blanks of its own ("2001. 12. 31."): try each split at a blank.
    const QStringList words = t.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype k = 1; k <= words.size(); ++k) {
        QDate date;
        try {
            date = textToDate(words.first(k).join(u' '), locale);
        } catch (const Error &) {
            continue;
        }
        if (k == words.size())
            return wallClock(date, QTime(0, 0));
        try {
            return wallClock(date, textToTime(words.sliced(k).join(u' '), locale));
        } catch (const Error &) {}
    }
    throw notValid(text, "date and time");
}

QString elapsedText(qint64 msecs, const QLocale &locale)
{
    // Drop the time zone (with brackets around it) and any fraction of a second.
    QString format;
    const QString src = locale.timeFormat(QLocale::LongFormat);
    bool quoted = false;
    for (qsizetype i = 0; i < src.size(); ++i) {
        const QChar c = src.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && (c == u't' || c == u'z'))
            continue;
        format.append(c);
    }
    format.replace(QStringLiteral("()"), QString());
    static const QRegularExpression fractionSep(QStringLiteral("(ss)[.,](?=\\s|$)"));
    format.replace(fractionSep, QStringLiteral("\\1"));
    format = format.simplified();
    const qint64 day = 24LL * 60 * 60 * 1000;
    const int wholeSeconds = int(((msecs % day + day) % day) / 1000);
    return locale.toString(QTime(0, 0).addSecs(wholeSeconds), format);
}

QString stoppedRunText(qint64 msecs)
{
    const qint64 seconds = std::max<qint64>(0, msecs) / 1000;
    return QStringLiteral("Run stopped after %1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString reconnectedText() { return QStringLiteral("reconnected: the previous session ended"); }

} // namespace talvane
