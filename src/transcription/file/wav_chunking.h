#pragma once

#include <cstdint>
#include <span>

namespace kelvra {

// Where a recording file is cut for whole-file transcription. Positions are sample indices.
struct WAVChunking {
    int sampleRate = 16000;
    std::int64_t chunkSamples = 0;   // standard chunk length
    std::int64_t overlapSamples = 0; // how far consecutive standard chunks overlap
    bool bilingualMode = false;      // cut at pauses, no overlap (see bilingualChunkEnd)

    static WAVChunking make(int sampleRate, double chunkDuration, double overlapDuration, bool bilingualMode);

    std::int64_t stride() const;

    // Standard mode: [start, min(total, start + chunkSamples)).
    std::int64_t standardChunkEnd(std::int64_t start, std::int64_t total) const;
    // Bilingual mode: how many samples to read from `start` to decide where the chunk ends.
    std::int64_t bilingualLookahead(std::int64_t start, std::int64_t total) const;
    // Bilingual mode: the end of the chunk that starts at `start`, given the samples of
    // [start, start + bilingualLookahead). The chunk runs for at least 2 s and at most 12 s and
    // ends after the first 0.3 s stretch (looked at every 0.15 s) that is quiet relative to the
    // whole lookahead.
    std::int64_t bilingualChunkEnd(std::int64_t start, std::span<const float> lookahead) const;
};

} // namespace kelvra
