#pragma once

#include <optional>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace kelvra {

// Converts one channel's chunks, at whatever rate each arrives, to 16 kHz with one SpeexDSP
// resampler (quality 5) that keeps its state between chunks. The converter's start-up delay is
// skipped rather than emitted as leading zeros. A change of input rate restarts the converter.
class StreamingAudioResampler {
public:
    static constexpr int outputRate = 16000;
    static constexpr int quality = 5;

    StreamingAudioResampler() = default;
    ~StreamingAudioResampler();
    StreamingAudioResampler(const StreamingAudioResampler&) = delete;
    StreamingAudioResampler& operator=(const StreamingAudioResampler&) = delete;

    // The chunk at 16 kHz. Empty for an empty chunk, a rate the converter cannot take, or a
    // converter error (the chunk is then lost). The view stays valid until the next call.
    std::span<const float> process(std::span<const float> samples, int inputRate);

    std::optional<int> inputRate() const { return m_inputRate; }

private:
    bool configure(int inputRate);

    std::optional<int> m_inputRate;
    SpeexResamplerState_* m_state = nullptr;
    std::vector<float> m_output;
};

} // namespace kelvra
