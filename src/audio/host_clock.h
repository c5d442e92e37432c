#pragma once

#include <functional>

namespace kelvra {

// The host clock the audio code times chunks with: seconds on a monotonic clock. Must be callable
// from any thread. Tests substitute their own.
using HostClock = std::function<double()>;

// CLOCK_MONOTONIC in seconds.
double monotonicHostSeconds();

} // namespace kelvra
