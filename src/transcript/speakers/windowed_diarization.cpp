/*
 * Splits a recording into overlapping windows and merges what was found in each into one list of
 * session intervals. Planning counts in whole samples and converts to seconds only for the owned
 * parts. The stitcher keeps its tracker and interval list between calls, so windows must be added
 * in time order: both the identifiers and the joining at borders build on what came before.
 */
#include "transcript/speakers/windowed_diarization.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

std::vector<DiarizationWindow> planDiarizationWindows(std::int64_t totalSamples, int sampleRate, DiarizationWindowing windowing)
{
    std::vector<DiarizationWindow> windows;
    if (totalSamples <= 0 || sampleRate <= 0) {
        return windows;
    }
    const double total = double(totalSamples) / sampleRate;
    const auto window = static_cast<std::int64_t>(std::llround(windowing.windowSeconds * sampleRate));
    // A negative overlap counts as none, so windows never leave gaps between them.
    const auto overlap = static_cast<std::int64_t>(std::llround(std::max(windowing.overlapSeconds, 0.0) * sampleRate));
    const std::int64_t step = window - overlap;
    if (window <= 0 || step <= 0 || totalSamples <= window) {
        windows.push_back({0, totalSamples, 0, total});
        return windows;
    }
    for (std::int64_t first = 0;; first += step) {
        const std::int64_t count = std::min(window, totalSamples - first);
        // The border with the previous window is the middle of the overlap.
        const double ownedStart = first == 0 ? 0 : (double(first) + double(overlap) / 2) / sampleRate;
        // The owned end is provisionally the end of the recording, which is right if this window
        // turns out to be the last.
        windows.push_back({first, count, ownedStart, total});
        if (first + count >= totalSamples) {
            break;
        }
        // The same point as the next window's owned start: with 100-sample windows, an overlap of
        // 20 and a rate of 10, (100 - 10) / 10 and (80 + 10) / 10 are both 9 s.
        windows.back().ownedEnd = (double(first + window) - double(overlap) / 2) / sampleRate;
    }
    return windows;
}

WindowedDiarizationStitcher::WindowedDiarizationStitcher(int sampleRate, double identityThreshold)
    : m_sampleRate(sampleRate), m_tracker(identityThreshold)
{
}

void WindowedDiarizationStitcher::add(const DiarizationWindow& window, const WindowSpeakers& found)
{
    // Kept parallel to `embeddings`, so a position found here also indexes the identifiers the
    // tracker returns.
    std::vector<int> speakers;
    std::vector<SpeakerIdentityTracker::ChunkSpeaker> embeddings;
    for (const auto& [speaker, embedding] : found.embeddings) {
        speakers.push_back(speaker);
        embeddings.push_back(embedding);
    }
    // Runs before any clipping, so a speaker heard only outside the owned part still takes part in
    // the matching.
    const QVector<QString> identifiers = m_tracker.assign(embeddings);

    const double offset = double(window.firstSample) / m_sampleRate;
    QVector<DiarizedSpeakerInterval> owned;
    for (const WindowSpeakers::Stretch& stretch : found.stretches) {
        const auto known = std::find(speakers.begin(), speakers.end(), stretch.speaker);
        if (known == speakers.end()) {
            continue;
        }
        const double start = std::max(stretch.start + offset, window.ownedStart);
        const double end = std::min(stretch.end + offset, window.ownedEnd);
        // Drops stretches that lie wholly outside the owned part, where clipping puts the end at
        // or before the start.
        if (end > start) {
            owned.append({identifiers[known - speakers.begin()], start, end});
        }
    }
    std::stable_sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    // Fixed before the loop so that intervals appended below are not join candidates for this
    // window. An index, because appending may reallocate the list.
    const qsizetype earlier = m_intervals.size();
    for (const DiarizedSpeakerInterval& interval : owned) {
        // Join a turn that runs over the border: the same speaker's last interval of an earlier
        // window, ended close before this one starts.
        auto last = std::find_if(std::make_reverse_iterator(m_intervals.begin() + earlier), m_intervals.rend(),
                                 [&](const DiarizedSpeakerInterval& before) { return before.speakerID == interval.speakerID; });
        if (last != m_intervals.rend() && interval.startTime - last->endTime <= kJoinGapSeconds) {
            // The maximum keeps an interval from shrinking when the joined one ends earlier.
            last->endTime = std::max(last->endTime, interval.endTime);
        } else {
            m_intervals.append(interval);
        }
    }
}

} // namespace kelvra
