#pragma once
#include <QDate>
#include <QtGlobal>
#include <optional>

namespace talvane {

// A date, time or timestamp in the ISO text both engines write:
//   date       yyyy-MM-dd[ BC]   (PostgreSQL writes years past 9999 with more digits)
//   time       HH:mm[:ss[.fraction]]
//   timestamp  date[ T]time[Z|±hh[:mm[:ss]]][ BC]
//   infinity, -infinity   (PostgreSQL's dates and timestamps)
struct IsoDateTime {
    enum class Form { Date, Time, DateTime };
    Form form = Form::Date;
    QDate date;            // proleptic Gregorian; QDate counts 1 BC as year -1
    qint64 timeMicros = 0; // since midnight; 24:00:00 is a valid PostgreSQL time
    bool hasOffset = false;
    int offsetSeconds = 0; // east of UTC
    int infinity = 0;      // +1 for infinity, -1 for -infinity
};

// Empty when the text is none of the forms above; nothing is guessed.
std::optional<IsoDateTime> parseIsoDateTime(const char *text, qsizetype size);

// One scale for ordering values of one column: microseconds since 1970-01-01 (UTC for values
// with an offset, so that one instant written in two zones sorts as one), microseconds since
// midnight for times, the ends of the scale for the infinities.
qint64 chronologicalKey(const IsoDateTime &value);

} // namespace talvane
