/*
 * Turns four powers per frame into a double-talk decision that persists across frames. update()
 * first moves the envelopes and the error floor, then tests the frame against them, then runs the
 * onset and hangover counters. Frames without double talk or evidence feed learnEcho(), whose two
 * learnt values set the thresholds for later frames.
 */
#include "audio/double_talk_detector.h"

#include <algorithm>

namespace kelvra {

bool DoubleTalkDetector::update(float errorPower, float echoEstimatePower, float microphonePower, float referencePower)
{
    m_echoEnvelope = std::max(echoEstimatePower, m_echoEnvelope * echoEnvelopeDecay);
    m_referenceEnvelope = std::max(referencePower, m_referenceEnvelope * referenceEnvelopeDecay);
    // The floor drops to a quieter error at once and otherwise creeps up. The first frame sets it
    // to its own error, so that frame can never exceed 30 times the floor and count as evidence.
    m_errorFloor = m_errorFloor < 0.0f ? errorPower : std::min(errorPower, m_errorFloor * noiseFloorRise);

    const bool evidence = isEvidence(errorPower, microphonePower);
    m_evidenceFrames = evidence ? m_evidenceFrames + 1 : 0;
    // Starting needs three frames of evidence in a row, but once talking a single one refills the
    // hold to 35 frames.
    if (evidence && (m_isNearEndTalking || m_evidenceFrames >= onsetFrames)) {
        m_heldFrames = hangoverFrames;
        m_isNearEndTalking = true;
    } else if (m_heldFrames > 0) {
        --m_heldFrames;
        m_isNearEndTalking = true;
    } else {
        m_isNearEndTalking = false;
        // A frame of evidence too short to start double talk may still be local speech: it
        // teaches nothing about the echo.
        if (!evidence) {
            learnEcho(errorPower, microphonePower);
        }
    }
    return m_isNearEndTalking;
}

bool DoubleTalkDetector::isEvidence(float errorPower, float microphonePower) const
{
    // At a learnt share of 0.1 the threshold is 0.8 of the echo envelope; at 0.01 the product is
    // only 0.08, so the minimum of 0.25 applies.
    const float shareThreshold = std::max(m_leftoverShare * evidenceMargin, minimumEvidenceRatio);
    return errorPower > minimumErrorPower && errorPower > shareThreshold * m_echoEnvelope
        && microphonePower > (m_isNearEndTalking ? heldEchoPathMargin : echoPathMargin) * m_echoPathGain * m_referenceEnvelope && errorPower > noiseMargin * m_errorFloor;
}

void DoubleTalkDetector::learnEcho(float errorPower, float microphonePower)
{
    if (m_echoEnvelope > minimumEchoPower) {
        // An error louder than the echo counts as a share of 1, nothing removed. From 1, a share
        // of 0.5 moves the learnt value to 0.9 in one frame; from 0.5, a share of 1 moves it only
        // to 0.505.
        const float share = std::min(errorPower / m_echoEnvelope, 1.0f);
        const float coefficient = share < m_leftoverShare ? fallingShareCoefficient : risingShareCoefficient;
        m_leftoverShare += (share - m_leftoverShare) * coefficient;
    }
    if (m_referenceEnvelope > minimumReferencePower) {
        const float gain = microphonePower / m_referenceEnvelope;
        const float coefficient = gain > m_echoPathGain ? risingPathGainCoefficient : fallingPathGainCoefficient;
        m_echoPathGain += (gain - m_echoPathGain) * coefficient;
    }
}

void DoubleTalkDetector::reset()
{
    *this = DoubleTalkDetector();
}

} // namespace kelvra
