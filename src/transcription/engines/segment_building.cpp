/*
 * Cleans the text and times that a recognizer returns and cuts them into transcript segments.
 * Whisper results usually arrive in pieces, which are cleaned and held within the audio. Parakeet
 * results go from tokens to words to sentence groups when there are timestamps, and otherwise
 * become one segment over the whole audio. The functions share no state beyond constants, and a
 * text that is empty after cleaning gives no segment.
 */
#include "transcription/engines/segment_building.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvra {
namespace {

const QChar kWordMark(0x2581); // "▁"

QString collapseWhitespace(QString text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.replace(whitespace, QStringLiteral(" ")).trimmed();
}

QString cleanParakeetText(QString text, bool attachPunctuation)
{
    text.replace(kWordMark, QLatin1Char(' '));
    text = collapseWhitespace(text);
    if (attachPunctuation) {
        // Applied after the collapse; it turns "Hello , world" into "Hello, world".
        static const QRegularExpression spaceBeforePunctuation(QStringLiteral("\\s+([,.;:!?])"));
        text.replace(spaceBeforePunctuation, QStringLiteral("\\1"));
    }
    return text;
}

bool endsSentence(const QString& word)
{
    if (word.isEmpty()) {
        return false;
    }
    // Only the last character counts, so a word such as "Dr." also ends a group.
    static const QString enders = QStringLiteral(".!?\u3002\uff01\uff1f");
    return enders.contains(word.back());
}

TranscriptSegment segment(QString text, double start, double end)
{
    TranscriptSegment s;
    s.speaker = Speaker::you;
    s.text = std::move(text);
    s.startTime = start;
    s.endTime = end;
    return s;
}

} // namespace

QString cleanWhisperText(const QString& text)
{
    static const QRegularExpression special(QStringLiteral("<[^>]+>"));
    QString cleaned = text;
    // A blank, not an empty string, keeps the words on both sides of a token from running
    // together.
    cleaned.replace(special, QStringLiteral(" "));
    return collapseWhitespace(cleaned);
}

QVector<TranscriptSegment> whisperSegments(const RecognitionResult& result, double audioSeconds)
{
    QVector<TranscriptSegment> segments;
    if (result.segments.empty()) {
        const QString text = cleanWhisperText(result.text);
        if (!text.isEmpty()) {
            segments.append(segment(text, 0, audioSeconds));
        }
        return segments;
    }
    for (const auto& piece : result.segments) {
        const QString text = cleanWhisperText(piece.text);
        if (text.isEmpty()) {
            continue;
        }
        // With 10 s of audio, a piece starting at 9.5 with length 2 ends at 10, not 11.5. Clamping
        // the start first keeps it at or below audioSeconds, as std::clamp needs a lower bound
        // that does not exceed the upper one.
        const double start = std::clamp(piece.start, 0.0, audioSeconds);
        const double end = piece.duration > 0 ? piece.start + piece.duration : audioSeconds;
        segments.append(segment(text, start, std::clamp(end, start, audioSeconds)));
    }
    return segments;
}

QVector<TranscriptWord> parakeetWords(const RecognitionResult& result, ParakeetModel model, double audioSeconds)
{
    QVector<TranscriptWord> words;
    const qsizetype count = result.tokens.size();
    // Tokens and start times are paired by index, so unequal counts give no words at all.
    if (result.timestamps.size() != static_cast<std::size_t>(count)) {
        return words;
    }
    const bool everyTokenIsAWord = model == ParakeetModel::japanese;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& token = result.tokens[i];
        const double start = result.timestamps[static_cast<std::size_t>(i)];
        double end = 0;
        if (!result.durations.empty()) {
            end = start + result.durations[static_cast<std::size_t>(i)];
        } else if (i + 1 < count) {
            end = result.timestamps[static_cast<std::size_t>(i + 1)];
        } else {
            // The last token has no successor to end it, so it gets 0.08 s, cut at the end of the
            // audio: in 1.0 s of audio, a start of 0.98 ends at 1.0. The outer max keeps the end
            // from falling before the start.
            end = std::max(start, std::min(start + 0.08, audioSeconds));
        }
        // The first token opens a word whatever it looks like, so words.back() below exists.
        const bool startsWord = words.isEmpty() || everyTokenIsAWord || token.startsWith(kWordMark) || token.startsWith(QLatin1Char(' '));
        if (startsWord) {
            words.append(TranscriptWord{token, start, end});
        } else {
            words.back().text += token;
            words.back().endTime = std::max(words.back().endTime, end);
        }
    }
    for (auto& word : words) {
        word.text = word.text.replace(kWordMark, QLatin1Char(' ')).trimmed();
    }
    return words;
}

QVector<TranscriptSegment> groupWordsIntoSegments(const QVector<TranscriptWord>& words, ParakeetModel model)
{
    QVector<TranscriptSegment> segments;
    QVector<TranscriptWord> group;
    const QString separator = model == ParakeetModel::japanese ? QString() : QStringLiteral(" ");
    const auto close = [&] {
        if (group.isEmpty()) {
            return;
        }
        QStringList texts;
        for (const auto& word : group) {
            texts.append(word.text);
        }
        const QString text = cleanParakeetText(texts.join(separator), true);
        if (!text.isEmpty()) {
            TranscriptSegment s = segment(text, group.front().startTime, group.back().endTime);
            s.words = group;
            segments.append(std::move(s));
        }
        // Cleared even when the text came out empty, so those words are dropped and do not lead
        // the next group.
        group.clear();
    };
    for (const auto& word : words) {
        group.append(word);
        // The word that reaches the limit stays in the group: words running from 0.0 to 4.2 form
        // one segment of 4.2 s.
        const bool longEnough = group.back().endTime - group.front().startTime >= 4.0;
        if (longEnough || (!word.text.isEmpty() && endsSentence(word.text))) {
            close();
        }
    }
    // Flushes the words left after the last sentence end; close() does nothing on an empty group.
    close();
    return segments;
}

QVector<TranscriptSegment> parakeetSegments(const RecognitionResult& result, ParakeetModel model, double audioSeconds)
{
    if (!result.timestamps.empty()) {
        return groupWordsIntoSegments(parakeetWords(result, model, audioSeconds), model);
    }
    QVector<TranscriptSegment> segments;
    const QString text = cleanParakeetText(result.text, false);
    if (!text.isEmpty()) {
        segments.append(segment(text, 0, audioSeconds));
    }
    return segments;
}

} // namespace kelvra
