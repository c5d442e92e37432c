#pragma once

#include "transcript/transcript_segment.h"

#include <optional>

namespace kelvra {

// The two parts of a segment cut at a time: what was said up to it and what came after. Either
// may be absent when the whole segment lies on one side.
struct SegmentSplit {
    std::optional<TranscriptSegment> head;
    std::optional<TranscriptSegment> tail;
};

// Cuts `segment` at time `t`. With word timings the cut falls after the last leading word that
// ends by `t`, and each part's words are joined with one blank (or with nothing when the segment's
// text has no whitespace at all, as in scripts written without spaces). Without words the text's
// tokens are spread evenly over the segment's duration and cut in proportion. Both parts keep the
// speaker and the provisional flag; a speaker label is kept only for the system channel.
SegmentSplit splitSegment(const TranscriptSegment& segment, double t);

} // namespace kelvra
