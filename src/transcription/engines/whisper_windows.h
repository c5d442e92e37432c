#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kelvra {

// Whisper hears at most 30 s at once, so longer audio is decoded in consecutive windows of at most
// 29 s. A window that does not reach the end of the audio ends in the middle of the quietest
// 0.1 s of its last 5 s, so the boundary falls in a pause rather than through a word (a word cut
// in two is lost on both sides, and a sentence cut in two becomes two segments).
struct SampleRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

inline constexpr int whisperSampleRate = 16000;

// Windows covering `samples` end to end, in order; one empty window for no samples.
std::vector<SampleRange> whisperWindows(std::span<const float> samples, int sampleRate = whisperSampleRate);

// Seconds from the first sample to the end of the last 20 ms frame at or after `fromSeconds`
// whose level reaches the speech gate; nullopt when no such frame is loud.
std::optional<double> endOfSound(std::span<const float> samples, double fromSeconds, int sampleRate = whisperSampleRate);

} // namespace kelvra
