/*
 * Turns overlapping transcription results into one list without repeated speech. Each incoming
 * segment is cleaned, compared with the end of the list, and then appended whole, appended without
 * its repeated leading words, or dropped. Reconciling a pass cuts it at the last confirmed end and
 * again at the confirmation cutoff, extends the confirmed list, and then runs the provisional part
 * through the same deduplication against that longer list.
 */
#include "transcription/streaming/segment_reconciliation.h"

#include "transcription/streaming/segment_split.h"
#include "transcription/streaming/transcript_text_repair.h"

#include <algorithm>

namespace kelvra {
namespace {

// A segment that starts more than this after the previous one's end is new speech.
constexpr double separateSpeechGap = 0.5;
// A single repeated word counts as a seam repeat only when the segments overlap by more than this.
constexpr double singleWordOverlapSlack = 0.05;
// A restatement that reaches less than this past the previous end adds nothing.
constexpr double restatementReach = 0.25;
// Provisional segments ending this long before the confirmed text are stale.
constexpr double staleProvisionalMargin = 0.25;

QString trimmedOfSpaceAndPunctuation(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto trimmable = [](QChar c) { return c.isSpace() || c.isPunct(); };
    while (begin < end && trimmable(text[begin])) {
        ++begin;
    }
    while (end > begin && trimmable(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Several segments are joined so that a repeat can be found even when it spans a few short ones. A
// list shorter than the context is used whole.
QString recentText(const QVector<TranscriptSegment>& result)
{
    QString text;
    const qsizetype first = std::max<qsizetype>(0, result.size() - deduplicationContext);
    for (qsizetype i = first; i < result.size(); ++i) {
        if (i > first) {
            text += QLatin1Char(' ');
        }
        text += result[i].text;
    }
    return text;
}

// Builds a fresh segment, so a field that is not copied here is left at its default. Text that is
// blank after cleaning gives no candidate.
std::optional<TranscriptSegment> cleanedCandidate(const TranscriptSegment& segment)
{
    QString cleaned = collapseRepeatedPhrases(segment.text).trimmed();
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    TranscriptSegment candidate;
    candidate.speaker = segment.speaker;
    candidate.startTime = segment.startTime;
    candidate.endTime = segment.endTime;
    candidate.isProvisional = segment.isProvisional;
    if (segment.speaker == Speaker::other) {
        candidate.speakerLabel = segment.speakerLabel;
    }
    // Word timings are carried over only when cleaning changed nothing but outer whitespace; after
    // a phrase was collapsed they would no longer line up with the text.
    if (cleaned == segment.text.trimmed()) {
        candidate.words = segment.words;
    }
    candidate.text = std::move(cleaned);
    return candidate;
}

// Removes the `overlap` words the candidate repeats from the end of the recent text. False when
// nothing is left.
bool dropRepeatedLeadingWords(TranscriptSegment& candidate, int overlap, double previousEnd)
{
    const QStringList words = whitespaceWords(candidate.text);
    if (words.size() <= overlap) {
        return false;
    }
    candidate.text = words.mid(overlap).join(QLatin1Char(' '));
    // A first estimate for the new start: with a previous end of 10.0, a candidate from 9.2 to
    // 11.0 now starts at 10.0. Remaining word timings replace it below.
    candidate.startTime = std::max(candidate.startTime, previousEnd);
    if (candidate.words) {
        // The word list can be shorter than the text's blank-separated words, so the count removed
        // is capped at its size.
        candidate.words->remove(0, std::min<qsizetype>(overlap, candidate.words->size()));
        if (candidate.words->isEmpty()) {
            candidate.words.reset();
        } else {
            candidate.startTime = candidate.words->first().startTime;
        }
    }
    // A segment that lies inside the previous one would otherwise start after its own end.
    candidate.startTime = std::min(candidate.startTime, candidate.endTime);
    return true;
}

// The order of the tests matters: a clear pause accepts the segment before its text is compared,
// and a seam repeat is cut off before the whole text or the end time can reject the segment.
void appendIfUsable(QVector<TranscriptSegment>& result, TranscriptSegment candidate)
{
    if (result.isEmpty()) {
        result.append(std::move(candidate));
        return;
    }
    const TranscriptSegment& last = result.last();
    // With a previous end of 10.0, a segment starting at 10.6 is kept even if it says the same
    // words again, while one starting at 10.5 still goes through the tests below.
    if (candidate.startTime > last.endTime + separateSpeechGap) {
        result.append(std::move(candidate));
        return;
    }
    const int overlap = wordOverlapCount(recentText(result), candidate.text);
    // One shared word may be chance, so it needs overlap in time as well: with a previous end of
    // 10.0, a start of 9.9 counts as a repeat and 9.97 does not.
    if (overlap > 1 || (overlap == 1 && candidate.startTime < last.endTime - singleWordOverlapSlack)) {
        const double previousEnd = last.endTime;
        if (dropRepeatedLeadingWords(candidate, overlap, previousEnd)) {
            result.append(std::move(candidate));
        }
        return;
    }
    // Case and outer punctuation are ignored, so "okay" starting 0.2 s after "Okay." is dropped.
    if (trimmedOfSpaceAndPunctuation(candidate.text).toLower() == trimmedOfSpaceAndPunctuation(last.text).toLower()) {
        return;
    }
    // Different wording for the same stretch of audio is dropped too: after an end of 10.0, a
    // segment ending at 10.25 goes and one ending at 10.5 stays.
    if (candidate.endTime <= last.endTime + restatementReach) {
        return;
    }
    result.append(std::move(candidate));
}

} // namespace

void appendDeduplicated(QVector<TranscriptSegment>& existing, QVector<TranscriptSegment> incoming)
{
    // Each segment is measured against the one appended before it, so they have to arrive in time
    // order.
    std::stable_sort(incoming.begin(), incoming.end(), TranscriptSegment::startsBefore);
    for (const TranscriptSegment& segment : incoming) {
        if (auto candidate = cleanedCandidate(segment)) {
            appendIfUsable(existing, std::move(*candidate));
        }
    }
}

QVector<TranscriptSegment> deduplicateChunks(QVector<TranscriptSegment> existing, QVector<TranscriptSegment> incoming)
{
    appendDeduplicated(existing, std::move(incoming));
    return existing;
}

ReconciledSegments partitionAt(const QVector<TranscriptSegment>& segments, double cutoff)
{
    ReconciledSegments parts;
    for (const TranscriptSegment& segment : segments) {
        // The end is tested first, so a segment of zero length exactly at the cutoff counts as
        // confirmed.
        if (segment.endTime <= cutoff) {
            parts.confirmed.append(segment);
        } else if (segment.startTime >= cutoff) {
            parts.provisional.append(segment);
        } else {
            SegmentSplit split = splitSegment(segment, cutoff);
            if (split.head) {
                parts.confirmed.append(std::move(*split.head));
            }
            if (split.tail) {
                parts.provisional.append(std::move(*split.tail));
            }
        }
    }
    return parts;
}

QVector<TranscriptSegment> reconcileInPlace(QVector<TranscriptSegment>& confirmed, QVector<TranscriptSegment> incoming,
                                            double confirmationCutoff)
{
    // Only what was heard after the confirmed text is new.
    if (!confirmed.isEmpty()) {
        // With confirmed text up to 10.0, a segment from 9 to 12 contributes at most the tail of
        // its split, and one ending by 10.0 contributes nothing.
        incoming = partitionAt(incoming, confirmed.last().endTime).provisional;
    }
    ReconciledSegments parts = partitionAt(incoming, confirmationCutoff);
    appendDeduplicated(confirmed, std::move(parts.confirmed));

    QVector<TranscriptSegment> provisional = std::move(parts.provisional);
    if (!confirmed.isEmpty()) {
        // Measured from the end as it stands after the append above, so newly confirmed text can
        // also make a provisional segment stale.
        const double staleBefore = confirmed.last().endTime - staleProvisionalMargin;
        provisional.removeIf([staleBefore](const TranscriptSegment& segment) { return segment.endTime <= staleBefore; });
    }
    const qsizetype confirmedCount = confirmed.size();
    // The provisional segments are appended to the confirmed list for a moment, so they are
    // deduplicated against it and against each other. Appending leaves earlier entries alone, so
    // the saved count still marks where they begin when they are moved out and the list is cut
    // back.
    appendDeduplicated(confirmed, std::move(provisional));
    QVector<TranscriptSegment> remaining(std::make_move_iterator(confirmed.begin() + confirmedCount),
                                         std::make_move_iterator(confirmed.end()));
    confirmed.resize(confirmedCount);
    return remaining;
}

ReconciledSegments reconcileStreamingSegments(QVector<TranscriptSegment> confirmed, QVector<TranscriptSegment> incoming,
                                              double confirmationCutoff)
{
    QVector<TranscriptSegment> provisional = reconcileInPlace(confirmed, std::move(incoming), confirmationCutoff);
    return {std::move(confirmed), std::move(provisional)};
}

} // namespace kelvra
