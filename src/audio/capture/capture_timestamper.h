#pragma once

#include <cstdint>
#include <optional>

namespace kelvra {

// Gives the chunks of one capture stream smooth presentation times on the host clock. Each chunk
// comes with an estimate of when its first sample was captured, which jitters with scheduling; the
// stream itself is continuous, so a chunk starts where the previous one ended, nudged slowly towards
// the estimates (so the capture clock's drift against the host clock is followed). An estimate far
// from the expected time (a gap in the stream, a stall) starts the count afresh from the estimate.
class CaptureTimestamper {
public:
    static constexpr double kResyncThreshold = 0.1; // seconds
    static constexpr double kCorrectionWeight = 0.05;

    // `estimatedStart`: host-clock seconds of the chunk's first sample as measured now.
    double presentationTime(double estimatedStart, std::int64_t frames, int sampleRate);

    // The next chunk does not continue the previous one (the stream had a hole).
    void reset() { m_next.reset(); }

private:
    std::optional<double> m_next;
    int m_sampleRate = 0;
};

} // namespace kelvra
