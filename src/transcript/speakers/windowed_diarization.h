#pragma once

#include "transcript/speakers/speaker_identity_tracker.h"
#include "transcript/transcript_segment.h"

#include <QVector>

#include <cstdint>
#include <map>
#include <vector>

namespace kelvra {

// Diarizing a long recording in overlapping windows, so that memory stays the same for any length.
//
// Each window is diarized on its own and numbers its speakers afresh; the stitcher links them to
// the speakers of earlier windows by their embeddings (SpeakerIdentityTracker, as the live path
// does for its chunks). Neighbouring windows share `overlapSeconds`; each window answers only for
// the part of the session nearer to its own middle than to its neighbour's (the middle of each
// overlap is the border), so no stretch of speech is counted twice, and a window never has to
// judge the speech at its very edges, where the segmentation sees only part of a word. A turn
// that runs over a border is one interval again once both windows gave it the same speaker.

struct DiarizationWindowing {
    double windowSeconds = 600;
    double overlapSeconds = 30;
};

// One window: the samples it reads and the session seconds [ownedStart, ownedEnd) it answers for.
struct DiarizationWindow {
    std::int64_t firstSample = 0;
    std::int64_t sampleCount = 0;
    double ownedStart = 0;
    double ownedEnd = 0;

    friend bool operator==(const DiarizationWindow&, const DiarizationWindow&) = default;
};

// The windows over `totalSamples` at `sampleRate`, in time order: each windowSeconds long but the
// last (which ends with the recording), each starting windowSeconds − overlapSeconds after the one
// before. A recording no longer than one window, a window of zero or less, or an overlap that
// leaves no step is one window over everything; no samples give no windows.
std::vector<DiarizationWindow> planDiarizationWindows(std::int64_t totalSamples, int sampleRate, DiarizationWindowing windowing);

// What the diarizer found in one window: stretches in seconds from the window's first sample
// under the window's own speaker numbers, and the embedding of each speaker it could describe.
struct WindowSpeakers {
    struct Stretch {
        double start = 0;
        double end = 0;
        int speaker = 0;
    };
    std::vector<Stretch> stretches;
    std::map<int, SpeakerIdentityTracker::ChunkSpeaker> embeddings;
};

// Joins the windows of one recording into session intervals with identifiers that hold across
// windows ("0", "1", … in the order the tracker meets them). Windows are added in time order.
class WindowedDiarizationStitcher {
public:
    // Same-speaker stretches on either side of a border at most this far apart are one interval:
    // the diarizer's own setting for closing a speaker's short pauses.
    static constexpr double kJoinGapSeconds = 0.5;

    explicit WindowedDiarizationStitcher(int sampleRate,
                                         double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold);

    // A speaker without an embedding (too little speech to describe) cannot be linked: its
    // stretches are left out, as the live path does.
    void add(const DiarizationWindow& window, const WindowSpeakers& found);

    // Sorted by start.
    const QVector<DiarizedSpeakerInterval>& intervals() const { return m_intervals; }

private:
    int m_sampleRate;
    SpeakerIdentityTracker m_tracker;
    QVector<DiarizedSpeakerInterval> m_intervals;
};

} // namespace kelvra
