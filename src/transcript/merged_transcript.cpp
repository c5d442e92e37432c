/*
 * Builds the transcript from its two channel lists: the merger orders the segments, and the turn
 * builder renders that merged list.
 */
#include "transcript/merged_transcript.h"

#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <algorithm>

namespace kelvra {

MergedTranscript MergedTranscript::of(const QVector<TranscriptSegment>& micSegments, const QVector<TranscriptSegment>& systemSegments)
{
    MergedTranscript merged;
    merged.segments = TranscriptMerger::mergedTranscript(micSegments, systemSegments);
    // Must follow the merge, since it renders merged.segments; changing the segments later does
    // not update this text.
    merged.markdown = TranscriptTurnBuilder::markdown(merged.segments);
    return merged;
}

qsizetype MergedTranscript::micSegmentCount() const
{
    return std::count_if(segments.cbegin(), segments.cend(), [](const TranscriptSegment& segment) { return segment.speaker == Speaker::you; });
}

} // namespace kelvra
