/*
 * Drops microphone segments that repeat system speech and merges the rest with the system side by
 * start time. The overload with levels runs its loudness test first and passes the survivors to
 * the transcript overload, which compares words in order and, if that fails, characters. One judge
 * serves a whole pass, so each system text is normalised at most once however many microphone
 * segments lie near it. mergedTranscript uses the transcript test alone.
 */
#include "transcript/transcript_merger.h"

#include "transcript/text_matching.h"

#include <algorithm>
#include <numeric>

namespace kelvra::TranscriptMerger {
namespace {

using TextMatching::CharacterKey;

// Seconds added on both sides of a microphone segment when looking for system speech.
constexpr double nearbyMargin = 3.0;
constexpr double timeTolerance = 1e-9; // session times are doubles; the margin holds to within this
// Share of the microphone words that must appear in order: 3 of 5 is just enough.
constexpr double wordMatchRatio = 0.6;
constexpr std::size_t minimumCharacters = 12;
// At the minimum of 12 characters, 4 edits still pass (0.67) and 5 do not (0.58).
constexpr double characterSimilarity = 0.64;
constexpr double levelCoverage = 0.65;
constexpr float minimumSystemLevel = 0.003F;
constexpr float micToSystemRatio = 0.12F;

// The system side prepared once per call: each segment's words (as small integers) and
// characters, and an index by start time so the segments near a microphone segment are found
// without scanning them all.
class SystemSide {
public:
    // Keeps a reference to the list, so the list must outlive this object and stay unchanged while
    // it is in use.
    explicit SystemSide(const QVector<TranscriptSegment>& segments) : m_segments(segments)
    {
        const auto count = static_cast<std::size_t>(segments.size());
        m_texts.resize(count);
        m_byStart.resize(count);
        std::iota(m_byStart.begin(), m_byStart.end(), 0);
        std::stable_sort(m_byStart.begin(), m_byStart.end(),
                         [&](int a, int b) { return segments[a].startTime < segments[b].startTime; });
        for (std::size_t i = 0; i < count; ++i) {
            const TranscriptSegment& segment = segments[static_cast<qsizetype>(i)];
            // Starting from 0 keeps the longest duration from going negative, even if a segment
            // ends before it starts.
            m_maxDuration = std::max(m_maxDuration, segment.endTime - segment.startTime);
        }
    }

    // Indices, in list order, of segments with end >= from and start <= to.
    void nearby(double from, double to, std::vector<int>& out) const
    {
        out.clear();
        // end >= from implies start >= from - longest duration.
        const double earliestStart = from - m_maxDuration;
        // With from = 10 and a longest duration of 4, the scan begins at the first start of 6 or
        // later; anything earlier has ended before 10.
        auto it = std::lower_bound(m_byStart.begin(), m_byStart.end(), earliestStart,
                                   [&](int index, double value) { return m_segments[index].startTime < value; });
        for (; it != m_byStart.end() && m_segments[*it].startTime <= to; ++it) {
            if (m_segments[*it].endTime >= from) {
                out.push_back(*it);
            }
        }
        // The scan finds segments in start order; sorting the indices restores list order, in
        // which the caller joins their texts.
        std::sort(out.begin(), out.end());
    }

    // Normalised once, on first use.
    const TextMatching::NormalizedText& text(int index)
    {
        // m_texts gets its full size in the constructor, so a returned reference stays valid while
        // other slots are filled.
        auto& slot = m_texts[static_cast<std::size_t>(index)];
        if (!slot) {
            slot = TextMatching::normalized(m_segments[index].text);
        }
        return *slot;
    }

private:
    const QVector<TranscriptSegment>& m_segments;
    std::vector<std::optional<TextMatching::NormalizedText>> m_texts;
    std::vector<int> m_byStart;
    double m_maxDuration = 0;
};

// The vectors are members so that their storage is reused from one segment to the next; isEcho
// refills each before reading it.
class EchoJudge {
public:
    explicit EchoJudge(const QVector<TranscriptSegment>& systemSegments) : m_system(systemSegments) {}

