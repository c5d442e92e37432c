/*
 * Lays chunks end to end by comparing each one's index with a running next index, and cuts
 * placements at a boundary; results view the caller's samples without copying them.
 */
#include "audio/timeline_aligner.h"

#include <algorithm>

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
    // Tolerated jitter stays measurable: 160 samples for index 1020 placed at 1000 advance this to
    // 1160, so a chunk for 1180 is still 20 off.
    m_nextIndex = placement.endIndex();
    return placement;
}

std::optional<TimelinePlacement> placementBefore(const TimelinePlacement& placement, std::int64_t endIndex)
{
    if (placement.startIndex >= endIndex) {
        return std::nullopt;
    }
    if (placement.endIndex() <= endIndex) {
        return placement;
    }
    TimelinePlacement head = placement;
    const std::int64_t room = endIndex - placement.startIndex;
    // Silence uses up the room first: with 50 silent and 200 real samples, a room of 80 keeps 50
    // and 30.
    head.leadingSilence = std::min(placement.leadingSilence, room);
    head.samples = placement.samples.first(static_cast<std::size_t>(room - head.leadingSilence));
    return head;
}

} // namespace kelvra
