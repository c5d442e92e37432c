#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvra {

// A chunk as it goes on the timeline: `leadingSilence` zero samples, then `samples`, starting at
// `startIndex`.
struct TimelinePlacement {
    std::int64_t startIndex = 0;
    std::int64_t leadingSilence = 0;
    std::span<const float> samples;

    std::int64_t count() const { return leadingSilence + static_cast<std::int64_t>(samples.size()); }
    std::int64_t endIndex() const { return startIndex + count(); }
};

// What of `placement` lies before `endIndex`: the placement itself when it ends by then, its head
// when it crosses it, nothing when it starts at or after it.
std::optional<TimelinePlacement> placementBefore(const TimelinePlacement& placement, std::int64_t endIndex);

// Keeps one channel gapless and overlap-free on the session timeline. Each chunk is placed at the
// stream's next index: a chunk that belongs up to 32 samples (2 ms) away is taken as jitter and
// appended as it is; one that belongs 33 or more samples later is preceded by silence filling the
// gap; one that belongs 33 or more samples earlier loses its overlapping head, or is dropped when
// it lies wholly before the next index.
class TimelineAligner {
public:
    static constexpr std::int64_t jitterTolerance = 32;

    // The placement of a chunk whose first sample belongs at `index`; absent when nothing of it
    // goes on the timeline. Advances the next index past the placement.
    std::optional<TimelinePlacement> align(std::span<const float> samples, std::int64_t index);

    std::int64_t nextIndex() const { return m_nextIndex; }

private:
    std::int64_t m_nextIndex = 0;
};

} // namespace kelvra
