/*
 * Builds short English status texts for statements and exports from the arguments alone, keeping
 * no state. Counts go through one helper that picks the noun, and the time a statement took
 * through another that yields nothing when it is unknown, so callers append it without a test.
 */
#include "results/StatementOutcome.h"

namespace talvane {

namespace {

QString rows(qint64 count, const QLocale &locale)
{
    return locale.toString(count) + (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

QString seconds(std::optional<qint64> ms, const QLocale &locale)
{
    if (!ms)
        return {};
    // Seconds carry no group separator: 1234567 ms reads 1234.567 in an English locale.
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return QStringLiteral(" in %1 s").arg(plain.toString(double(*ms) / 1000.0, 'f', 3));
}

} // namespace

QString outcomeText(const StatementOutcome &outcome, const QLocale &locale)
{
    // If several flags are set the order decides: an error outranks a stop, and a stop outranks an
    // open result. These three texts give no time.
    if (outcome.hasColumns) {
        if (outcome.failedMidStream)
            return rows(outcome.rowsFetched, locale) + QStringLiteral(" fetched, then stopped by an error");
        if (outcome.stopped)
            return rows(outcome.rowsFetched, locale) + QStringLiteral(" fetched, then stopped");
        if (outcome.heldOpen)
            return rows(outcome.rowsFetched, locale) + QStringLiteral(" read; the database keeps this result open");
        return rows(outcome.rowsFetched, locale)
               + (outcome.allFetched ? QStringLiteral(" (all fetched)") : QStringLiteral(" fetched"))
               + seconds(outcome.elapsedMs, locale);
    }
    // A count of 0 still reads "0 rows affected"; only a missing count falls through to "Done".
    if (outcome.rowsAffected)
        return rows(*outcome.rowsAffected, locale) + QStringLiteral(" affected") + seconds(outcome.elapsedMs, locale);
    return QStringLiteral("Done") + seconds(outcome.elapsedMs, locale);
}

QString runningText(qint64 elapsedMs)
{
    // Part seconds are dropped: 3725999 ms becomes 3725 s, shown as 1:02:05. Hours do not wrap at
    // 24.
    const qint64 seconds = elapsedMs / 1000;
    return QStringLiteral("Running %1:%2:%3 \u2013")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString exportProgressText(qint64 written, const QLocale &locale)
{
    return QStringLiteral("Exporting: ") + rows(written, locale) + QStringLiteral(" written");
}

QString exportedText(qint64 written, const QString &path, const QLocale &locale)
{
    return QStringLiteral("Exported ") + rows(written, locale) + QStringLiteral(" to ") + path;
}

QString filteredCountText(qint64 shown, qint64 total, const QLocale &locale)
{
    return locale.toString(shown) + QStringLiteral(" of ") + rows(total, locale);
}

} // namespace talvane
