/*
 * Reads CLOCK_MONOTONIC as fractional seconds; setting the wall clock does not make it jump.
 */
#include "audio/host_clock.h"

#include <ctime>

namespace kelvra {

double monotonicHostSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace kelvra
