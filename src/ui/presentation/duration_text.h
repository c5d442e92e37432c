#pragma once

#include <QString>

namespace kelvra::DurationText {

// Whole seconds (truncated toward zero; negative taken as 0) as minutes, a colon and two-digit
// seconds: 75 -> "1:15", 3600 -> "60:00" (minutes are not wrapped at 60).
QString string(double seconds);

} // namespace kelvra::DurationText
