/*
 * Places each chunk at the end of the previous one and uses the estimates only to decide when that
 * count must move.
 */
#include "audio/capture/capture_timestamper.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

double CaptureTimestamper::presentationTime(double estimatedStart, std::int64_t frames, int sampleRate)
{
    const double duration = sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
    double start = estimatedStart;
    if (!m_next || sampleRate != m_sampleRate) {
        restartWindow();
    } else {
        start = *m_next;
        if (std::isfinite(estimatedStart)) {
            const double offset = estimatedStart - start;
            if (offset > kLossThreshold) {
                start = estimatedStart;
                restartWindow();
            } else {
                // The minimum decides, as one late chunk must not shift the stream: offsets of
                // 0.05, 0.04 and 0.06 over a window move the start by 0.04, while a minimum of
                // 0.02 changes nothing.
                m_windowMinimum = std::min(m_windowMinimum, offset);
                m_windowSpan += duration;
                if (m_windowSpan >= kWindow) {
                    if (std::abs(m_windowMinimum) > kMaxOffset) {
                        start += m_windowMinimum;
                    }
                    restartWindow();
                }
            }
        }
    }
    m_sampleRate = sampleRate;
    // Without a finite start and a positive rate there is no end to count from, so the next chunk
    // takes its own estimate.
    if (std::isfinite(start) && sampleRate > 0) {
        m_next = start + duration;
    } else {
        m_next.reset();
    }
    return start;
}

} // namespace kelvra
