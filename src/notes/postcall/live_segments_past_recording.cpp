/*
 * Joins the corrected segments to the tail of the live ones, cutting between them at the start of
 * the first tail segment.
 */
#include "notes/postcall/live_segments_past_recording.h"

#include <algorithm>

namespace kelvra {

QVector<TranscriptSegment> withLiveSegmentsPastRecording(const QVector<TranscriptSegment>& corrected, const QVector<TranscriptSegment>& live,
                                                         double recordedSeconds, double tolerance)
{
    QVector<TranscriptSegment> tail;
    for (const TranscriptSegment& segment : live) {
        if (segment.endTime > recordedSeconds + tolerance) tail.append(segment);
    }
    if (tail.isEmpty()) {
        return corrected;
    }
    std::stable_sort(tail.begin(), tail.end(), TranscriptSegment::startsBefore);
    const double cut = tail.first().startTime;
    QVector<TranscriptSegment> kept;
    for (const TranscriptSegment& segment : corrected) {
        // With a cut at 60, a corrected segment from 58 to 61 has its middle at 59.5 and stays;
        // one from 59 to 62 has 60.5 and goes.
        if ((segment.startTime + segment.endTime) / 2 < cut) kept.append(segment);
    }
    kept.append(tail);
    return kept;
}

} // namespace kelvra
