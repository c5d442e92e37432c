#pragma once

#include "transcript/transcript_segment.h"

#include <QVector>

namespace kelvra {

// How far a diarization is from a reference, the usual way: missed speech, false alarm and speaker
// confusion, each in seconds of reference time, over the total reference speech. Hypothesis
// speakers are matched one-to-one to reference speakers so that the matched overlap is largest
// (their identifiers need not agree). Time is scored in 10 ms steps within [0, scoredUntil);
// `collar` seconds on each side of every reference boundary are not scored.
struct DiarizationScore {
    double referenceSpeech = 0;
    double missed = 0;
    double falseAlarm = 0;
    double confusion = 0;
    int referenceSpeakers = 0;
    int hypothesisSpeakers = 0;

    double errorRate() const { return referenceSpeech > 0 ? (missed + falseAlarm + confusion) / referenceSpeech : 0; }
};

DiarizationScore scoreDiarization(const QVector<DiarizedSpeakerInterval>& reference, const QVector<DiarizedSpeakerInterval>& hypothesis,
                                  double scoredUntil, double collar = 0.0);

} // namespace kelvra
