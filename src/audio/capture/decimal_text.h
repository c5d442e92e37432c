#pragma once

#include <QString>

namespace kelvra {

// The shortest decimal that reads back as the same value, with at least one decimal ("48000.0",
// "0.0", "0.25", "1e-05"): the form the log uses for measured values.
QString shortestDecimal(double value);
QString shortestDecimal(float value);

} // namespace kelvra
