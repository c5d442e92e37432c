#pragma once

namespace kelvra {

// Tells, frame by frame, whether the local voice is talking over the far end, from four powers
// the echo canceller has at hand: its error (what the adaptive filter left), its echo estimate
// (what the filter took out), the microphone and the reference.
//
// A frame is evidence of local speech when the error stands out on three counts at once:
//   - against the echo: above the share of the recent echo the filter usually leaves (learnt),
//     by `evidenceMargin`. The recent echo is the estimate's envelope, which follows a rising
//     estimate at once and a falling one slowly, as leftover echo rings on after a word.
//   - against the echo path: the microphone above what the loudspeaker alone has brought in
//     recently (the learnt path gain times the reference's envelope), by `echoPathMargin` to
//     start and `heldEchoPathMargin` while double talk lasts. This count holds while the filter
//     has not yet learnt a new remote voice and leaves most of its echo in the error.
//   - against the noise: well above the error's own floor, so microphone noise never counts.
// `onsetFrames` frames of evidence in a row start double talk, and it is held for
// `hangoverFrames` frames after the last frame of evidence, so the pauses between words keep it.
//
// The share and the path gain are learnt only in frames without double talk. Both start at 1 (a
// filter that has learnt nothing, a path as loud as the loudspeaker), so nothing counts as local
// speech until the filter takes out most of the echo. The share follows a falling value quickly
// and a rising one slowly; the path gain the other way round, so it keeps near the louder echo.
class DoubleTalkDetector {
public:
    static constexpr float evidenceMargin = 8.0f;               // error above leftover share × echo envelope × this (9 dB)
    static constexpr float minimumEvidenceRatio = 0.25f;        // ... and above echo envelope × this at least (−6 dB)
    static constexpr float echoPathMargin = 1.5f;               // microphone above path gain × reference envelope × this (1.8 dB)
    static constexpr float heldEchoPathMargin = 1.0f;           // ... while double talk lasts
    static constexpr float noiseMargin = 30.0f;                 // error above its floor × this (15 dB)
    static constexpr float minimumErrorPower = 1e-8f;           // error power (mean square) at or below: silence (−80 dBFS)
    static constexpr float echoEnvelopeDecay = 0.9f;            // echo envelope kept per frame when the estimate falls (−0.46 dB)
    static constexpr float referenceEnvelopeDecay = 0.98f;      // reference envelope kept per frame (−0.09 dB), to span the path's delay
    static constexpr float noiseFloorRise = 1.0046f;            // error floor growth per frame while the error stays above it (2 dB/s)
    static constexpr float minimumEchoPower = 1e-7f;            // echo envelope at or below: too little echo to learn the share from
    static constexpr float minimumReferencePower = 1e-5f;       // reference envelope at or below: too little to learn the path gain from
    static constexpr float fallingShareCoefficient = 0.2f;      // share of the gap closed per frame when the leftover share falls
    static constexpr float risingShareCoefficient = 0.01f;      // ... and when it rises
    static constexpr float risingPathGainCoefficient = 0.05f;   // share of the gap closed per frame when the path gain rises
    static constexpr float fallingPathGainCoefficient = 0.005f; // ... and when it falls
    static constexpr int onsetFrames = 3;                       // frames of evidence in a row that start double talk (30 ms)
    static constexpr int hangoverFrames = 35;                   // frames double talk is held after the last evidence (350 ms)

    // One 10 ms frame, as mean squares. Returns whether the local voice talks over the far end.
    bool update(float errorPower, float echoEstimatePower, float microphonePower, float referencePower);
    void reset();

    bool isNearEndTalking() const { return m_isNearEndTalking; }
    float leftoverShare() const { return m_leftoverShare; }
    float echoPathGain() const { return m_echoPathGain; }
    float echoEnvelope() const { return m_echoEnvelope; }
    float referenceEnvelope() const { return m_referenceEnvelope; }
    float errorFloor() const { return m_errorFloor; }

private:
    bool isEvidence(float errorPower, float microphonePower) const;
    void learnEcho(float errorPower, float microphonePower);

    float m_leftoverShare = 1.0f;
    float m_echoPathGain = 1.0f;
    float m_echoEnvelope = 0.0f;
    float m_referenceEnvelope = 0.0f;
    float m_errorFloor = -1.0f; // negative until the first frame
    int m_evidenceFrames = 0;   // frames of evidence in a row
    int m_heldFrames = 0;       // frames of hangover left
    bool m_isNearEndTalking = false;
};

} // namespace kelvra
