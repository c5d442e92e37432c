#pragma once

#include <span>

namespace kelvra {

// The stage after the adaptive filter. What is left after cancellation is compared with the
// reference: while it is small relative to an audible reference it is most likely leftover echo
// and the frame is faded towards silence; while the reference is digitally silent the raw
// microphone passes through untouched. Only an audible reference engages or releases by ratio; a
// silent or faint one holds the state for 20 frames (200 ms of echo tail), then releases.
// While the local voice talks over the far end (the caller's double-talk detector says so), the
// frame is local speech, however small its ratio: the suppressor releases at once and its gain
// rises quickly, so the user's words over a remote sentence are kept.
class ResidualEchoSuppressor {
public:
    static constexpr float quietReferencePeak = 3e-5f;   // reference peak at or below: digital silence
    static constexpr int quietFramesHeld = 20;           // silent (or inaudible) frames that still suppress while engaged
    static constexpr float activeReferenceRMS = 0.003f;  // reference RMS above: the far end is audible
    static constexpr float engageRatio = 0.2f;           // clean / reference below this engages
    static constexpr float holdRatio = 0.3f;             // ... and below this keeps it engaged
    static constexpr int releaseEvidenceFrames = 20;     // frames at or above the hold ratio that release
    static constexpr float attackCoefficient = 0.85f;    // share of the gap closed per frame while the gain falls
    static constexpr float releaseCoefficient = 0.12f;   // ... and while it rises
    static constexpr float doubleTalkReleaseCoefficient = 0.6f; // ... and while it rises under the local voice
    static constexpr float unityGainThreshold = 0.999f;  // gains at or above leave the frame unscaled
    // The gain falls towards 0 but stops at −100 dB. Without a floor it underflows to exactly 0
    // after about 50 engaged frames, and the pipeline's safety bypass, which watches for a
    // canceller whose output is digital silence on live input, would take that intended
    // suppression for a failed canceller and let the echo through for 5 s.
    static constexpr float minimumGain = 1e-5f;

    enum class Outcome {
        passThroughMicrophone, // the caller outputs the raw microphone frame
        cancelled,             // the caller outputs `cleaned`, already scaled by the gain
    };

    // One frame: the reference's peak and RMS, and the cancelled frame, which is scaled in place
    // when the outcome is `cancelled`; `nearEndTalking` when the local voice talks over the far end.
    Outcome apply(float referencePeak, float referenceRMS, std::span<float> cleaned, bool nearEndTalking = false);
    void reset();

    float residualGain() const { return m_residualGain; }
    bool isEngaged() const { return m_isEngaged; }
    int quietReferenceFrames() const { return m_quietReferenceFrames; }
    int consecutiveReleaseEvidenceFrames() const { return m_consecutiveReleaseEvidenceFrames; }
    int inactiveReferenceFrames() const { return m_inactiveReferenceFrames; }

private:
    float m_residualGain = 1.0f;
    bool m_isEngaged = false;
    int m_quietReferenceFrames = 0;
    int m_consecutiveReleaseEvidenceFrames = 0;
    int m_inactiveReferenceFrames = 0; // consecutive frames whose reference RMS was at most activeReferenceRMS
};

} // namespace kelvra
