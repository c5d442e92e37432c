#pragma once

#include <optional>

namespace kelvra {

// Puts a capture service's presentation times on the host clock. Times within 5 s of the arrival
// time are taken to be on the host clock already; a stream on another clock gets an offset fixed
// by its first such chunk (arrival minus duration minus presentation) and kept for the recording.
class CaptureClockMapper {
public:
    static constexpr double sameClockTolerance = 5.0;

    // Host-clock start of a chunk of `duration` seconds presented at `presentationTime` (seconds,
    // possibly non-finite when the service gave none) that arrived at `arrivalTime`.
    double startTime(double presentationTime, double arrivalTime, double duration);

    std::optional<double> presentationOffset() const { return m_presentationOffset; }

private:
    std::optional<double> m_presentationOffset;
};

} // namespace kelvra
