#pragma once

#include "transcript/transcript_segment.h"

#include <QString>
#include <QVector>

namespace kelvra::TranscriptMarkdownReader {

// The segments of a transcript in the raw-transcript form (TranscriptTurnBuilder::markdown: one
// line per turn, "[mm:ss] **Name:** text"), one segment per turn: "You" is the microphone, every
// other name the system audio ("Other" without a label, "Other 2" and the like as its label).
// A turn starts at its time stamp and ends where the next one starts; the last one ends after
// about as long as its words take to say. Lines of any other form are skipped.
QVector<TranscriptSegment> read(const QString& markdown);

} // namespace kelvra::TranscriptMarkdownReader
