#pragma once

#include "speech_runtime/recognition_result.h"
#include "transcript/transcript_segment.h"
#include "transcription/speech_engine_values.h"

#include <QVector>

namespace kelvra {

// Turning a recognizer's answer into transcript segments timed from the first sample. Every
// segment is speaker `you`, without a label and not provisional (callers restamp them).

// Whisper: special tokens ("<|...|>") become blanks, runs of whitespace one blank, ends trimmed;
// empty texts are dropped. Without segment times the whole text is one segment over the audio.
// Segment times are kept within the audio. A segment the model left open (its text ended before
// a closing timestamp; the library reports it with no length) runs to the end of the audio.
QString cleanWhisperText(const QString& text);
QVector<TranscriptSegment> whisperSegments(const RecognitionResult& result, double audioSeconds);

// Parakeet: tokens become words (a token starting with "▁" or a blank starts a word; for Japanese
// every token is a word), words are grouped into sentences (a group closes after a word ending in
// . ! ? 。 ！ ？ or once it spans 4 s), and each group becomes one segment with its words.
QVector<TranscriptWord> parakeetWords(const RecognitionResult& result, ParakeetModel model, double audioSeconds);
QVector<TranscriptSegment> groupWordsIntoSegments(const QVector<TranscriptWord>& words, ParakeetModel model);
QVector<TranscriptSegment> parakeetSegments(const RecognitionResult& result, ParakeetModel model, double audioSeconds);

} // namespace kelvra
