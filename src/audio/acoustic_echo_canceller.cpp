/*
 * Removes the far end's echo from the microphone, one 10 ms frame at a time. Each frame is
 * converted to 16 bits, run through the adaptive filter, judged for double talk and handed to the
 * residual suppressor, whose outcome may put the untouched microphone back. Filter, suppressor and
 * detector carry state from one frame to the next, so frames must arrive in order, and reset()
 * clears the three together.
 */
#include "audio/acoustic_echo_canceller.h"

#include <QtGlobal>

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvra {

int AcousticEchoCanceller::filterLengthFor(double filterDuration)
{
    const double taps = std::trunc(filterDuration * sampleRate);
    // The negated comparison also catches NaN, which a plain "greater than" would let through. It
    // has to precede the cast to int, which is undefined for values out of range.
    if (!(taps <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        qFatal("AcousticEchoCanceller: filter duration %g s is out of range", filterDuration);
    }
    // Negative durations count as 0, and anything shorter than a frame is raised to one: 0.005 s
    // gives 80 taps, which become 160.
    return std::max(static_cast<int>(std::max(taps, 0.0)), static_cast<int>(frameSize));
}

AcousticEchoCanceller::AcousticEchoCanceller(double filterDuration, DoubleTalkDetection doubleTalkDetection)
    : m_filterLength(filterLengthFor(filterDuration))
    , m_doubleTalkDetection(doubleTalkDetection)
{
    m_state = speex_echo_state_init(static_cast<int>(frameSize), m_filterLength);
    if (m_state == nullptr) {
        qFatal("AcousticEchoCanceller: the SpeexDSP echo canceller could not be created (filter length %d)", m_filterLength);
    }
    // SpeexDSP assumes 8 kHz until it is told otherwise.
    int rate = sampleRate;
    speex_echo_ctl(m_state, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

AcousticEchoCanceller::~AcousticEchoCanceller()
{
    speex_echo_state_destroy(m_state);
}

void AcousticEchoCanceller::process(std::span<const float> microphone, std::span<const float> reference, std::span<float> cleaned)
{
    // SpeexDSP gets bare pointers and takes the frame size from its state, so lengths must be
    // checked here. `cleaned` must not overlap `microphone`, which is read again after `cleaned`
    // is written.
    if (microphone.size() != frameSize || reference.size() != frameSize || cleaned.size() != frameSize) {
        qFatal("AcousticEchoCanceller: frames must hold %d samples", static_cast<int>(frameSize));
    }

    // Measured on the floats, not the 16-bit copy, where a sample such as 0.00002 would truncate
    // to 0 and pass for digital silence.
    float referencePeak = 0.0f;
    double referenceSum = 0.0;
    for (const float x : reference) {
        referencePeak = std::max(referencePeak, std::abs(x));
        referenceSum += static_cast<double>(x) * x;
    }
    const auto referenceRMS = static_cast<float>(std::sqrt(referenceSum / static_cast<double>(frameSize)));

    for (std::size_t i = 0; i < frameSize; ++i) {
        m_microphone16[i] = toCancellerSample(microphone[i]);
        m_reference16[i] = toCancellerSample(reference[i]);
    }
    m_output16.fill(0);
    speex_echo_cancellation(m_state, m_microphone16.data(), m_reference16.data(), m_output16.data());
    // The filter's echo estimate is what it took out of the microphone.
    double errorSum = 0.0;
    double echoEstimateSum = 0.0;
    for (std::size_t i = 0; i < frameSize; ++i) {
        cleaned[i] = fromCancellerSample(m_output16[i]);
        // Subtracts from the converted microphone, so that 16-bit truncation is not counted as
        // echo.
        const float echoEstimate = fromCancellerSample(m_microphone16[i]) - cleaned[i];
        errorSum += static_cast<double>(cleaned[i]) * cleaned[i];
        echoEstimateSum += static_cast<double>(echoEstimate) * echoEstimate;
    }
    // Saved before the suppressor changes `cleaned` in place; filterOutput() shows this copy.
    std::copy(cleaned.begin(), cleaned.end(), m_filterOutput.begin());
    double microphoneSum = 0.0;
    for (const float x : microphone) {
        microphoneSum += static_cast<double>(x) * x;
    }
    const auto meanSquare = [](double sum) { return static_cast<float>(sum / static_cast<double>(frameSize)); };
    // With detection off, the detector is not updated at all.
    const bool nearEndTalking = m_doubleTalkDetection == DoubleTalkDetection::on
        && m_doubleTalkDetector.update(meanSquare(errorSum), meanSquare(echoEstimateSum), meanSquare(microphoneSum), meanSquare(referenceSum));

    if (m_suppressor.apply(referencePeak, referenceRMS, cleaned, nearEndTalking) == ResidualEchoSuppressor::Outcome::passThroughMicrophone) {
        std::copy(microphone.begin(), microphone.end(), cleaned.begin());
    }
}

void AcousticEchoCanceller::reset()
{
    speex_echo_state_reset(m_state);
    m_suppressor.reset();
    m_doubleTalkDetector.reset();
}

} // namespace kelvra
