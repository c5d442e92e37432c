/*
 * Divides one segment at a given time, by word timings when it has them and otherwise by spreading
 * its tokens evenly over its duration. When everything falls on one side, the original segment is
 * returned there unchanged; otherwise two new pieces are built.
 */
#include "transcription/streaming/segment_split.h"

#include "transcription/streaming/transcript_text_repair.h"

#include <algorithm>

namespace kelvra {
namespace {

// A floor for segments with no or negative duration, so that the token boundaries still advance.
constexpr double shortestSplitDuration = 0.0001;

// Word timings are not copied, since they cover the whole segment; the caller sets each part's
// share.
TranscriptSegment piece(const TranscriptSegment& whole, QString text, double start, double end)
{
    TranscriptSegment part;
    part.speaker = whole.speaker;
    part.text = std::move(text);
    part.startTime = start;
    part.endTime = end;
    if (whole.speaker == Speaker::other) {
        part.speakerLabel = whole.speakerLabel;
    }
    part.isProvisional = whole.isProvisional;
    return part;
}

bool containsWhitespace(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString joinedWordTexts(const QVector<TranscriptWord>& words, qsizetype from, qsizetype to, const QString& separator)
{
    QString text;
    for (qsizetype i = from; i < to; ++i) {
        if (i > from) {
            text += separator;
        }
        text += words[i].text;
    }
    return text;
}

SegmentSplit splitByWords(const TranscriptSegment& segment, const QVector<TranscriptWord>& words, double t)
{
    qsizetype k = 0;
    // A word still being spoken at the cut goes to the tail whole: words ending at 1.0, 2.0 and
    // 3.0 with t = 2.5 give k = 2.
    while (k < words.size() && words[k].endTime <= t) {
        ++k;
    }
    if (k == words.size()) {
        return {segment, std::nullopt};
    }
    if (k == 0) {
        return {std::nullopt, segment};
    }
    const QString separator = containsWhitespace(segment.text) ? QStringLiteral(" ") : QString();
    // The head ends with its last word and the tail starts with its first, so a pause between them
    // belongs to neither part.
    TranscriptSegment head = piece(segment, joinedWordTexts(words, 0, k, separator), segment.startTime, words[k - 1].endTime);
    head.words = words.mid(0, k);
    TranscriptSegment tail = piece(segment, joinedWordTexts(words, k, words.size(), separator), words[k].startTime, segment.endTime);
    tail.words = words.mid(k);
    return {std::move(head), std::move(tail)};
}

SegmentSplit splitInProportion(const TranscriptSegment& segment, double t)
{
    const QStringList tokens = whitespaceWords(segment.text);
    const qsizetype n = tokens.size();
    // A single token cannot be divided. It counts as the head only once t has reached the
    // segment's end.
    if (n < 2) {
        if (t >= segment.endTime) {
            return {segment, std::nullopt};
        }
        return {std::nullopt, segment};
    }
    const double start = segment.startTime;
    const double duration = std::max(segment.endTime - start, shortestSplitDuration);
    auto boundary = [&](qsizetype i) { return start + duration * static_cast<double>(i) / static_cast<double>(n); };
    qsizetype j = 0;
    // Four tokens from 0 to 8 s have boundaries at 2, 4, 6 and 8; t = 5 gives j = 2 and a cut at
    // 4, not at 5.
    while (j < n && boundary(j + 1) <= t) {
        ++j;
    }
    if (j == 0) {
        return {std::nullopt, segment};
    }
    if (j == n) {
        return {segment, std::nullopt};
    }
    const double cut = boundary(j);
    return {piece(segment, tokens.mid(0, j).join(QLatin1Char(' ')), start, cut),
            piece(segment, tokens.mid(j).join(QLatin1Char(' ')), cut, segment.endTime)};
}

} // namespace

SegmentSplit splitSegment(const TranscriptSegment& segment, double t)
{
    // An empty word list is treated like a missing one; the word loop would otherwise put the
    // whole segment in the head whatever t is.
    if (segment.words && !segment.words->isEmpty()) {
        return splitByWords(segment, *segment.words, t);
    }
    return splitInProportion(segment, t);
}

} // namespace kelvra
