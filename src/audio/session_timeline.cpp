/*
 * Converts seconds to a sample index at 16 kHz, so 0.5 gives 8000.
 */
#include "audio/session_timeline.h"

#include <cmath>

namespace kelvra::SessionTimeline {

std::optional<std::int64_t> index(double secondsSinceEpoch)
{
    // With NaN as its first argument, std::max returns NaN.
    const double samples = std::round(std::max(secondsSinceEpoch, 0.0) * sampleRate);
    if (!(samples <= 9007199254740992.0)) { // also rejects NaN
        return std::nullopt;
    }
    return static_cast<std::int64_t>(samples);
}

} // namespace kelvra::SessionTimeline
