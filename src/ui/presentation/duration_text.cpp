/*
 * Formats a length in seconds for display.
 */
#include "ui/presentation/duration_text.h"

#include <cmath>

namespace kelvra::DurationText {

QString string(double seconds)
{
    // Infinity and NaN also count as 0, since converting them to an integer is undefined.
    const auto whole = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(std::trunc(seconds)) : 0LL;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace kelvra::DurationText
