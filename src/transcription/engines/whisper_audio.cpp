/*
 * Prepares audio for recognition and aligns the resulting segments with the sound. Long audio is
 * cut at quiet places into adjoining windows; segments can then be split between sentences where
 * the audio pauses, and trimmed to where sound is heard. All of it compares root-mean-square
 * levels of short stretches. Segment times are seconds from the start of the samples passed in, so
 * both must share the same origin.
 */
#include "transcription/engines/whisper_audio.h"

#include "transcription/streaming/audio_level.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kelvra {
namespace {

constexpr double kLongestWindowSeconds = 29.0;
constexpr double kCutSearchSeconds = 5.0;  // how far before the longest end a cut may fall
constexpr double kPauseProbeSeconds = 0.1; // stretch whose level is compared
constexpr double kSoundFrameSeconds = 0.02;
constexpr double kShortestPauseSeconds = 0.2;
constexpr double kPauseLevelRatio = 0.08;   // a pause is this much quieter than the span's sound
constexpr double kBoundaryToleranceSeconds = 1.0;
constexpr double kBoundaryToleranceShare = 0.25;

// Rounds to the nearest sample: 0.02 s at 16000 Hz is 320. Callers must not pass negative seconds,
// as the result is unsigned.
std::size_t samplesIn(double seconds, int sampleRate)
{
    return static_cast<std::size_t>(std::llround(seconds * sampleRate));
}

// The length is cut off at the end of the audio; `begin` must not lie beyond it.
double levelOf(std::span<const float> samples, std::size_t begin, std::size_t length)
{
    return rootMeanSquare(samples.subspan(begin, std::min(length, samples.size() - begin)));
}

// The sample indices of [fromSeconds, toSeconds), clamped to the audio.
std::pair<std::size_t, std::size_t> sampleRange(std::span<const float> samples, double fromSeconds, double toSeconds, int sampleRate)
{
    const std::size_t from = std::min(samplesIn(std::max(fromSeconds, 0.0), sampleRate), samples.size());
    const std::size_t to = std::min(samplesIn(std::max(toSeconds, 0.0), sampleRate), samples.size());
    return {from, to};
}

// Calls visit(at, length, level) for each sound frame of [from, to), in order; the last may be short.
template <typename Visit>
void forEachSoundFrame(std::span<const float> samples, std::size_t from, std::size_t to, int sampleRate, Visit visit)
{
    // At least one sample, or the loop would never advance at a very low sample rate.
    const std::size_t frame = std::max<std::size_t>(samplesIn(kSoundFrameSeconds, sampleRate), 1);
    for (std::size_t at = from; at < to; at += frame) {
        const std::size_t length = std::min(frame, to - at);
        visit(at, length, levelOf(samples, at, length));
    }
}

// The middle of the quietest probe stretch starting in [from, to); the latest of equally quiet ones.
std::size_t quietestCut(std::span<const float> samples, std::size_t from, std::size_t to, int sampleRate)
{
    const std::size_t probe = std::max<std::size_t>(samplesIn(kPauseProbeSeconds, sampleRate), 1);
    // Neighbouring probes overlap by half, so a pause lying across the border of two probes is
    // still found. At 16000 Hz a probe is 1600 samples and the hop 800.
    const std::size_t hop = std::max<std::size_t>(probe / 2, 1);
    // If no whole probe fits, the cut falls at the end of the range.
    std::size_t best = to;
    double bestLevel = std::numeric_limits<double>::infinity();
    for (std::size_t at = from; at + probe <= to; at += hop) {
        const double level = levelOf(samples, at, probe);
        if (level <= bestLevel) {
            bestLevel = level;
            best = at + probe / 2;
        }
    }
    return best;
}

// The sentences of `text`, each with its closing mark; blanks between them dropped.
QStringList sentencesOf(const QString& text)
{
    // Western marks need white space after them, so "3.5" stays whole; the full-width marks end a
    // sentence even with nothing following.
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+|(?<=[\u3002\uff01\uff1f])\\s*"));
    QStringList sentences;
    for (const QString& piece : text.split(end)) {
        if (!piece.trimmed().isEmpty()) {
            sentences.append(piece.trimmed());
        }
    }
    return sentences;
}

bool isCjkSentence(const QString& sentence)
{
    static const QString enders = QStringLiteral("\u3002\uff01\uff1f");
    return !sentence.isEmpty() && enders.contains(sentence.back());
}

} // namespace

// The windows cover the audio without gaps or overlaps, and none is longer than 29 s. With 40 s of
// audio the first cut is sought between 24 s and 29 s, and the remaining 11 to 16 s form the last
// window. Empty audio yields one empty window.
std::vector<SampleRange> whisperWindows(std::span<const float> samples, int sampleRate)
{
    const std::size_t longest = samplesIn(kLongestWindowSeconds, sampleRate);
    const std::size_t search = samplesIn(kCutSearchSeconds, sampleRate);
    std::vector<SampleRange> windows;
    std::size_t begin = 0;
    while (samples.size() - begin > longest) {
        const std::size_t cut = quietestCut(samples, begin + longest - search, begin + longest, sampleRate);
        windows.push_back({begin, cut});
        begin = cut;
    }
    windows.push_back({begin, samples.size()});
    return windows;
}

