#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace talvane {

// Cell text conversions under the locale. Each throws Error when the text does not convert.
int textToInt32(const QString &text);
double textToDouble(const QString &text, const QLocale &locale);
QDate textToDate(const QString &text, const QLocale &locale); // short date order, or ISO
QTime textToTime(const QString &text, const QLocale &locale);
// Date, then an optional time: a wall-clock value, held in UTC so that no local gap can void it.
QDateTime textToDateTime(const QString &text, const QLocale &locale);

// The elapsed time as a time of day in the locale's long time format, without time zone and
// without the fraction of a second.
QString elapsedText(qint64 msecs, const QLocale &locale);

// "Run stopped after h:mm:ss": whole seconds, hours not padded.
QString stoppedRunText(qint64 msecs);

// Under the grid after a run that had to open its session again.
QString reconnectedText();

} // namespace talvane
