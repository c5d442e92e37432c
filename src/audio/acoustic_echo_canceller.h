#pragma once

#include "audio/double_talk_detector.h"
#include "audio/echo_cancelling.h"
#include "audio/residual_echo_suppressor.h"

#include <array>
#include <cstdint>

struct SpeexEchoState_;

namespace kelvra {

// SpeexDSP's adaptive echo canceller at 16 kHz in 10 ms frames, followed by the residual echo
// suppressor, which a double-talk detector holds released while the local voice talks over the
// far end. Not thread-safe: one thread (the pipeline's queue) processes and resets it.
class AcousticEchoCanceller final : public EchoCancelling {
public:
    static constexpr int sampleRate = 16000;

    // Whether the local voice over the far end holds the residual suppressor released; `off`
    // gives the suppressor's ratio rules alone, as a baseline to measure against.
    enum class DoubleTalkDetection { on, off };

    // Filter length = filterDuration × 16000 taps (truncated, at least one frame). A state that
    // cannot be created or a length beyond 32 bits is a configuration error and aborts.
    explicit AcousticEchoCanceller(double filterDuration, DoubleTalkDetection doubleTalkDetection = DoubleTalkDetection::on);
    ~AcousticEchoCanceller() override;
    AcousticEchoCanceller(const AcousticEchoCanceller&) = delete;
    AcousticEchoCanceller& operator=(const AcousticEchoCanceller&) = delete;

    // Updates the adaptive filter with every frame, then returns (in `cleaned`) the cancelled
    // frame scaled by the residual gain, or the microphone frame exactly as given while the
    // reference is digitally silent. Frames of any size but frameSize abort.
    void process(std::span<const float> microphone, std::span<const float> reference, std::span<float> cleaned) override;
    bool isSuppressingResidualEcho() const override { return m_suppressor.isEngaged(); }
    void reset() override;

    int filterLength() const { return m_filterLength; }
    const ResidualEchoSuppressor& suppressor() const { return m_suppressor; }
    const DoubleTalkDetector& doubleTalkDetector() const { return m_doubleTalkDetector; }
    // The last frame as the adaptive filter left it, before residual suppression.
    std::span<const float> filterOutput() const { return m_filterOutput; }

    static int filterLengthFor(double filterDuration);
    // The canceller's 16-bit input: x × 32767 clamped to [−32768, 32767] (NaN → 32767), truncated.
    static std::int16_t toCancellerSample(float x)
    {
        float v = x * 32767.0f;
        v = v < 32767.0f ? (v > -32768.0f ? v : -32768.0f) : 32767.0f;
        return static_cast<std::int16_t>(v);
    }
    static float fromCancellerSample(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }

private:
    SpeexEchoState_* m_state = nullptr;
    int m_filterLength = 0;
    DoubleTalkDetection m_doubleTalkDetection = DoubleTalkDetection::on;
    ResidualEchoSuppressor m_suppressor;
    DoubleTalkDetector m_doubleTalkDetector;
    std::array<std::int16_t, frameSize> m_microphone16{};
    std::array<std::int16_t, frameSize> m_reference16{};
    std::array<std::int16_t, frameSize> m_output16{};
    std::array<float, frameSize> m_filterOutput{};
};

} // namespace kelvra
