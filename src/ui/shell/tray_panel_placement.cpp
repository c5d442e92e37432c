#include "ui/shell/tray_panel_placement.h"

#include <algorithm>

namespace kelvra {

QPoint trayPanelPosition(const QRect& anchor, const QSize& panel, const QRect& available, int gap)
{
    const bool iconInUpperHalf = anchor.center().y() < available.center().y();
    int x = anchor.center().x() - panel.width() / 2;
    int y = iconInUpperHalf ? anchor.bottom() + 1 + gap : anchor.top() - gap - panel.height();

    // A panel larger than the area starts at its top-left corner.
    x = std::max(available.left(), std::min(x, available.right() + 1 - panel.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - panel.height()));
    return {x, y};
}

} // namespace kelvra
