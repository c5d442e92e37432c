#pragma once

#include "transcript/transcript_turn.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kelvra::TranscriptReveal {

// The one provisional turn whose text the live view animates: the latest provisional turn, unless a
// provisional "You" turn ends within `youPriorityWindow` seconds of it.
std::optional<QString> animationOwner(const QVector<TranscriptTurn>& turns, double youPriorityWindow);

} // namespace kelvra::TranscriptReveal
