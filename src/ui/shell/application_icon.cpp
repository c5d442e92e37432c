/*
 * Computes one set of rectangles in canvas units and paints it two ways, as SVG text and as a
 * raster image of a requested size. The bars come from the tray renderer's constants and idle
 * heights, enlarged by a single factor so their proportions hold. Nothing is cached: svg() and
 * image() ask for the geometry on every call, so a change to the tray design reaches both.
 */
#include "ui/shell/application_icon.h"

#include "ui/shell/menu_bar_icon_renderer.h"

#include <QPainter>

namespace kelvra {
namespace {

using TrayIcon = KelvraMenuBarIconRenderer;

// Tray design points to canvas units: the bar group spans barGroupShare of the tile.
double scale()
{
    const double groupWidth = TrayIcon::barCount * TrayIcon::barWidth + (TrayIcon::barCount - 1) * TrayIcon::barGap;
    // The tile is 256 - 2 * 8 = 240 units wide, so the group spans 240 * 0.6 = 144 units.
    return ApplicationIcon::tileRect().width() * ApplicationIcon::barGroupShare / groupWidth;
}

QString number(double value) { return QString::number(value, 'f', 2); }

QString svgRect(const QRectF& rect, double radius, const QColor& color)
{
    return QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>\n")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()), number(radius), color.name());
}

} // namespace

QColor ApplicationIcon::tileColor() { return QColor::fromRgb(0x20211D); }
QColor ApplicationIcon::barColor() { return QColor::fromRgb(0xEEE9DF); }

QRectF ApplicationIcon::tileRect()
{
    return {tileMargin, tileMargin, canvas - 2 * tileMargin, canvas - 2 * tileMargin};
}

double ApplicationIcon::barCornerRadius() { return TrayIcon::cornerRadius * scale(); }

QVector<QRectF> ApplicationIcon::barRects()
{
    const double factor = scale();
    // The tray design, scaled about its centre onto the tile's centre.
    const QPointF origin(canvas / 2 - TrayIcon::designWidth * factor / 2, canvas / 2 - TrayIcon::designHeight * factor / 2);
    // Needs at least barCount entries, since the loop indexes it by bar number.
    const auto heights = TrayIcon::barHeights(RecordingState::Kind::idle);
    QVector<QRectF> bars;
    for (int i = 0; i < TrayIcon::barCount; ++i) {
        const QRectF bar = TrayIcon::barRect(i, heights[static_cast<std::size_t>(i)]);
        bars.append(QRectF(origin.x() + bar.x() * factor, origin.y() + bar.y() * factor, bar.width() * factor, bar.height() * factor));
    }
    return bars;
}

QByteArray ApplicationIcon::svg()
{
    QString text = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
                       .arg(static_cast<int>(canvas));
    text += svgRect(tileRect(), tileCornerRadius, tileColor());
    for (const QRectF& bar : barRects()) {
        text += svgRect(bar, barCornerRadius(), barColor());
    }
    text += QStringLiteral("</svg>\n");
    return text.toUtf8();
}

QImage ApplicationIcon::image(int pixels)
{
    // A new QImage holds uninitialised pixels, hence the fill before painting.
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // The default pen would stroke an outline and make each shape larger than its rectangle.
    painter.setPen(Qt::NoPen);
    // canvas is a double, so the division keeps fractions: 64 pixels gives a factor of 0.25 and a
    // tile margin of 2 pixels.
    painter.scale(pixels / canvas, pixels / canvas);
    painter.setBrush(tileColor());
    painter.drawRoundedRect(tileRect(), tileCornerRadius, tileCornerRadius);
    painter.setBrush(barColor());
    for (const QRectF& bar : barRects()) {
        painter.drawRoundedRect(bar, barCornerRadius(), barCornerRadius());
    }
    return result;
}

} // namespace kelvra
