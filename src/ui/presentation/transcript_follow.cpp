#include "ui/presentation/transcript_follow.h"

#include <cmath>

namespace kelvra {

namespace {
constexpr double bottomSlack = 48;   // content ending this close to the bottom counts as "at the end"
constexpr double scrollThreshold = 1; // movements below a point are layout noise
} // namespace

void TranscriptAutoScrollState::contentFrameChanged(const TranscriptContentFrame& frame, double viewportHeight, bool allowsUserScrolling)
{
    if (!allowsUserScrolling) {
        followsLatest = true;
        return;
    }
    if (viewportHeight <= 0) {
        return;
    }
    if (frame.maxY <= viewportHeight + bottomSlack) {
        followsLatest = true;
    } else if (previousFrame && frame.minY - previousFrame->minY > scrollThreshold &&
               std::abs((frame.maxY - frame.minY) - (previousFrame->maxY - previousFrame->minY)) < scrollThreshold) {
        followsLatest = false;
    }
    previousFrame = frame;
}

} // namespace kelvra
