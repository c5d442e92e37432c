#pragma once

#include "transcript/transcript_segment.h"

#include <QString>
#include <QVector>

namespace kelvra {

// A recording's one transcript, merged once from its two channels: the segments in time order and
// their Markdown (one line per turn), as the raw transcript, the raw note and the final note show it.
struct MergedTranscript {
    QVector<TranscriptSegment> segments;
    QString markdown;

    // TranscriptMerger::mergedTranscript of the two lists, and its Markdown. CPU work: call it off
    // the main thread for whole meetings.
    static MergedTranscript of(const QVector<TranscriptSegment>& micSegments, const QVector<TranscriptSegment>& systemSegments);

    // How many of the segments are the microphone's (the rest are the system audio's).
    qsizetype micSegmentCount() const;

    friend bool operator==(const MergedTranscript&, const MergedTranscript&) = default;
};

} // namespace kelvra
