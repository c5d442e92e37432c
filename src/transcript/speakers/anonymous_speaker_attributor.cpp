/*
 * Turns diarizer intervals into numbered speaker labels on the system-audio segments. The pass
 * after the call prepares the models, processes the audio file, then hands the intervals to the
 * labelling step, which can also be called on its own. Labelling first sorts the intervals and
 * names their speakers, then picks one interval for each segment, by overlap or else by distance.
 * No state is kept between calls, so numbering starts again from 1 each time.
 */
#include "transcript/speakers/anonymous_speaker_attributor.h"

#include "transcript/speakers/diarization_log.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvra::AnonymousSpeakerAttributor {
namespace {

// Also gives a segment whose end equals or precedes its start a positive span, so that it can
// overlap an interval.
constexpr double kMinimumSegmentSeconds = 0.2;
constexpr double kMaximumMidpointDistance = 1.0;

struct NamedIntervals {
    QVector<DiarizedSpeakerInterval> sorted;
    QVector<QString> labels; // labels[i] belongs to sorted[i]
};

NamedIntervals nameSpeakers(const QVector<DiarizedSpeakerInterval>& intervals)
{
    NamedIntervals named;
    for (const auto& interval : intervals) {
        // A NaN bound fails this comparison too, so the sort below never compares NaN, which would
        // break its ordering.
        if (interval.startTime < interval.endTime) {
            named.sorted.append(interval);
        }
    }
    std::stable_sort(named.sorted.begin(), named.sorted.end(), [](const auto& a, const auto& b) {
        if (a.startTime != b.startTime) {
            return a.startTime < b.startTime;
        }
        // The tie-break makes numbering independent of the input order when two speakers start
        // together.
        return a.speakerID < b.speakerID;
    });
    QHash<QString, QString> labelOf;
    named.labels.reserve(named.sorted.size());
    for (const auto& interval : named.sorted) {
        auto found = labelOf.constFind(interval.speakerID);
        if (found == labelOf.constEnd()) {
            // The size is read before the insertion, so the first speaker gets 1. Speakers B, A, B
            // in start order become "Other 1", "Other 2", "Other 1".
            found = labelOf.insert(interval.speakerID, QStringLiteral("Other %1").arg(labelOf.size() + 1));
        }
        named.labels.append(found.value());
    }
    return named;
}

std::optional<QString> labelFor(const TranscriptSegment& segment, const NamedIntervals& named)
{
    const double start = segment.startTime;
    // A segment at 5.0 to 5.1 counts as 5.0 to 5.2. Against intervals 0 to 5.05 and 5.05 to 9, it
    // overlaps by 0.05 and 0.15, so the second wins.
    const double end = std::max(segment.endTime, start + kMinimumSegmentSeconds);

    qsizetype best = -1;
    double bestOverlap = 0;
    for (qsizetype i = 0; i < named.sorted.size(); ++i) {
        const auto& interval = named.sorted[i];
        const double overlap = std::max(0.0, std::min(interval.endTime, end) - std::max(interval.startTime, start));
        // The first interval is taken even with zero overlap, so a valid best index does not prove
        // a match; the check after the loop tests the overlap itself.
        if (best < 0 || overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (bestOverlap > 0) {
        return named.labels[best];
    }

    const double midpoint = (start + end) / 2;
    qsizetype nearest = -1;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < named.sorted.size(); ++i) {
        const auto& interval = named.sorted[i];
        // Distance stays 0 when the midpoint lies inside the interval. A midpoint of 12.0 is 0.8
        // from an interval ending at 11.2, which is near enough; one ending at 10.9 is 1.1 away
        // and gives no label.
        double distance = 0;
        if (midpoint < interval.startTime) {
            distance = interval.startTime - midpoint;
        } else if (midpoint > interval.endTime) {
            distance = midpoint - interval.endTime;
        }
        if (distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (nearest >= 0 && nearestDistance <= kMaximumMidpointDistance) {
        return named.labels[nearest];
    }
    return std::nullopt;
}

} // namespace

QVector<TranscriptSegment> assignLabels(const QVector<TranscriptSegment>& segments, const QVector<DiarizedSpeakerInterval>& intervals)
{
    const NamedIntervals named = nameSpeakers(intervals);
    if (named.sorted.isEmpty()) {
        return segments;
    }
    QVector<TranscriptSegment> labelled = segments;
    for (auto& segment : labelled) {
        if (segment.speaker != Speaker::other) {
            continue;
        }
        if (auto label = labelFor(segment, named)) {
            segment.speakerLabel = std::move(label);
        }
    }
    return labelled;
}

// The parameters are taken by value so that the coroutine frame owns them across the awaits, even
// if the caller's own variables are gone by then.
QCoro::Task<Result<QVector<TranscriptSegment>>> diarize(QVector<TranscriptSegment> systemSegments, QString audioPath,
                                                       ProgressCallback progress, std::shared_ptr<SpeakerDiarizer> diarizer)
{
    if (systemSegments.isEmpty()) {
        co_return QVector<TranscriptSegment>{};
    }
    if (progress) {
        co_await progress(QStringLiteral("Preparing speaker identification model..."));
    }
    const std::unique_ptr<OfflineSpeakerDiarizing> offline = diarizer->makeOfflineDiarizer();
    // Awaited into a named local: g++ 12 can resume into a freed frame from an await inside a condition.
    auto prepared = co_await offline->prepareModels();
    if (!prepared) {
        co_return prepared.error();
    }
    if (progress) {
        co_await progress(QStringLiteral("Identifying remote speakers..."));
    }
    auto intervals = co_await offline->process(audioPath);
    if (!intervals) {
        co_return intervals.error();
    }
    // Counts identifiers in the raw intervals, including any that labelling ignores for their
    // length, so the logged number can exceed the number of labels.
    QSet<QString> speakers;
    for (const auto& interval : *intervals) {
        speakers.insert(interval.speakerID);
    }
    DiarizationLog::log(QStringLiteral("Offline diarization finished speakers=%1 intervals=%2").arg(speakers.size()).arg(intervals->size()));
    co_return assignLabels(systemSegments, *intervals);
}

} // namespace kelvra::AnonymousSpeakerAttributor
