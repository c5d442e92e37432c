#pragma once

#include "transcript/transcript_segment.h"

#include <QVector>

namespace kelvra::TranscriptMerger {

// The microphone segments, in order, without those that merely repeat nearby system speech
// (the loudspeaker echo), judged from the transcripts. Either list empty: the microphone segments
// come back unchanged.
QVector<TranscriptSegment> suppressingEcho(const QVector<TranscriptSegment>& micSegments,
                                           const QVector<TranscriptSegment>& systemSegments);

// The same after the call, first using the loudness of both recordings over each microphone
// segment's span (element i of each level list belongs to microphone segment i). Level lists of
// the wrong length fall back to the transcript test alone.
QVector<TranscriptSegment> suppressingEcho(const QVector<TranscriptSegment>& micSegments,
                                           const QVector<TranscriptSegment>& systemSegments,
                                           const QVector<float>& micRMSLevels,
                                           const QVector<float>& systemRMSLevels);

// The one transcript of a session: the kept microphone segments and all system segments, sorted
// stably by start time (at equal starts a microphone segment comes first).
QVector<TranscriptSegment> mergedTranscript(const QVector<TranscriptSegment>& micSegments,
                                            const QVector<TranscriptSegment>& systemSegments);

// Share (0...1) of the microphone segment's span covered by system speech.
double systemSpeechCoverage(const TranscriptSegment& mic, const QVector<TranscriptSegment>& systemSegments);

} // namespace kelvra::TranscriptMerger
