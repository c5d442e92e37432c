#pragma once

#include "transcript/transcript_segment.h"

#include <QVector>

#include <limits>

namespace kelvra {

// How overlapping transcription results become one list of segments that never repeats itself.
// Used by the live transcriber (windows that overlap by seconds) and by whole-file transcription
// (chunks that overlap by a few seconds).

// Deduplication and reconciliation look at no more than this many segments at the end of the list
// they extend, so a caller may pass only that tail and get the same result.
inline constexpr qsizetype deduplicationContext = 4;

// A cutoff that confirms everything.
inline constexpr double confirmEverything = std::numeric_limits<double>::max();

// Appends to `existing` the usable part of `incoming` (sorted by start time): each segment's
// repeated phrases collapsed and its text trimmed; empty ones skipped; words already at the end
// of the recent text removed from its front; and one that only restates the previous segment
// dropped. Segments of `existing` are never changed.
void appendDeduplicated(QVector<TranscriptSegment>& existing, QVector<TranscriptSegment> incoming);

// `existing` followed by the usable part of `incoming` (see appendDeduplicated).
QVector<TranscriptSegment> deduplicateChunks(QVector<TranscriptSegment> existing, QVector<TranscriptSegment> incoming);

struct ReconciledSegments {
    QVector<TranscriptSegment> confirmed;
    QVector<TranscriptSegment> provisional;
};

// Merges a new pass into the confirmed segments: only what follows the last confirmed end is kept
// (a segment straddling it is cut there); what ends by `confirmationCutoff` is confirmed, what
// starts at or after it stays provisional, and a segment straddling it is cut in two. Provisional
// segments that end well before the confirmed text are dropped and the rest are deduplicated
// against it.
ReconciledSegments reconcileStreamingSegments(QVector<TranscriptSegment> confirmed, QVector<TranscriptSegment> incoming,
                                              double confirmationCutoff);

// The same, extending `confirmed` in place; returns the provisional segments.
QVector<TranscriptSegment> reconcileInPlace(QVector<TranscriptSegment>& confirmed, QVector<TranscriptSegment> incoming,
                                            double confirmationCutoff);

// The segments that end by `cutoff` (whole or as the head of a split) and those after it.
ReconciledSegments partitionAt(const QVector<TranscriptSegment>& segments, double cutoff);

} // namespace kelvra
