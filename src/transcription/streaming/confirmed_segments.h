#pragma once

#include "transcript/transcript_segment.h"

#include <QVector>

namespace kelvra {

// The confirmed part of a live transcript. It only grows; new segments are deduplicated against
// its end, and it is kept both in the order segments were confirmed (of which reconciliation needs
// only the last few) and sorted by start time (what listeners see), so extending it costs the
// same however long the recording has run.
class ConfirmedSegments {
public:
    // Deduplicates `segments` onto the end and keeps what is usable.
    void append(QVector<TranscriptSegment> segments);
    // Reconciles a pass with the confirmed end (see reconcileStreamingSegments), keeps what it
    // confirms and returns the provisional rest.
    QVector<TranscriptSegment> reconcile(QVector<TranscriptSegment> incoming, double confirmationCutoff);

    // Every confirmed segment, stably sorted by start time.
    const QVector<TranscriptSegment>& inTimeOrder() const { return m_inTimeOrder; }
    qsizetype size() const { return m_inTimeOrder.size(); }

private:
    void absorbAppendedSince(qsizetype previousRecentCount);

    QVector<TranscriptSegment> m_recent; // the last confirmed segments, in confirmation order
    QVector<TranscriptSegment> m_inTimeOrder;
};

} // namespace kelvra
