#include "audio/residual_echo_suppressor.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

ResidualEchoSuppressor::Outcome ResidualEchoSuppressor::apply(float referencePeak, float referenceRMS, std::span<float> cleaned, bool nearEndTalking)
{
    if (referencePeak <= quietReferencePeak) {
        ++m_quietReferenceFrames;
        // A silent far end: pass the microphone through at once, or, while suppressing, once the
        // silence has lasted longer than the hold.
        if (!(m_isEngaged && m_quietReferenceFrames <= quietFramesHeld)) {
            m_residualGain = 1.0f;
            m_isEngaged = false;
            return Outcome::passThroughMicrophone;
        }
    } else {
        m_quietReferenceFrames = 0;
    }

    double sum = 0.0;
    for (const float x : cleaned) {
        sum += static_cast<double>(x) * x;
    }
    const float cleanRMS = cleaned.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(cleaned.size())));

    if (nearEndTalking) {
        m_isEngaged = false;
        m_consecutiveReleaseEvidenceFrames = 0;
        m_inactiveReferenceFrames = referenceRMS > activeReferenceRMS ? 0 : m_inactiveReferenceFrames + 1;
    } else if (referenceRMS > activeReferenceRMS) {
        m_inactiveReferenceFrames = 0;
        const float ratio = cleanRMS / referenceRMS;
        const bool echoDominates = ratio < (m_isEngaged ? holdRatio : engageRatio);
        if (m_isEngaged && !echoDominates) {
            // The counter stays at its limit after release and is cleared on the next frame.
            ++m_consecutiveReleaseEvidenceFrames;
            if (m_consecutiveReleaseEvidenceFrames >= releaseEvidenceFrames) {
                m_isEngaged = false;
            }
        } else {
            m_consecutiveReleaseEvidenceFrames = 0;
            m_isEngaged = echoDominates;
        }
    } else {
        // A faint far end neither engages nor releases by ratio: the echo of its last words may
        // still be ringing. But a far end that stays inaudible for longer than the hold releases
        // the suppressor, as a silent one does; otherwise a remote line carrying faint background
        // noise would keep the user's own speech muted until the far end spoke again.
        m_consecutiveReleaseEvidenceFrames = 0;
        ++m_inactiveReferenceFrames;
        if (m_isEngaged && m_inactiveReferenceFrames > quietFramesHeld) {
            m_isEngaged = false;
        }
    }

    const float target = m_isEngaged ? 0.0f : 1.0f;
    const float coefficient = target < m_residualGain ? attackCoefficient : (nearEndTalking ? doubleTalkReleaseCoefficient : releaseCoefficient);
    m_residualGain = std::max(m_residualGain + (target - m_residualGain) * coefficient, minimumGain);

    if (m_residualGain < unityGainThreshold) {
        for (float& x : cleaned) {
            x *= m_residualGain;
        }
    }
    return Outcome::cancelled;
}

void ResidualEchoSuppressor::reset()
{
    m_residualGain = 1.0f;
    m_isEngaged = false;
    m_quietReferenceFrames = 0;
    m_consecutiveReleaseEvidenceFrames = 0;
    m_inactiveReferenceFrames = 0;
}

} // namespace kelvra
