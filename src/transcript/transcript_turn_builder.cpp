/*
 * Folds a list of speech segments into display turns and renders turns as Markdown lines. Each
 * non-blank segment is compared with the last turn only: it either extends that turn or starts a
 * new one, so the order of the input decides the result. Joining needs the same speaker,
 * compatible labels, a short pause and a bounded total span. The text is glued with or without a
 * space depending on the characters that meet, and a count of confirmed characters is kept up to
 * date along the way.
 */
#include "transcript/transcript_turn_builder.h"

#include "base/graphemes.h"

#include "base/code_points.h"
#include <QTextBoundaryFinder>

namespace kelvra::TranscriptTurnBuilder {
namespace {

// Both limits are in seconds: the pause runs from the turn's end to the segment's start, the span
// from the turn's start to the segment's end.
constexpr double maximumPause = 1.5;
constexpr double maximumTurnSpan = 30.0;
// Times come from sums and differences of doubles; limits hold to within this much.
constexpr double timeTolerance = 1e-9;

bool isCJKCodePoint(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

QStringView firstCharacter(QStringView text)
{
    if (text.isEmpty()) {
        return {};
    }
    if (Graphemes::isSimple(text.first(1))) {
        // A simple unit may still be followed by a combining mark.
        if (text.size() == 1 || Graphemes::isSimple(text.mid(1, 1))) {
            return text.first(1);
        }
    }
    // The boundary finder handles characters made of several code units, such as a surrogate pair
    // or a letter with combining marks.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    const qsizetype end = finder.toNextBoundary();
    return text.first(end > 0 ? end : text.size());
}

QStringView lastCharacter(QStringView text)
{
    if (text.isEmpty()) {
        return {};
    }
    // No look at the neighbour is needed here, unlike in firstCharacter: a combining mark follows
    // its base, so nothing can come after the last unit.
    if (Graphemes::isSimple(text.last(1))) {
        return text.last(1);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return text.mid(start >= 0 ? start : 0);
}

bool isBlank(QChar c) { return c.isSpace(); }

QString trimmedText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) ++begin;
    while (end > begin && isBlank(text.at(end - 1))) --end;
    // Text with nothing to trim is returned as it is, which shares the string's data instead of
    // copying it.
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

bool labelsCompatible(const TranscriptTurn& turn, const TranscriptSegment& segment)
{
    if (turn.speakerLabel == segment.speakerLabel) {
        return true;
    }
    // Differing labels can be reconciled only on the other speaker's channel.
    if (turn.speaker != Speaker::other) {
        return false;
    }
    // A missing label is tolerated while either side is provisional. Two different labels that are
    // both present keep the segments apart.
    const bool oneAbsent = !turn.speakerLabel || !segment.speakerLabel;
    return oneAbsent && (turn.isProvisional || segment.isProvisional);
}

bool joins(const TranscriptTurn& turn, const TranscriptSegment& segment)
{
    // For a turn from 10.0 to 20.0, a segment from 21.5 to 40.0 still joins; one starting at 21.6
    // or ending at 40.5 starts a new turn.
    return turn.speaker == segment.speaker && labelsCompatible(turn, segment) &&
           segment.startTime - turn.endTime <= maximumPause + timeTolerance &&
           segment.endTime - turn.startTime <= maximumTurnSpan + timeTolerance;
}

// `simpleText` tracks whether the turn's text is still made of one-unit characters only, so its
// character count is its length and need not be recounted on every join.
void join(TranscriptTurn& turn, bool& simpleText, const TranscriptSegment& segment, const QString& trimmed)
{
    // Text that already ends the turn is not added again: "home" after "go home" leaves the text
    // alone, though the label, times and flags below are still updated.
    if (!turn.text.endsWith(trimmed)) {
        // The space is left out only when both characters at the seam are CJK; a Latin word next
        // to a kanji still gets one.
        if (!(isCJK(lastCharacter(turn.text)) && isCJK(firstCharacter(trimmed)))) {
            turn.text += QLatin1Char(' ');
        }
        turn.text += trimmed;
        simpleText = simpleText && Graphemes::isSimple(trimmed);
    }
    if (segment.speakerLabel) {
        turn.speakerLabel = segment.speakerLabel;
    }
    // A segment may end before the turn does when they overlap, so the end never moves back.
    turn.endTime = std::max(turn.endTime, segment.endTime);
    turn.isProvisional = turn.isProvisional || segment.isProvisional;
    // A provisional segment leaves the count where it was, so its text stays beyond the confirmed
    // part.
    if (!segment.isProvisional) {
        turn.confirmedTextCharacterCount = simpleText ? turn.text.size() : Graphemes::count(turn.text);
    }
}

TranscriptTurn startTurn(const TranscriptSegment& segment, const QString& trimmed)
{
    TranscriptTurn turn;
    turn.id = TranscriptTurn::makeID(segment.speaker, segment.startTime);
    turn.speaker = segment.speaker;
    turn.speakerLabel = segment.speakerLabel;
    turn.startTime = segment.startTime;
    turn.endTime = segment.endTime;
    turn.text = trimmed;
    turn.isProvisional = segment.isProvisional;
    turn.confirmedTextCharacterCount = segment.isProvisional ? 0 : Graphemes::count(trimmed);
    return turn;
}

} // namespace

bool isCJK(QStringView character)
{
    // The loop below would accept an empty view, as it has no code point to reject.
    if (character.isEmpty()) {
        return false;
    }
    CodePointReader it(character);
    while (it.hasNext()) {
        if (!isCJKCodePoint(it.next())) {
            return false;
        }
    }
    return true;
}

QVector<TranscriptTurn> build(const QVector<TranscriptSegment>& segments)
{
    QVector<TranscriptTurn> turns;
    // Describes the last turn only, and is reset whenever a new turn is appended.
    bool lastTurnSimple = true;
    for (const TranscriptSegment& segment : segments) {
        const QString trimmed = trimmedText(segment.text);
        // A blank segment is passed over without closing the turn, so its neighbours can still
        // join.
        if (trimmed.isEmpty()) {
            continue;
        }
        if (!turns.isEmpty() && joins(turns.last(), segment)) {
            join(turns.last(), lastTurnSimple, segment, trimmed);
        } else {
            turns.append(startTurn(segment, trimmed));
            lastTurnSimple = Graphemes::isSimple(trimmed);
        }
    }
    return turns;
}

QString markdown(const QVector<TranscriptSegment>& segments)
{
    return markdownOfTurns(build(segments));
}

QString markdownOfTurns(const QVector<TranscriptTurn>& turns)
{
    QString text;
    qsizetype size = 0;
    for (const TranscriptTurn& turn : turns) {
        // The extra 32 is room for the time, name and markup of a line; it is only an estimate,
        // and the string grows if a label is longer.
        size += turn.text.size() + 32;
    }
    text.reserve(size);
    for (const TranscriptTurn& turn : turns) {
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        const QString name = turn.speaker == Speaker::you ? QStringLiteral("You") : turn.speakerLabel.value_or(QStringLiteral("Other"));
        text += turn.formattedTime() + QStringLiteral(" **") + name + QStringLiteral(":** ") + turn.text;
    }
    return text;
}

} // namespace kelvra::TranscriptTurnBuilder
