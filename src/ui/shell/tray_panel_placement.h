#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kelvra {

// Where the panel opens beside the tray icon: below an icon in the upper half of the screen
// (a top panel), above one in the lower half (a bottom panel), centred on the icon horizontally,
// and always kept inside the screen's available area (which excludes the desktop's own panels).
// `anchor` is TrayIcon::anchorRect(); `available` is the screen's QScreen::availableGeometry().
QPoint trayPanelPosition(const QRect& anchor, const QSize& panel, const QRect& available, int gap = 4);

} // namespace kelvra