    bool isEcho(const TranscriptSegment& mic)
    {
        const TextMatching::NormalizedText micText = TextMatching::normalized(mic.text);
        const auto& words = micText.words;
        // One or two words can coincide with nearby speech by chance, so such a segment is kept
        // whatever the system side says.
        if (words.size() < 3) {
            return false;
        }
        // A segment from 10 to 12 is compared with system speech that touches 7 to 15.
        m_system.nearby(mic.startTime - nearbyMargin - timeTolerance, mic.endTime + nearbyMargin + timeTolerance, m_nearby);

        m_systemWords.clear();
        for (int index : m_nearby) {
            const auto& systemWords = m_system.text(index).words;
            m_systemWords.insert(m_systemWords.end(), systemWords.begin(), systemWords.end());
        }
        if (m_systemWords.empty()) {
            return false;
        }

        // The words must come in the same order, but others may lie between them, so an echo is
        // found inside longer speech and across segment borders.
        const int common = TextMatching::longestCommonSubsequenceLengthOfKeys(words, m_systemWords);
        const double ratio = static_cast<double>(common) / static_cast<double>(words.size());
        // Three words must all match; by the ratio alone, 2 of 3 (0.67) would be enough.
        if (words.size() == 3 ? common == 3 : ratio >= wordMatchRatio) {
            return true;
        }

        const auto& characters = micText.characters;
        // Characters catch what whole words miss, such as "every one" against "everyone". Very
        // short strings find a similar stretch too easily, so they stop here.
        if (characters.size() < minimumCharacters) {
            return false;
        }
        // The nearby texts joined with blanks: blanks vanish in normalisation, so the joined
        // characters are the segments' characters one after another.
        m_systemCharacters.clear();
        for (int index : m_nearby) {
            const auto& chars = m_system.text(index).characters;
            m_systemCharacters.insert(m_systemCharacters.end(), chars.begin(), chars.end());
        }
        return TextMatching::bestSubstringSimilarity(characters, m_systemCharacters) >= characterSimilarity;
    }

private:
    SystemSide m_system;
    std::vector<int> m_nearby;
    std::vector<TextMatching::WordKey> m_systemWords;
    std::vector<CharacterKey> m_systemCharacters;
};

} // namespace

QVector<TranscriptSegment> suppressingEcho(const QVector<TranscriptSegment>& micSegments,
                                           const QVector<TranscriptSegment>& systemSegments)
{
    if (micSegments.isEmpty() || systemSegments.isEmpty()) {
        return micSegments;
    }
    EchoJudge judge(systemSegments);
    QVector<TranscriptSegment> kept;
    kept.reserve(micSegments.size());
    for (const TranscriptSegment& mic : micSegments) {
        if (!judge.isEcho(mic)) {
            kept.append(mic);
        }
    }
    return kept;
}

double systemSpeechCoverage(const TranscriptSegment& mic, const QVector<TranscriptSegment>& systemSegments)
{
    const double duration = mic.endTime - mic.startTime;
    // Written as a negation so that NaN also returns 0, along with empty and reversed spans.
    if (!(duration > 0)) {
        return 0;
    }
    std::vector<std::pair<double, double>> clipped;
    for (const TranscriptSegment& system : systemSegments) {
        const double start = std::max(system.startTime, mic.startTime);
        const double end = std::min(system.endTime, mic.endTime);
        if (end > start) {
            clipped.emplace_back(start, end);
        }
    }
    // Sorting by start lets each interval be compared with the current run alone.
    std::sort(clipped.begin(), clipped.end());
    double covered = 0;
    std::optional<std::pair<double, double>> run;
    for (const auto& interval : clipped) {
        // Overlapping or touching intervals extend the run, so shared time counts once. For a
        // segment from 0 to 10, system speech at 1–4, 3–6 and 8–12 gives runs 1–6 and 8–10: 7
        // seconds, coverage 0.7.
        if (run && interval.first <= run->second) {
            run->second = std::max(run->second, interval.second);
        } else {
            if (run) {
                covered += run->second - run->first;
            }
            run = interval;
        }
    }
    // The loop adds a run when the next one starts, so the last is still open here.
    if (run) {
        covered += run->second - run->first;
    }
    // Rounding in the sums could push the share slightly above 1.
    return std::min(covered / duration, 1.0);
}

QVector<TranscriptSegment> suppressingEcho(const QVector<TranscriptSegment>& micSegments,
                                           const QVector<TranscriptSegment>& systemSegments,
                                           const QVector<float>& micRMSLevels,
                                           const QVector<float>& systemRMSLevels)
{
    if (micRMSLevels.size() != micSegments.size() || systemRMSLevels.size() != micRMSLevels.size()) {
        return suppressingEcho(micSegments, systemSegments);
    }
    QVector<TranscriptSegment> survivors;
    survivors.reserve(micSegments.size());
    for (qsizetype i = 0; i < micSegments.size(); ++i) {
        const TranscriptSegment& mic = micSegments[i];
        const float systemLevel = systemRMSLevels[i];
        // The order of the tests matters: the minimum level rules out a zero divisor before the
        // division, and the coverage, which scans the whole system list, comes last. At a system
        // level of 0.1, a microphone level below 0.012 counts as quiet.
        const bool dropped = mic.endTime > mic.startTime && systemLevel > minimumSystemLevel &&
                             micRMSLevels[i] / systemLevel < micToSystemRatio &&
                             systemSpeechCoverage(mic, systemSegments) >= levelCoverage;
        if (!dropped) {
            survivors.append(mic);
        }
    }
    // Runs second because levels belong to segments by index, and removing segments first would
    // shift them.
    return suppressingEcho(survivors, systemSegments);
}

QVector<TranscriptSegment> mergedTranscript(const QVector<TranscriptSegment>& micSegments,
                                            const QVector<TranscriptSegment>& systemSegments)
{
    // A stable sort of (kept microphone segments, then system segments) equals a stable sort of
    // each list followed by a merge that prefers the microphone side at equal starts. Both lists
    // usually arrive sorted already, which makes this one linear pass.
    QVector<TranscriptSegment> mic = suppressingEcho(micSegments, systemSegments);
    // Takes the list by value, so sorting leaves the caller's list as it was.
    const auto sorted = [](QVector<TranscriptSegment> list) {
        if (!std::is_sorted(list.cbegin(), list.cend(), TranscriptSegment::startsBefore)) {
            std::stable_sort(list.begin(), list.end(), TranscriptSegment::startsBefore);
        }
        return list;
    };
    mic = sorted(std::move(mic));
    const QVector<TranscriptSegment> system = sorted(systemSegments);
    QVector<TranscriptSegment> merged;
    merged.reserve(mic.size() + system.size());
    std::merge(mic.cbegin(), mic.cend(), system.cbegin(), system.cend(), std::back_inserter(merged), TranscriptSegment::startsBefore);
    return merged;
}

} // namespace kelvra::TranscriptMerger
