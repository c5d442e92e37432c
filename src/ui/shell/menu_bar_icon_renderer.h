#pragma once

#include "app/recording_state.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>

namespace kelvra {

// The background the icon sits on: black bars on light panels, white bars on dark ones.
enum class PanelTone { light, dark };

// The tray icon: five rounded bars whose heights show the recording state at a glance. The design
// is 21 x 18 points; every image is that design scaled uniformly into the requested size and
// centred, so any tray size (16, 22, 24, 32 px, non-square slots, HiDPI scale factors) gets crisp
// bars in the same proportions.
//
// Pure drawing, no platform calls: usable on any thread, though the shell calls it on the main
// thread whenever the state or the panel's tone changes.
class KelvraMenuBarIconRenderer {
public:
    static constexpr double designWidth = 21.0;
    static constexpr double designHeight = 18.0;
    static constexpr int barCount = 5;
    static constexpr double barWidth = 2.5;
    static constexpr double barGap = 1.5;
    // (21 - (5 * 2.5 + 4 * 1.5)) / 2: the bar group is centred horizontally.
    static constexpr double firstBarX = (designWidth - (barCount * barWidth + (barCount - 1) * barGap)) / 2.0;
    static constexpr double cornerRadius = 1.25;

    // Bar heights in points, left to right.
    static std::array<double, barCount> barHeights(RecordingState::Kind kind);
    // Bar `index` of a state in design points: centred vertically, 4 points apart.
    static QRectF barRect(int index, double height);

    static QColor barColor(PanelTone tone);

    // The icon drawn into `logicalSize` device-independent pixels at `devicePixelRatio`; the image
    // has logicalSize * devicePixelRatio pixels and carries that ratio. Transparent background.
    static QImage image(RecordingState::Kind kind, QSize logicalSize, PanelTone tone, qreal devicePixelRatio = 1.0);

    // An icon that draws itself at whatever size and scale the tray asks for.
    static QIcon icon(RecordingState::Kind kind, PanelTone tone);

    // The tooltip and accessible name of the icon.
    static QString accessibilityLabel(RecordingState::Kind kind);
};

} // namespace kelvra
