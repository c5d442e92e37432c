/*
 * Keeps two lists in step: new segments are first deduplicated onto the short confirmation-order
 * tail, and whatever that added is then inserted into the time-sorted list. Both entry points note
 * the tail's length beforehand, because the added entries are recognised only by their index.
 */
#include "transcription/streaming/confirmed_segments.h"

#include "transcription/streaming/segment_reconciliation.h"

#include <algorithm>

namespace kelvra {

void ConfirmedSegments::append(QVector<TranscriptSegment> segments)
{
    const qsizetype before = m_recent.size();
    appendDeduplicated(m_recent, std::move(segments));
    absorbAppendedSince(before);
}

QVector<TranscriptSegment> ConfirmedSegments::reconcile(QVector<TranscriptSegment> incoming, double confirmationCutoff)
{
    const qsizetype before = m_recent.size();
    QVector<TranscriptSegment> provisional = reconcileInPlace(m_recent, std::move(incoming), confirmationCutoff);
    absorbAppendedSince(before);
    return provisional;
}

void ConfirmedSegments::absorbAppendedSince(qsizetype previousRecentCount)
{
    for (qsizetype i = previousRecentCount; i < m_recent.size(); ++i) {
        // After every segment that starts no later, as a stable sort of the whole list would put it.
        const auto position = std::upper_bound(m_inTimeOrder.cbegin(), m_inTimeOrder.cend(), m_recent[i], TranscriptSegment::startsBefore);
        m_inTimeOrder.insert(position - m_inTimeOrder.cbegin(), m_recent[i]);
    }
    // Trimming waits until the additions are copied, since it shifts their indices. A tail of 4
    // that gained 3 goes from 7 back to the newest 4.
    if (m_recent.size() > deduplicationContext) {
        m_recent.remove(0, m_recent.size() - deduplicationContext);
    }
}

} // namespace kelvra
