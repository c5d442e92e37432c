#pragma once

#include <span>

namespace kelvra {

// The stage after the adaptive filter. What is left after cancellation is compared with the
// reference: while it is small relative to an audible reference it is most likely leftover echo
// and the frame is faded towards silence; while the reference is digitally silent the raw
// microphone passes through untouched.
class ResidualEchoSuppressor {
public:
    static constexpr float quietReferencePeak = 3e-5f;   // reference peak at or below: digital silence
    static constexpr int quietFramesHeld = 20;           // quiet frames that still suppress while engaged
    static constexpr float activeReferenceRMS = 0.003f;  // reference RMS above: the far end is audible
    static constexpr float engageRatio = 0.2f;           // clean / reference below this engages
    static constexpr float holdRatio = 0.3f;             // ... and below this keeps it engaged
    static constexpr int releaseEvidenceFrames = 20;     // frames at or above the hold ratio that release
    static constexpr float attackCoefficient = 0.85f;    // share of the gap closed per frame while the gain falls
    static constexpr float releaseCoefficient = 0.12f;   // ... and while it rises
    static constexpr float unityGainThreshold = 0.999f;  // gains at or above leave the frame unscaled

    enum class Outcome {
        passThroughMicrophone, // the caller outputs the raw microphone frame
        cancelled,             // the caller outputs `cleaned`, already scaled by the gain
    };

    // One frame: the reference's peak and RMS, and the cancelled frame, which is scaled in place
    // when the outcome is `cancelled`.
    Outcome apply(float referencePeak, float referenceRMS, std::span<float> cleaned);
    void reset();

    float residualGain() const { return m_residualGain; }
    bool isEngaged() const { return m_isEngaged; }
    int quietReferenceFrames() const { return m_quietReferenceFrames; }
    int consecutiveReleaseEvidenceFrames() const { return m_consecutiveReleaseEvidenceFrames; }

private:
    float m_residualGain = 1.0f;
    bool m_isEngaged = false;
    int m_quietReferenceFrames = 0;
    int m_consecutiveReleaseEvidenceFrames = 0;
};

} // namespace kelvra
