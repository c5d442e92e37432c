#pragma once

#include <cstdint>
#include <optional>

// The session timeline: one signed 64-bit sample index at 16 kHz shared by both channels of a
// recording, index 0 being the moment the pipeline was created.
namespace kelvra::SessionTimeline {

inline constexpr int sampleRate = 16000;

// round-half-away-from-zero(max(seconds, 0) × 16000). Absent when the result is not a number or
// lies beyond what a recording can reach (2^53 samples, some 17,000 years).
std::optional<std::int64_t> index(double secondsSinceEpoch);

} // namespace kelvra::SessionTimeline
