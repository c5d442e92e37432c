#include "audio/capture/capture_timestamper.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

double CaptureTimestamper::presentationTime(double estimatedStart, std::int64_t frames, int sampleRate)
{
    double start = estimatedStart;
    if (m_next && sampleRate == m_sampleRate && std::isfinite(estimatedStart)) {
        const double error = estimatedStart - *m_next;
        start = (error > kGapThreshold || error < -kBurstLimit)
            ? estimatedStart
            : *m_next + std::clamp(error * kCorrectionWeight, -kMaxCorrection, kMaxCorrection);
    } else if (m_next && !std::isfinite(estimatedStart) && sampleRate == m_sampleRate) {
        start = *m_next;
    }
    m_sampleRate = sampleRate;
    if (std::isfinite(start) && sampleRate > 0) {
        m_next = start + static_cast<double>(frames) / sampleRate;
    } else {
        m_next.reset();
    }
    return start;
}

} // namespace kelvra
