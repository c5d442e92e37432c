#pragma once

#include <cstdint>
#include <optional>

namespace kelvra {

// Gives the chunks of one capture stream smooth presentation times on the host clock. Each chunk
// comes with an estimate of when its first sample was captured, which jitters with scheduling; the
// stream itself is continuous, so a chunk starts where the previous one ended, nudged by at most
// kMaxCorrection towards the estimate (so the capture clock's drift against the host clock is
// followed without audible steps). An estimate well ahead of the expected time means audio was
// lost (a stall, a hole): the count starts afresh from the estimate. An estimate behind it means
// buffered audio arrived in a burst, which is normal and kept contiguous, unless it is absurdly far
// behind.
class CaptureTimestamper {
public:
    static constexpr double kGapThreshold = 0.1;   // seconds ahead
    static constexpr double kBurstLimit = 1.0;     // seconds behind
    static constexpr double kCorrectionWeight = 0.02;
    static constexpr double kMaxCorrection = 0.0005; // seconds per chunk

    // `estimatedStart`: host-clock seconds of the chunk's first sample as measured now.
    double presentationTime(double estimatedStart, std::int64_t frames, int sampleRate);

    // The next chunk does not continue the previous one (the stream had a hole).
    void reset() { m_next.reset(); }

private:
    std::optional<double> m_next;
    int m_sampleRate = 0;
};

} // namespace kelvra
