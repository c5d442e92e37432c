#pragma once

#include <vector>

namespace kelvra {

// Receives the chunks of a capture source, on the source's own thread.
class AudioCaptureDelegate {
public:
    virtual ~AudioCaptureDelegate() = default;
    // `samples`: mono, never empty; `sampleRate` in Hz; `presentationTime`: host-clock seconds
    // (CLOCK_MONOTONIC) of the first sample.
    virtual void didCapture(std::vector<float> samples, int sampleRate, double presentationTime) = 0;
};

} // namespace kelvra
