/*
 * Scores a diarization against a reference by cutting time into fixed steps and holding the active
 * speakers of each step as bits. Both interval lists become such step arrays, and steps near
 * reference boundaries can be masked out. A first pass over the scored steps measures how long
 * each pair of speakers is active together, and an exhaustive search turns that into a one-to-one
 * matching. A second pass uses the matching to add up missed, false and confused time. The
 * matching must be complete before the second pass, as confusion depends on it.
 */
#include "transcript/speakers/diarization_error_rate.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace kelvra {
namespace {

constexpr double kStep = 0.01;

// Speaker index per identifier, in order of first appearance.
QHash<QString, int> speakerIndexes(const QVector<DiarizedSpeakerInterval>& intervals)
{
    QHash<QString, int> indexes;
    for (const auto& interval : intervals) {
        if (!indexes.contains(interval.speakerID)) {
            // The size before insertion is the next free index, so indexes run from 0 without gaps
            // and can serve as bit positions and matrix rows.
            indexes.insert(interval.speakerID, static_cast<int>(indexes.size()));
        }
    }
    return indexes;
}

// Per step, a bit per speaker (at most 64 speakers are told apart, far beyond any meeting).
std::vector<std::uint64_t> activity(const QVector<DiarizedSpeakerInterval>& intervals, const QHash<QString, int>& indexes, std::size_t steps)
{
    std::vector<std::uint64_t> active(steps, 0);
    for (const auto& interval : intervals) {
        const int index = indexes.value(interval.speakerID);
        // Shifting a 64-bit value by 64 or more is undefined, so later speakers get no bit.
        if (index >= 64 || !(interval.startTime < interval.endTime)) {
            continue;
        }
        // Bounds round to the nearest step and the last one is excluded: 0.254 to 0.306 becomes 25
        // and 31, so steps 25 to 30 are set. Clamping before the cast matters, because converting
        // a negative double to an unsigned type is undefined.
        const auto first = static_cast<std::size_t>(std::clamp(std::round(interval.startTime / kStep), 0.0, double(steps)));
        const auto last = static_cast<std::size_t>(std::clamp(std::round(interval.endTime / kStep), 0.0, double(steps)));
        for (std::size_t i = first; i < last; ++i) {
            // OR keeps simultaneous speakers apart and counts a speaker once where their own
            // intervals overlap.
            active[i] |= std::uint64_t{1} << index;
        }
    }
    return active;
}

// The one-to-one matching of hypothesis to reference speakers with the largest total overlap
// (exhaustive; meetings have few speakers).
std::vector<int> bestMatching(const std::vector<std::vector<double>>& overlap, int hypothesisCount, int referenceCount)
{
    std::vector<int> best(static_cast<std::size_t>(hypothesisCount), -1);
    std::vector<int> current(static_cast<std::size_t>(hypothesisCount), -1);
    std::vector<bool> used(static_cast<std::size_t>(referenceCount), false);
    // Starts below zero so that the first complete assignment is accepted even when its total is
    // 0.
    double bestTotal = -1;
    std::function<void(int, double)> search = [&](int h, double total) {
        if (h == hypothesisCount) {
            if (total > bestTotal) {
                bestTotal = total;
                best = current;
            }
            return;
        }
        // Leaving a speaker unmatched can free a reference speaker for a better pair. With
        // overlaps of 5 and 4 for the first speaker, and 4 and 0 for the second, taking the 5
        // first ends at 5, while the search finds 4 + 4 = 8.
        search(h + 1, total); // this hypothesis speaker matches nobody
        for (int r = 0; r < referenceCount; ++r) {
            if (!used[static_cast<std::size_t>(r)] && overlap[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)] > 0) {
                used[static_cast<std::size_t>(r)] = true;
                current[static_cast<std::size_t>(h)] = r;
                search(h + 1, total + overlap[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)]);
                // Undoes the choice so that the next candidate starts from the same state.
                current[static_cast<std::size_t>(h)] = -1;
                used[static_cast<std::size_t>(r)] = false;
            }
        }
    };
    search(0, 0);
    return best;
}

} // namespace

