#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QVector>

namespace kelvra {

// The application's icon for launchers and the installed package: the tray icon's five bars (its
// idle heights and proportions) in paper colour on a rounded ink tile, so the launcher and the tray
// show the same mark. One geometry gives both files: the SVG and any PNG size.
class ApplicationIcon {
public:
    // The drawing's coordinate space; svg() uses it as its view box.
    static constexpr double canvas = 256.0;
    static constexpr double tileMargin = 8.0;
    static constexpr double tileCornerRadius = 56.0;
    // The bars fill this share of the tile's width.
    static constexpr double barGroupShare = 0.6;

    static QColor tileColor();
    static QColor barColor();

    // The tile and the five bars in canvas units.
    static QRectF tileRect();
    static QVector<QRectF> barRects();
    static double barCornerRadius();

    // A standalone SVG document.
    static QByteArray svg();
    // The icon drawn at `pixels` x `pixels`, transparent outside the tile.
    static QImage image(int pixels);
};

} // namespace kelvra
