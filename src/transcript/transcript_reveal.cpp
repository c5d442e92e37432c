/*
 * Finds the latest-ending provisional turn overall and the latest from "You" in one pass, then
 * chooses between the two.
 */
#include "transcript/transcript_reveal.h"

namespace kelvra::TranscriptReveal {

std::optional<QString> animationOwner(const QVector<TranscriptTurn>& turns, double youPriorityWindow)
{
    const TranscriptTurn* latest = nullptr;
    const TranscriptTurn* latestYou = nullptr;
    for (const TranscriptTurn& turn : turns) {
        if (!turn.isProvisional) {
            continue;
        }
        // The strict comparison keeps the earlier turn in the list when ends are equal.
        if (!latest || turn.endTime > latest->endTime) {
            latest = &turn;
        }
        if (turn.speaker == Speaker::you && (!latestYou || turn.endTime > latestYou->endTime)) {
            latestYou = &turn;
        }
    }
    if (!latest) {
        return std::nullopt;
    }
    constexpr double timeTolerance = 1e-9; // end times are doubles; the window holds to within this
    // With a window of 2, "You" ending at 9 beats a turn ending at 11.
    if (latestYou && latest->endTime - latestYou->endTime <= youPriorityWindow + timeTolerance) {
        return latestYou->id;
    }
    return latest->id;
}

} // namespace kelvra::TranscriptReveal
