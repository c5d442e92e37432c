/*
 * Computes the panel's corner from the anchor, then clamps it to the available area.
 */
#include "ui/presentation/panel_placement.h"

#include <algorithm>

namespace kelvra::PanelPlacement {

QPoint topLeft(const QRect& anchor, const QSize& panel, const QRect& available)
{
    constexpr int gap = 4;
    const bool anchorInTopHalf = anchor.center().y() < available.center().y();
    int x = anchor.center().x() - panel.width() / 2;
    // QRect::bottom() is top + height - 1, hence the + 1: an anchor at y 0 with height 24 puts the
    // panel at 28.
    int y = anchorInTopHalf ? anchor.bottom() + 1 + gap : anchor.top() - gap - panel.height();
    // The max keeps clamp's upper bound from falling below its lower one, which would be
    // undefined; a panel too wide for the area starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - panel.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - panel.height()));
    return {x, y};
}

} // namespace kelvra::PanelPlacement
