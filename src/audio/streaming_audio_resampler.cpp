/*
 * Feeds one channel's chunks through a SpeexDSP converter that process() creates on the first
 * chunk and replaces through configure() when the input rate changes. A replacement starts with no
 * filter history, so samples still inside the old converter are dropped. Output goes into one
 * reused buffer, and the returned span points into it.
 */
#include "audio/streaming_audio_resampler.h"

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvra {

StreamingAudioResampler::StreamingAudioResampler(int outputRate, int quality) : m_outputRate(outputRate), m_quality(quality) {}

StreamingAudioResampler::~StreamingAudioResampler()
{
    if (m_state != nullptr) {
        speex_resampler_destroy(m_state);
    }
}

bool StreamingAudioResampler::configure(int inputRate)
{
    if (m_state != nullptr) {
        speex_resampler_destroy(m_state);
        m_state = nullptr;
    }
    // Cleared first, so a failed configure() leaves no rate and the next chunk tries again.
    m_inputRate.reset();
    if (inputRate <= 0 || m_outputRate <= 0) {
        return false;
    }
    int error = 0;
    SpeexResamplerState* state =
        speex_resampler_init(1, static_cast<spx_uint32_t>(inputRate), static_cast<spx_uint32_t>(m_outputRate), m_quality, &error);
    if (state == nullptr || error != RESAMPLER_ERR_SUCCESS) {
        if (state != nullptr) {
            speex_resampler_destroy(state);
        }
        return false;
    }
    m_state = state;
    m_inputRate = inputRate;
    speex_resampler_skip_zeros(m_state);
    return true;
}

std::span<const float> StreamingAudioResampler::process(std::span<const float> samples, int inputRate)
{
    if (samples.empty()) {
        return {};
    }
    if (samples.size() > std::numeric_limits<spx_uint32_t>::max() / 2) {
        return {};
    }
    if (m_state == nullptr || m_inputRate != inputRate) {
        if (!configure(inputRate)) {
            return {};
        }
    }

    const auto n = static_cast<std::uint64_t>(samples.size());
    const auto rate = static_cast<std::uint64_t>(inputRate);
    const auto outputRate = static_cast<std::uint64_t>(m_outputRate);
    // Rounded up, with 256 samples of slack: 960 samples at 48 kHz to 16 kHz give 320 + 256 = 576.
    const std::uint64_t capacity = std::max<std::uint64_t>((n * outputRate + rate - 1) / rate + 256, 256);
    if (capacity > std::numeric_limits<spx_uint32_t>::max()) {
        return {};
    }
    // Grows only, so steady chunk sizes stop allocating.
    if (m_output.size() < capacity) {
        m_output.resize(capacity);
    }

    auto inputLength = static_cast<spx_uint32_t>(n);
    auto outputLength = static_cast<spx_uint32_t>(capacity);
    const int result = speex_resampler_process_float(m_state, 0, samples.data(), &inputLength, m_output.data(), &outputLength);
    // Input left unread would be missing from the stream, so a partial conversion counts as a
    // failure.
    if (result != RESAMPLER_ERR_SUCCESS || inputLength != n) {
        return {};
    }
    return std::span<const float>(m_output.data(), outputLength);
}

} // namespace kelvra
