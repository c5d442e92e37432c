#pragma once

// Whisper's view of the audio it is given: the windows long audio is cut into, and where sound is
// heard, which bounds the times of the segments Whisper writes.

#include "transcript/transcript_segment.h"

#include <QVector>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kelvra {

// Whisper hears at most 30 s at once, so longer audio is decoded in consecutive windows of at most
// 29 s. A window that does not reach the end of the audio ends in the middle of the quietest
// 0.1 s of its last 5 s, so the boundary falls in a pause rather than through a word (a word cut
// in two is lost on both sides, and a sentence cut in two becomes two segments).
struct SampleRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

inline constexpr int whisperSampleRate = 16000;

// Windows covering `samples` end to end, in order; one empty window for no samples.
std::vector<SampleRange> whisperWindows(std::span<const float> samples, int sampleRate = whisperSampleRate);

// Where sound is heard within [fromSeconds, toSeconds) of `samples`, in seconds from the first
// sample: from the start of the first 20 ms frame whose level reaches the speech gate to the end
// of the last one (frames are counted from `fromSeconds`); nullopt when no frame is that loud.
struct SoundSpan {
    double start = 0;
    double end = 0;
};
std::optional<SoundSpan> soundWithin(std::span<const float> samples, double fromSeconds, double toSeconds,
                                     int sampleRate = whisperSampleRate);

// Each segment narrowed to the sound heard within its times in `samples` (times are seconds from
// the first sample): Whisper's first timestamp is at most 1 s into the audio and an open segment
// runs to the end of it, but speech cannot start before sound does nor go on after it. A segment
// with no sound within its times keeps them.
QVector<TranscriptSegment> fittedToSound(QVector<TranscriptSegment> segments, std::span<const float> samples,
                                         int sampleRate = whisperSampleRate);

// Pauses within [fromSeconds, toSeconds): runs of at least 0.2 s of 20 ms frames that are quiet
// against the sound of the whole span (under 8 % of its level, or under the speech gate), not
// touching either end of the span. In order.
std::vector<SoundSpan> pausesWithin(std::span<const float> samples, double fromSeconds, double toSeconds,
                                    int sampleRate = whisperSampleRate);

// A segment whose text holds several sentences (ending in . ! ? 。 ！ ？) becomes one segment per
// sentence where the audio agrees: each sentence end is placed at the pause nearest to where the
// text's length puts it, if one lies within 1 s (or a quarter of the segment, if more); a sentence
// end with no such pause joins its neighbours. Whisper without token times gives only segment
// times; this keeps a turn of "Yes. Let's do that." from hiding a pause of the speaker.
QVector<TranscriptSegment> splitAtSentencePauses(const TranscriptSegment& segment, std::span<const float> samples,
                                                 int sampleRate = whisperSampleRate);

} // namespace kelvra
