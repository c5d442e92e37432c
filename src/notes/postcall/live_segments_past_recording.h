#pragma once

#include "transcript/transcript_segment.h"

#include <QVector>

namespace kelvra {

// A corrected pass hears only what the recording's file holds. When the file ends early (a full
// disk stopped the writing while the live transcription still heard the audio), the live segments
// of the missing end are all that is left of it and must not be replaced by the shorter pass.
//
// Returns `corrected` followed by the live segments that end more than `tolerance` seconds past
// `recordedSeconds` (the file's length). Where the first of them overlaps corrected segments, the
// live one wins: a corrected segment is dropped when its middle lies at or after that live
// segment's start, so no speech appears twice. With no live segment past the end, `corrected` is
// returned unchanged. The tolerance absorbs the usual rounding of segment ends past the audio.
QVector<TranscriptSegment> withLiveSegmentsPastRecording(const QVector<TranscriptSegment>& corrected, const QVector<TranscriptSegment>& live,
                                                         double recordedSeconds, double tolerance = 1.0);

} // namespace kelvra
