#pragma once

#include <QDateTime>
#include <QString>

namespace kelvra::RelativeDate {

// A date as a named relative phrase with wide units, as a person would say it: "now",
// "5 minutes ago", "3 hours ago", "yesterday", "4 days ago", "last week", "2 months ago",
// "last year"; and "in 10 minutes", "tomorrow" for dates ahead of `now`.
QString phrase(const QDateTime& date, const QDateTime& now);

} // namespace kelvra::RelativeDate
