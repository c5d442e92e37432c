#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace kelvra {

// Gives the chunks of one capture stream presentation times on the host clock.
//
// A capture stream is continuous, so each chunk starts exactly where the previous one ended; the
// pipeline then lays the stream down without a seam. Each chunk also comes with an estimate of when
// its first sample was captured (the newest buffered sample taken as captured just now), which is
// late by whatever delayed its delivery, so it is an upper bound that jitters by milliseconds. The
// count follows the estimates only in steps, and only when the smallest difference between them and
// the count over a window (the delivery delay with the jitter filtered out) exceeds kMaxOffset in
// either direction: the drift of the capture device's clock against the host clock, or the first
// chunk's own delay, is then corrected at once, rarely and audibly only as one short gap or overlap.
// An estimate far ahead of the count means audio was lost: the count jumps to it at once.
class CaptureTimestamper {
public:
    static constexpr double kWindow = 2.0;       // seconds of audio per decision
    static constexpr double kMaxOffset = 0.03;   // seconds
    static constexpr double kLossThreshold = 0.25; // seconds ahead

    // `estimatedStart`: host-clock seconds of the chunk's first sample as estimated now (may be
    // non-finite when unknown).
    double presentationTime(double estimatedStart, std::int64_t frames, int sampleRate);

    // The next chunk does not continue the previous one (the stream had a hole).
    void reset() { m_next.reset(); }

private:
    void restartWindow()
    {
        m_windowMinimum = std::numeric_limits<double>::infinity();
        m_windowSpan = 0;
    }

    std::optional<double> m_next;
    int m_sampleRate = 0;
    double m_windowMinimum = std::numeric_limits<double>::infinity();
    double m_windowSpan = 0;
};

} // namespace kelvra
