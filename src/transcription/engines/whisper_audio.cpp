#include "transcription/engines/whisper_audio.h"

#include "transcription/streaming/audio_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvra {
namespace {

constexpr double kLongestWindowSeconds = 29.0;
constexpr double kCutSearchSeconds = 5.0;  // how far before the longest end a cut may fall
constexpr double kPauseProbeSeconds = 0.1; // stretch whose level is compared
constexpr double kSoundFrameSeconds = 0.02;

std::size_t samplesIn(double seconds, int sampleRate)
{
    return static_cast<std::size_t>(std::llround(seconds * sampleRate));
}

double levelOf(std::span<const float> samples, std::size_t begin, std::size_t length)
{
    return rootMeanSquare(samples.subspan(begin, std::min(length, samples.size() - begin)));
}

// The middle of the quietest probe stretch starting in [from, to); the latest of equally quiet ones.
std::size_t quietestCut(std::span<const float> samples, std::size_t from, std::size_t to, int sampleRate)
{
    const std::size_t probe = std::max<std::size_t>(samplesIn(kPauseProbeSeconds, sampleRate), 1);
    const std::size_t hop = std::max<std::size_t>(probe / 2, 1);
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

} // namespace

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

std::optional<SoundSpan> soundWithin(std::span<const float> samples, double fromSeconds, double toSeconds, int sampleRate)
{
    const std::size_t frame = std::max<std::size_t>(samplesIn(kSoundFrameSeconds, sampleRate), 1);
    const std::size_t from = std::min(samplesIn(std::max(fromSeconds, 0.0), sampleRate), samples.size());
    const std::size_t to = std::min(samplesIn(std::max(toSeconds, 0.0), sampleRate), samples.size());
    std::optional<SoundSpan> span;
    for (std::size_t at = from; at < to; at += frame) {
        const std::size_t length = std::min(frame, to - at);
        if (levelOf(samples, at, length) >= speechGateLevel) {
            const double end = static_cast<double>(at + length) / sampleRate;
            if (!span) {
                span = SoundSpan{static_cast<double>(at) / sampleRate, end};
            }
            span->end = end;
        }
    }
    return span;
}

QVector<TranscriptSegment> fittedToSound(QVector<TranscriptSegment> segments, std::span<const float> samples, int sampleRate)
{
    for (TranscriptSegment& segment : segments) {
        if (const auto sound = soundWithin(samples, segment.startTime, segment.endTime, sampleRate)) {
            segment.startTime = sound->start;
            segment.endTime = sound->end;
        }
    }
    return segments;
}

} // namespace kelvra
