/*
 * Chooses a chunk's host-clock start from three cases: no usable stamp, a stamp near the arrival
 * time, or a stamp from another clock shifted by a fixed offset.
 */
#include "audio/capture_clock_mapper.h"

#include <cmath>

namespace kelvra {

double CaptureClockMapper::startTime(double presentationTime, double arrivalTime, double duration)
{
    if (!std::isfinite(presentationTime)) {
        return arrivalTime - duration;
    }
    if (std::abs(presentationTime - arrivalTime) < sameClockTolerance) {
        return presentationTime;
    }
    if (!m_presentationOffset) {
        // A stamp of 100 arriving at 5000 with duration 0.02 fixes 4899.98, so a later stamp of
        // 100.5 maps to 5000.48 whatever its arrival jitter.
        m_presentationOffset = (arrivalTime - duration) - presentationTime;
    }
    return presentationTime + *m_presentationOffset;
}

} // namespace kelvra
