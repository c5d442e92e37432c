#include "transcript/transcript_turn.h"

#include <cmath>

namespace kelvra {

QString TranscriptTurn::makeID(Speaker speaker, double startTime)
{
    // std::llround rounds halves away from zero.
    return speakerRawValue(speaker) + QLatin1Char('|') + QString::number(std::llround(startTime * 100.0));
}

QString TranscriptTurn::formattedTime() const
{
    const auto totalSeconds = static_cast<long long>(std::trunc(startTime));
    const long long minutes = totalSeconds / 60;
    const long long seconds = totalSeconds % 60;
    return QStringLiteral("[%1:%2]").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

} // namespace kelvra
