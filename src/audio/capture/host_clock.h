#pragma once

#include <ctime>

namespace kelvra {

// The host clock of capture: CLOCK_MONOTONIC in seconds. Presentation times of both capture
// sources are on it.
inline double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace kelvra
