#include "audio/timeline_aligner.h"

namespace kelvra {

std::optional<TimelinePlacement> TimelineAligner::align(std::span<const float> samples, std::int64_t index)
{
    if (samples.empty()) {
        return std::nullopt;
    }
    const std::int64_t delta = index - m_nextIndex;
    TimelinePlacement placement{m_nextIndex, 0, samples};
    if (delta > jitterTolerance) {
        placement.leadingSilence = delta;
    } else if (delta < -jitterTolerance) {
        const std::int64_t overlap = -delta;
        if (overlap >= static_cast<std::int64_t>(samples.size())) {
            return std::nullopt;
        }
        placement.samples = samples.subspan(static_cast<std::size_t>(overlap));
    }
    m_nextIndex = placement.endIndex();
    return placement;
}

} // namespace kelvra