// Runs from the start of the first frame at or above the gate to the end of the last one. Silence
// in between does not divide it, and a range with no such frame gives no span.
std::optional<SoundSpan> soundWithin(std::span<const float> samples, double fromSeconds, double toSeconds, int sampleRate)
{
    const auto [from, to] = sampleRange(samples, fromSeconds, toSeconds, sampleRate);
    std::optional<SoundSpan> span;
    forEachSoundFrame(samples, from, to, sampleRate, [&](std::size_t at, std::size_t length, double level) {
        if (level < speechGateLevel) {
            return;
        }
        const double end = static_cast<double>(at + length) / sampleRate;
        if (!span) {
            span = SoundSpan{static_cast<double>(at) / sampleRate, end};
        }
        span->end = end;
    });
    return span;
}

std::vector<SoundSpan> pausesWithin(std::span<const float> samples, double fromSeconds, double toSeconds, int sampleRate)
{
    const auto [from, to] = sampleRange(samples, fromSeconds, toSeconds, sampleRate);
    std::vector<SoundSpan> pauses;
    if (to <= from) {
        return pauses;
    }
    // Relative to the span's own level, so loud and soft speakers are treated alike: a level of
    // 0.1 gives 0.008. The speech gate is the lower limit for very soft spans.
    const double threshold = std::max(kPauseLevelRatio * levelOf(samples, from, to - from), speechGateLevel);
    const std::size_t shortest = samplesIn(kShortestPauseSeconds, sampleRate);
    std::optional<std::size_t> quietSince;
    forEachSoundFrame(samples, from, to, sampleRate, [&](std::size_t at, std::size_t, double level) {
        const bool quiet = level < threshold;
        if (quiet && !quietSince) {
            quietSince = at;
        } else if (!quiet && quietSince) {
            // A quiet run that begins with the span is silence before the first sentence, so it is
            // left out like one at the end. Runs under 0.2 s, ten sound frames, are too short to
            // count.
            if (*quietSince > from && at - *quietSince >= shortest) {
                pauses.push_back({static_cast<double>(*quietSince) / sampleRate, static_cast<double>(at) / sampleRate});
            }
            quietSince.reset();
        }
    });
    return pauses; // a quiet run reaching the end of the span is not between sentences
}

// Estimates where each sentence ends from its share of the characters and moves that boundary to
// the nearest pause. For a segment from 0 to 10 s with sentences of 20 and 30 characters, the
// boundary is expected at 4 s. A pause from 3.8 to 4.4 s has its middle at 4.1 s, so the pieces
// become 0 to 3.8 s and 4.4 to 10 s.
QVector<TranscriptSegment> splitAtSentencePauses(const TranscriptSegment& segment, std::span<const float> samples, int sampleRate)
{
    const QStringList sentences = sentencesOf(segment.text);
    // Segments with word data stay whole, because the pieces are copies of the segment and would
    // each carry all its words.
    if (sentences.size() < 2 || segment.words) {
        return {segment};
    }
    const std::vector<SoundSpan> pauses = pausesWithin(samples, segment.startTime, segment.endTime, sampleRate);
    if (pauses.empty()) {
        return {segment};
    }
    const double length = segment.endTime - segment.startTime;
    // A quarter of the segment but at least one second: 2.5 s for a 10 s segment, 1 s for a 3 s
    // one.
    const double tolerance = std::max(kBoundaryToleranceSeconds, kBoundaryToleranceShare * length);
    qsizetype totalCharacters = 0;
    for (const QString& sentence : sentences) {
        totalCharacters += sentence.size();
    }

    QVector<TranscriptSegment> pieces;
    TranscriptSegment current = segment;
    current.text.clear();
    const auto append = [](QString& text, const QString& sentence) {
        // Sentences ending in a full-width mark are joined without a space.
        if (!text.isEmpty() && !isCjkSentence(text)) {
            text += QLatin1Char(' ');
        }
        text += sentence;
    };
    qsizetype charactersSoFar = 0;
    std::size_t nextPause = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        append(current.text, sentences[i]);
        charactersSoFar += sentences[i].size();
        if (i + 1 == sentences.size()) {
            break;
        }
        const double expected = segment.startTime + length * static_cast<double>(charactersSoFar) / static_cast<double>(totalCharacters);
        std::optional<std::size_t> nearest;
        for (std::size_t p = nextPause; p < pauses.size(); ++p) {
            const double middle = (pauses[p].start + pauses[p].end) / 2;
            // Measured from the middle of the pause. The strict comparison keeps the earlier of
            // two equally near pauses.
            if (std::abs(middle - expected) <= tolerance &&
                (!nearest || std::abs(middle - expected) < std::abs((pauses[*nearest].start + pauses[*nearest].end) / 2 - expected))) {
                nearest = p;
            }
        }
        // With no pause near enough, the sentence stays in the current piece and the next one is
        // added to it.
        if (!nearest) {
            continue;
        }
        current.endTime = pauses[*nearest].start;
        pieces.append(current);
        current.text.clear();
        current.startTime = pauses[*nearest].end;
        current.endTime = segment.endTime;
        // Pauses up to the one used are out of reach for later sentences, which keeps the pieces
        // in time order.
        nextPause = *nearest + 1;
    }
    pieces.append(current);
    return pieces;
}

QVector<TranscriptSegment> fittedToSound(QVector<TranscriptSegment> segments, std::span<const float> samples, int sampleRate)
{
    for (TranscriptSegment& segment : segments) {
        // A segment without audible sound keeps its times and is not dropped.
        if (const auto sound = soundWithin(samples, segment.startTime, segment.endTime, sampleRate)) {
            segment.startTime = sound->start;
            segment.endTime = sound->end;
        }
    }
    return segments;
}

} // namespace kelvra
