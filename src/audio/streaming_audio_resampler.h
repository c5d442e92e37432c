#pragma once

#include <optional>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace kelvra {

// Converts one channel's chunks, at whatever rate each arrives, to one output rate with one SpeexDSP
// resampler that keeps its state between chunks: the pipeline's, 16 kHz at quality 5, unless given
// (quality 0-10). The converter's start-up delay is skipped rather than emitted as leading zeros.
// A change of input rate restarts the converter.
class StreamingAudioResampler {
public:
    static constexpr int pipelineRate = 16000;
    static constexpr int pipelineQuality = 5;

    explicit StreamingAudioResampler(int outputRate = pipelineRate, int quality = pipelineQuality);
    ~StreamingAudioResampler();
    StreamingAudioResampler(const StreamingAudioResampler&) = delete;
    StreamingAudioResampler& operator=(const StreamingAudioResampler&) = delete;

    // The chunk at the output rate. Empty for an empty chunk, a rate the converter cannot take, or a
    // converter error (the chunk is then lost). The view stays valid until the next call.
    std::span<const float> process(std::span<const float> samples, int inputRate);

    std::optional<int> inputRate() const { return m_inputRate; }
    int outputRate() const { return m_outputRate; }

private:
    bool configure(int inputRate);

    int m_outputRate;
    int m_quality;
    std::optional<int> m_inputRate;
    SpeexResamplerState_* m_state = nullptr;
    std::vector<float> m_output;
};

} // namespace kelvra
