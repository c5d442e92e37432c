#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kelvra::PanelPlacement {

// Where the panel's top-left corner goes: centred under a tray icon in the top half of the screen
// or above one in the bottom half, 4 pixels off it, and kept inside the screen's available area.
// The anchor is the tray icon's geometry, or a 1×1 rectangle at the pointer when the tray host does
// not tell where its icon is.
QPoint topLeft(const QRect& anchor, const QSize& panel, const QRect& available);

} // namespace kelvra::PanelPlacement
