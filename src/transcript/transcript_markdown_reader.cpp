/*
 * Matches each line against one pattern to collect speaker, text and start time, then makes a
 * second pass for the end times, since each depends on the turn that follows.
 */
#include "transcript/transcript_markdown_reader.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvra::TranscriptMarkdownReader {
namespace {

// About how long a word takes to say, for the end of the last turn.
constexpr double secondsPerWord = 0.4;
constexpr double shortestLastTurn = 1.0;

} // namespace

QVector<TranscriptSegment> read(const QString& markdown)
{
    // Minutes may have more than two digits: "75:30" becomes 4530 seconds.
    static const QRegularExpression turnLine(QStringLiteral("^\\[(\\d+):(\\d{2})\\] \\*\\*([^*]+):\\*\\* ?(.*)$"));
    QVector<TranscriptSegment> segments;
    for (const QStringView line : QStringView(markdown).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = turnLine.match(line.toString());
        if (!match.hasMatch()) continue;
        TranscriptSegment segment;
        const QString name = match.captured(3);
        segment.speaker = name == QLatin1String("You") ? Speaker::you : Speaker::other;
        // "Other" is the unlabelled form, so storing it as a label would make it look like a named
        // speaker.
        if (segment.speaker == Speaker::other && name != QLatin1String("Other")) segment.speakerLabel = name;
        segment.text = match.captured(4);
        segment.startTime = match.captured(1).toDouble() * 60 + match.captured(2).toDouble();
        segments.append(segment);
    }
    for (qsizetype i = 0; i < segments.size(); ++i) {
        TranscriptSegment& segment = segments[i];
        const qsizetype words = segment.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        const double spoken = std::max(shortestLastTurn, static_cast<double>(words) * secondsPerWord);
        // If the next stamp is earlier than this one, the turn gets zero length instead of a
        // negative one.
        segment.endTime = i + 1 < segments.size() ? std::max(segments[i + 1].startTime, segment.startTime) : segment.startTime + spoken;
    }
    return segments;
}

} // namespace kelvra::TranscriptMarkdownReader
