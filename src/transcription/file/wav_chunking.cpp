/*
 * Converts durations to sample counts and works out where a chunk of a recording ends. A standard
 * end follows from the sizes alone; a bilingual end needs audio, so the caller asks for the
 * lookahead length, reads that many samples, then passes them in. No state carries over between
 * chunks.
 */
#include "transcription/file/wav_chunking.h"

#include "transcription/streaming/audio_level.h"

#include <algorithm>

namespace kelvra {
namespace {

constexpr int longestBilingualChunkSeconds = 12;
constexpr int shortestBilingualChunkSeconds = 2;
constexpr double pauseWindowSeconds = 0.3;
constexpr double pauseLevelRatio = 0.08;

// Whole samples in `seconds`, truncated as the chunk arithmetic has always done.
std::int64_t samplesIn(double seconds, int sampleRate)
{
    return static_cast<std::int64_t>(seconds * sampleRate);
}

} // namespace

WAVChunking WAVChunking::make(int sampleRate, double chunkDuration, double overlapDuration, bool bilingualMode)
{
    return {sampleRate, samplesIn(chunkDuration, sampleRate), samplesIn(overlapDuration, sampleRate), bilingualMode};
}

std::int64_t WAVChunking::stride() const
{
    // At least 1, so a caller stepping by it advances even if the overlap is as long as the chunk.
    // 30 s with 5 s at 16 kHz gives 400000 samples, or 25 s.
    return std::max<std::int64_t>(chunkSamples - overlapSamples, 1);
}

std::int64_t WAVChunking::standardChunkEnd(std::int64_t start, std::int64_t total) const
{
    return std::min(total, start + std::max<std::int64_t>(chunkSamples, 0));
}

std::int64_t WAVChunking::bilingualLookahead(std::int64_t start, std::int64_t total) const
{
    return std::min(total, start + std::int64_t{longestBilingualChunkSeconds} * sampleRate) - start;
}

std::int64_t WAVChunking::bilingualChunkEnd(std::int64_t start, std::span<const float> lookahead) const
{
    const auto limit = static_cast<std::int64_t>(lookahead.size()); // relative to start
    const std::int64_t earliest = std::min(std::int64_t{shortestBilingualChunkSeconds} * sampleRate, limit);
    const std::int64_t rawWindow = samplesIn(pauseWindowSeconds, sampleRate);
    const std::int64_t window = std::max<std::int64_t>(rawWindow, 1);
    const std::int64_t hop = rawWindow > 1 ? window / 2 : 1;
    // Too little audio for one window after the shortest chunk, so all of it is taken; the last
    // chunk of a file can therefore be under 2 s.
    if (limit < earliest + window) {
        return start + limit;
    }
    const double level = rootMeanSquare(lookahead);
    if (level < speechGateLevel) {
        return start + limit;
    }
    // A lookahead level of 0.1 gives 0.008; at 0.01 the ratio gives only 0.0008, so the gate level
    // of 0.0015 applies.
    const double threshold = std::max(pauseLevelRatio * level, speechGateLevel);
    for (std::int64_t from = earliest; from + window <= limit; from += hop) {
        if (rootMeanSquare(lookahead.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(window))) < threshold) {
            // The quiet window stays in this chunk. At 16 kHz the first one covers samples 32000
            // to 36800, so the earliest cut is at 2.3 s.
            return start + from + window;
        }
    }
    return start + limit;
}

} // namespace kelvra