DiarizationScore scoreDiarization(const QVector<DiarizedSpeakerInterval>& reference, const QVector<DiarizedSpeakerInterval>& hypothesis,
                                  double scoredUntil, double collar)
{
    const auto steps = static_cast<std::size_t>(std::max(0.0, std::round(scoredUntil / kStep)));
    const QHash<QString, int> referenceIndexes = speakerIndexes(reference);
    const QHash<QString, int> hypothesisIndexes = speakerIndexes(hypothesis);
    const std::vector<std::uint64_t> truth = activity(reference, referenceIndexes, steps);
    const std::vector<std::uint64_t> guess = activity(hypothesis, hypothesisIndexes, steps);

    std::vector<bool> scored(steps, true);
    if (collar > 0) {
        // A collar of 0.25 gives a reach of 25 steps, so a boundary at 1.0 s masks steps 75 to
        // 124. The arithmetic is signed because centre minus reach can fall below zero near the
        // start.
        const auto reach = static_cast<std::ptrdiff_t>(std::round(collar / kStep));
        for (const auto& interval : reference) {
            for (const double boundary : {interval.startTime, interval.endTime}) {
                const auto centre = static_cast<std::ptrdiff_t>(std::round(boundary / kStep));
                for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, centre - reach); i < std::min<std::ptrdiff_t>(std::ptrdiff_t(steps), centre + reach); ++i) {
                    scored[static_cast<std::size_t>(i)] = false;
                }
            }
        }
    }

    DiarizationScore score;
    // The reported counts include every distinct identifier, while the matrix and matching below
    // stop at the 64 speakers that have a bit.
    score.referenceSpeakers = static_cast<int>(referenceIndexes.size());
    score.hypothesisSpeakers = static_cast<int>(hypothesisIndexes.size());
    const int referenceCount = std::min(score.referenceSpeakers, 64);
    const int hypothesisCount = std::min(score.hypothesisSpeakers, 64);

    // Rows are hypothesis speakers and columns are reference speakers; each cell holds the seconds
    // in which both are active. Only scored steps count, so the matching is chosen on the same
    // time that is scored.
    std::vector<std::vector<double>> overlap(static_cast<std::size_t>(hypothesisCount), std::vector<double>(static_cast<std::size_t>(referenceCount), 0.0));
    for (std::size_t i = 0; i < steps; ++i) {
        if (!scored[i]) {
            continue;
        }
        for (int h = 0; h < hypothesisCount; ++h) {
            if ((guess[i] >> h) & 1U) {
                for (int r = 0; r < referenceCount; ++r) {
                    if ((truth[i] >> r) & 1U) {
                        overlap[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)] += kStep;
                    }
                }
            }
        }
    }
    const std::vector<int> matching = bestMatching(overlap, hypothesisCount, referenceCount);

    for (std::size_t i = 0; i < steps; ++i) {
        if (!scored[i]) {
            continue;
        }
        const int inTruth = std::popcount(truth[i]);
        const int inGuess = std::popcount(guess[i]);
        int correct = 0;
        for (int h = 0; h < hypothesisCount; ++h) {
            const int r = matching[static_cast<std::size_t>(h)];
            if (r >= 0 && ((guess[i] >> h) & 1U) && ((truth[i] >> r) & 1U)) {
                ++correct;
            }
        }
        score.referenceSpeech += inTruth * kStep;
        score.missed += std::max(0, inTruth - inGuess) * kStep;
        score.falseAlarm += std::max(0, inGuess - inTruth) * kStep;
        // The matching is one-to-one, so correct never exceeds the smaller count and confusion
        // cannot go negative. With two reference speakers active and one guessed, one step is
        // missed; if the guessed speaker's match is not active, one step of confusion is added as
        // well.
        score.confusion += (std::min(inTruth, inGuess) - correct) * kStep;
    }
    return score;
}

} // namespace kelvra
