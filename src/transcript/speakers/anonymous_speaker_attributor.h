#pragma once

#include "base/result.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <functional>

namespace kelvra::AnonymousSpeakerAttributor {

// Writes "Other 1", "Other 2", … into the speakerLabel of system segments from diarizer intervals.
//
// Intervals of zero or negative length are ignored; the rest are sorted by start (ties by speaker
// identifier) and speakers are numbered in the order first heard, so a longer interval list keeps
// the names of speakers heard earlier. Each `other` segment (counted as at least 0.2 s long) takes
// the label of the interval it overlaps most (the earlier one on equal overlap); with no overlap,
// the interval nearest its midpoint if that is at most 1.0 s away; otherwise it keeps its label.
// `you` segments and everything but speakerLabel are left as they are. Same length and order.
QVector<TranscriptSegment> assignLabels(const QVector<TranscriptSegment>& segments,
                                        const QVector<DiarizedSpeakerInterval>& intervals);

using ProgressCallback = std::function<QCoro::Task<>(QString status)>;

// The pass after the call: diarizes the whole system-audio WAV file with an offline diarizer made
// by `diarizer` and labels the system segments with the result. No segments → an empty result,
// without touching the diarizer or reporting progress. Model and processing failures are
// returned; the caller keeps the generic labels then.
QCoro::Task<Result<QVector<TranscriptSegment>>> diarize(QVector<TranscriptSegment> systemSegments, QString audioPath,
                                                       ProgressCallback progress, std::shared_ptr<SpeakerDiarizer> diarizer);

} // namespace kelvra::AnonymousSpeakerAttributor
