/*
 * Parses ISO-style dates, times and timestamps, with an optional offset, BC or infinity, and maps
 * them to a number that sorts by time. The small parsers take the read position by reference and
 * move it only on success, so a failed attempt as a date can be retried as a time from the same
 * place. parseIsoDateTime accepts a text only if it is used up to its end. chronologicalKey then
 * turns the parsed value into microseconds.
 */
#include "results/DateTimeText.h"
#include <limits>

namespace talvane {

namespace {

constexpr qint64 MicrosPerSecond = 1000000;
constexpr qint64 MicrosPerDay = 86400 * MicrosPerSecond;
// The Julian day of 1970-01-01, which makes that day's key start at 0.
constexpr qint64 UnixEpochJulianDay = 2440588;

// Exactly count digits at p; -1 otherwise.
int fixedDigits(const char *p, const char *end, int count)
{
    // Digits after the counted ones are left for the caller to deal with: two digits of "2024"
    // give 20.
    if (end - p < count)
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

bool matches(const char *p, const char *end, const char *word)
{
    // The rest of the text must equal the word exactly; a mere prefix fails at the final test.
    for (; *word; ++word, ++p)
        if (p == end || *p != *word)
            return false;
    return p == end;
}

// yyyy-MM-dd with four to six year digits; p moves past it.
bool parseDate(const char *&p, const char *end, int &year, int &month, int &day)
{
    const char *q = p;
    year = 0;
    int yearDigits = 0;
    // A seventh digit ends the loop and then fails the test for '-', so longer years are refused
    // and the int cannot overflow.
    while (q < end && *q >= '0' && *q <= '9' && yearDigits < 6) {
        year = year * 10 + (*q++ - '0');
        ++yearDigits;
    }
    if (yearDigits < 4 || q == end || *q != '-')
        return false;
    month = fixedDigits(q + 1, end, 2);
    if (month < 0 || q + 3 >= end || q[3] != '-')
        return false;
    day = fixedDigits(q + 4, end, 2);
    if (day < 0)
        return false;
    p = q + 6;
    return true;
}

// HH:mm[:ss[.fraction]]; fractions past microseconds are dropped. p moves past it.
bool parseTime(const char *&p, const char *end, qint64 &micros)
{
    const int hours = fixedDigits(p, end, 2);
    if (hours < 0 || end - p < 5 || p[2] != ':')
        return false;
    const int minutes = fixedDigits(p + 3, end, 2);
    if (minutes < 0 || minutes > 59)
        return false;
    const char *q = p + 5;
    int seconds = 0;
    qint64 fraction = 0;
    if (q < end && *q == ':') {
        seconds = fixedDigits(q + 1, end, 2);
        // 60 is let through, so 23:59:60 counts as the end of the day.
        if (seconds < 0 || seconds > 60)
            return false;
        q += 3;
        if (q < end && *q == '.') {
            ++q;
            const char *first = q;
            // The first digit is worth 100000 microseconds, so ".5" gives 500000. From the seventh
            // digit on the scale is 0: ".1234567" gives 123456.
            qint64 scale = 100000;
            for (; q < end && *q >= '0' && *q <= '9'; ++q) {
                fraction += (*q - '0') * scale;
                scale /= 10;
            }
            if (q == first)
                return false;
        }
    }
    micros = ((qint64(hours) * 60 + minutes) * 60 + seconds) * MicrosPerSecond + fraction;
    // This is also the only upper limit on the hours: 24:00:00 equals a full day and passes,
    // 24:00:01 does not.
    if (micros > MicrosPerDay)
        return false;
    p = q;
    return true;
}

// Z, or ±hh[:mm[:ss]] (also ±hhmm); p moves past it.
bool parseOffset(const char *&p, const char *end, int &seconds)
{
    // Reads *p unchecked: the caller has made sure that p is before the end and at 'Z', '+' or
    // '-'.
    if (*p == 'Z') {
        seconds = 0;
        ++p;
        return true;
    }
    const int sign = *p == '-' ? -1 : 1;
    const char *q = p + 1;
    const int hours = fixedDigits(q, end, 2);
    if (hours < 0)
        return false;
    q += 2;
    int minutes = 0, secs = 0;
    if (q < end && *q == ':') {
        minutes = fixedDigits(q + 1, end, 2);
        if (minutes < 0)
            return false;
        q += 3;
        if (q < end && *q == ':') {
            secs = fixedDigits(q + 1, end, 2);
            if (secs < 0)
                return false;
            q += 3;
        }
    } else if (const int packed = fixedDigits(q, end, 2); packed >= 0) {
        // The form without a colon: "+0530" gives 30 minutes. For "+05" no digits follow, packed
        // is -1 and the minutes stay 0.
        minutes = packed;
        q += 2;
    }
    // The sign covers the whole sum, so "-03:30" gives -12600 and not -3 hours plus 30 minutes.
    seconds = sign * ((hours * 60 + minutes) * 60 + secs);
    p = q;
    return true;
}

} // namespace

std::optional<IsoDateTime> parseIsoDateTime(const char *text, qsizetype size)
{
    if (size <= 0)
        return std::nullopt;
    const char *p = text;
    const char *end = text + size;
    IsoDateTime value;
    if (matches(p, end, "infinity") || matches(p, end, "-infinity")) {
        value.infinity = *p == '-' ? -1 : 1;
        return value;
    }
    int year = 0, month = 0, day = 0;
    // Not a date, so the whole text must be a time; no offset is accepted after it.
    if (!parseDate(p, end, year, month, day)) {
        value.form = IsoDateTime::Form::Time;
        if (!parseTime(p, end, value.timeMicros) || p != end)
            return std::nullopt;
        return value;
    }
    // The digit after the separator tells a time from the " BC" of a plain date.
    if (p < end && (*p == ' ' || *p == 'T') && end - p > 3 && p[1] >= '0' && p[1] <= '9') {
        ++p;
        value.form = IsoDateTime::Form::DateTime;
        if (!parseTime(p, end, value.timeMicros))
            return std::nullopt;
        if (p < end && (*p == 'Z' || *p == '+' || *p == '-')) {
            if (!parseOffset(p, end, value.offsetSeconds))
                return std::nullopt;
            value.hasOffset = true;
        }
    }
    bool bc = false;
    // BC stands at the very end, behind any time and offset, so it is looked for last.
    if (matches(p, end, " BC")) {
        bc = true;
        p = end;
    }
    if (p != end || year == 0)
        return std::nullopt;
    // QDate has no year 0 and counts 1 BC as -1, so the year only changes its sign.
    value.date = QDate(bc ? -year : year, month, day);
    if (!value.date.isValid())
        return std::nullopt;
    return value;
}

qint64 chronologicalKey(const IsoDateTime &value)
{
    // The ends of the range put -infinity first and infinity last when sorted.
    if (value.infinity)
        return value.infinity > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // Counted from midnight, so keys of bare times compare only with one another.
    if (value.form == IsoDateTime::Form::Time)
        return value.timeMicros;
    // Subtracting the offset brings values to UTC: 1970-01-02 01:00:00+01 gives one day plus one
    // hour minus one hour, 86400000000, the same as 1970-01-02 00:00:00Z.
    return (value.date.toJulianDay() - UnixEpochJulianDay) * MicrosPerDay + value.timeMicros
           - qint64(value.offsetSeconds) * MicrosPerSecond;
}

} // namespace talvane
