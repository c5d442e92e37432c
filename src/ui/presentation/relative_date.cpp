/*
 * Words the distance between two times. phrase() goes through rising limits and returns at the
 * first that fits, so the order of the tests matters; counted() adds the number, the plural and
 * the direction.
 */
#include "ui/presentation/relative_date.h"

#include <cmath>

namespace kelvra::RelativeDate {
namespace {

QString counted(qint64 n, const char* unit, bool past)
{
    const QString amount = QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit), n == 1 ? QString() : QStringLiteral("s"));
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace

QString phrase(const QDateTime& date, const QDateTime& now)
{
    // Positive when the date lies before now; an equal time counts as past.
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = std::abs(seconds);
    if (span < 1) return QStringLiteral("now");
    if (span < 60) return counted(span, "second", past);
    if (span < 3600) return counted(span / 60, "minute", past);
    // Under 24 hours the elapsed time decides, even across midnight: 23:00 seen at 01:00 is "2
    // hours ago". Division drops the remainder, so 119 seconds is "1 minute ago".
    if (span < 86400) return counted(span / 3600, "hour", past);
    // Days and beyond count calendar days, so "yesterday" is any time on the previous day.
    const qint64 days = std::abs(date.date().daysTo(now.date()));
    if (days <= 1) return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
    if (days < 7) return counted(days, "day", past);
    if (days < 14) return past ? QStringLiteral("last week") : QStringLiteral("next week");
    if (days < 31) return counted(days / 7, "week", past);
    // A month is 30 days here: 59 days is "last month", 60 is "2 months ago".
    const qint64 months = days / 30;
    if (months < 2) return past ? QStringLiteral("last month") : QStringLiteral("next month");
    if (months < 12) return counted(months, "month", past);
    const qint64 years = days / 365;
    // Days 360 to 364 make 12 months but 0 years, and the test below 2 words them as "last year"
    // too.
    if (years < 2) return past ? QStringLiteral("last year") : QStringLiteral("next year");
    return counted(years, "year", past);
}

} // namespace kelvra::RelativeDate
