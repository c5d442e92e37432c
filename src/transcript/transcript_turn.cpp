/*
 * Derives two text forms of a turn from its start time: a key of speaker and hundredths of a
 * second, and a clock label in whole seconds.
 */
#include "transcript/transcript_turn.h"

#include <cmath>
#include <cstdio>

namespace kelvra {

QString TranscriptTurn::makeID(Speaker speaker, double startTime)
{
    // std::llround rounds halves away from zero.
    return speakerRawValue(speaker) + QLatin1Char('|') + QString::number(std::llround(startTime * 100.0));
}

QString TranscriptTurn::formattedTime() const
{
    // The fraction is dropped, not rounded: 59.9 gives [00:59], and 3725.0 gives [62:05].
    const auto totalSeconds = static_cast<long long>(std::trunc(startTime));
    const long long minutes = totalSeconds / 60;
    const long long seconds = totalSeconds % 60;
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "[%02lld:%02lld]", minutes, seconds);
    return QString::fromLatin1(buffer, length);
}

} // namespace kelvra
