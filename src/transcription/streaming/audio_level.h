#pragma once

#include <span>

namespace kelvra {

// Below this root-mean-square level a stretch of audio counts as silence and is never sent to a
// speech engine.
inline constexpr double speechGateLevel = 0.0015;

// sqrt(Σ s² / n), summed in double precision; 0 for no samples.
double rootMeanSquare(std::span<const float> samples);

} // namespace kelvra
