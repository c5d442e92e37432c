#pragma once

#include <cstddef>
#include <span>

namespace kelvra {

// Removes the echo of a reference (what the speakers played) from a microphone frame, 10 ms at
// a time. AcousticEchoCanceller is the real one; the pipeline takes any, so tests can substitute
// a canceller whose output they control.
class EchoCancelling {
public:
    static constexpr std::size_t frameSize = 160; // 10 ms at 16 kHz

    virtual ~EchoCancelling() = default;

    // `microphone`, `reference` and `cleaned` hold exactly frameSize samples each.
    virtual void process(std::span<const float> microphone, std::span<const float> reference, std::span<float> cleaned) = 0;
    // Whether the last processed frame was attenuated as residual echo.
    virtual bool isSuppressingResidualEcho() const = 0;
    // Back to the state of a new canceller (adaptive filter and residual suppressor).
    virtual void reset() = 0;
};

} // namespace kelvra
