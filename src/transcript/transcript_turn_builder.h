#pragma once

#include "transcript/transcript_segment.h"
#include "transcript/transcript_turn.h"

#include <QString>
#include <QVector>

namespace kelvra::TranscriptTurnBuilder {

// Consecutive segments of one speaker joined into display turns, in one pass over the segments
// in the order given.
QVector<TranscriptTurn> build(const QVector<TranscriptSegment>& segments);

// One line per turn, "[mm:ss] **Name:** text", joined with line feeds, no trailing line feed.
QString markdown(const QVector<TranscriptSegment>& segments);
// The same from turns already built.
QString markdownOfTurns(const QVector<TranscriptTurn>& turns);

// True when every code point of the character is kana, a CJK ideograph or a Hangul syllable.
bool isCJK(QStringView character);

} // namespace kelvra::TranscriptTurnBuilder
