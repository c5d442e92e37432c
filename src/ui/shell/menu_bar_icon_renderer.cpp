/*
 * Turns a recording state and a panel tone into pixels by two routes that end in the same routine,
 * paintBars. image() allocates a bitmap and paints it once, while icon() hands QIcon an engine
 * that keeps just the state and the tone and paints again for each pixmap requested. paintBars
 * takes heights, rectangles and colour from the renderer's static functions, so a change to the
 * geometry there reaches both routes. The engine's state and tone are fixed at construction, so
 * showing another state takes a new icon.
 */
#include "ui/shell/menu_bar_icon_renderer.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace kelvra {
namespace {

// Sizes the tray is likely to ask for; the engine draws any other size just as well.
const QList<QSize> commonTraySizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};

void paintBars(QPainter& painter, const QRectF& target, RecordingState::Kind kind, PanelTone tone)
{
    using R = KelvraMenuBarIconRenderer;
    // The tighter dimension sets the scale, and the other one gets the slack as equal margins. For
    // a 22 x 22 target the scale is min(22/21, 22/18) = 1.048, so the design fills the width and
    // is 18.86 high, which puts the origin at y = 1.57.
    const double scale = std::min(target.width() / R::designWidth, target.height() / R::designHeight);
    const QPointF origin(target.x() + (target.width() - R::designWidth * scale) / 2.0,
                         target.y() + (target.height() - R::designHeight * scale) / 2.0);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(R::barColor(tone));
    const auto heights = R::barHeights(kind);
    for (int i = 0; i < R::barCount; ++i) {
        const QRectF bar = R::barRect(i, heights[static_cast<std::size_t>(i)]);
        const QRectF scaled(origin.x() + bar.x() * scale, origin.y() + bar.y() * scale, bar.width() * scale, bar.height() * scale);
        painter.drawRoundedRect(scaled, R::cornerRadius * scale, R::cornerRadius * scale);
    }
    painter.restore();
}

class MenuBarIconEngine final : public QIconEngine {
public:
    MenuBarIconEngine(RecordingState::Kind kind, PanelTone tone) : m_kind(kind), m_tone(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Multiplying keeps an opacity the caller has already set: 0.5 becomes 0.2. The save and
        // restore keep the dimming from leaking into what the caller draws next.
        if (mode == QIcon::Disabled) {
            painter->save();
            painter->setOpacity(painter->opacity() * 0.4);
            paintBars(*painter, rect, m_kind, m_tone);
            painter->restore();
        } else {
            paintBars(*painter, rect, m_kind, m_tone);
        }
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks in device pixels already: `size` includes `scale`.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved into the pixmap; a
            // painter must not outlive or still be active on the image it draws to.
            QPainter painter(&image);
            paint(&painter, QRect(QPoint(0, 0), image.size()), mode, state);
        }
        // Set after painting: on an image that already carries the ratio, QPainter works in
        // logical units, and bars laid out for the full pixel size would come out too large by
        // that factor.
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(std::move(image));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return commonTraySizes; }
    QString key() const override { return QStringLiteral("kelvra-menu-bar-icon"); }
    QIconEngine* clone() const override { return new MenuBarIconEngine(m_kind, m_tone); }

private:
    RecordingState::Kind m_kind;
    PanelTone m_tone;
};

} // namespace

std::array<double, KelvraMenuBarIconRenderer::barCount> KelvraMenuBarIconRenderer::barHeights(RecordingState::Kind kind)
{
    switch (kind) {
    case RecordingState::Kind::idle: return {6, 11, 17, 9, 14};
    case RecordingState::Kind::recording: return {7, 13, 18, 10, 15};
    case RecordingState::Kind::processing: return {6, 11, 16, 11, 6};
    case RecordingState::Kind::error: return {16, 7, 5, 7, 16};
    case RecordingState::Kind::done: return {5, 9, 14, 18, 12};
    }
    // Reached by a value that none of the cases lists; it gets the idle heights, so bars are still
    // drawn.
    return {6, 11, 17, 9, 14};
}

QRectF KelvraMenuBarIconRenderer::barRect(int index, double height)
{
    // The middle bar of the idle state, index 2 and height 17, starts at x = 1.25 + 4 * 2 = 9.25
    // and y = (18 - 17) / 2 = 0.5.
    return {firstBarX + (barWidth + barGap) * index, (designHeight - height) / 2.0, barWidth, height};
}

QColor KelvraMenuBarIconRenderer::barColor(PanelTone tone)
{
    return tone == PanelTone::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QImage KelvraMenuBarIconRenderer::image(RecordingState::Kind kind, QSize logicalSize, PanelTone tone, qreal devicePixelRatio)
{
    // Fractional ratios are rounded to whole pixels, not cut off: 22 points at 1.25 give 27.5 and
    // so 28 pixels. The bars are then fitted to the rounded size.
    const QSize pixels(static_cast<int>(std::lround(logicalSize.width() * devicePixelRatio)),
                       static_cast<int>(std::lround(logicalSize.height() * devicePixelRatio)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        paintBars(painter, QRectF(QPointF(0, 0), QSizeF(pixels)), kind, tone);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon KelvraMenuBarIconRenderer::icon(RecordingState::Kind kind, PanelTone tone)
{
    return QIcon(new MenuBarIconEngine(kind, tone)); // QIcon owns its engine
}

QString KelvraMenuBarIconRenderer::accessibilityLabel(RecordingState::Kind kind)
{
    switch (kind) {
    case RecordingState::Kind::recording: return QStringLiteral("lumra. is recording");
    case RecordingState::Kind::processing: return QStringLiteral("lumra. is processing");
    case RecordingState::Kind::error: return QStringLiteral("lumra. needs attention");
    case RecordingState::Kind::idle: return QStringLiteral("lumra. is ready");
    case RecordingState::Kind::done: return QStringLiteral("lumra. notes are ready");
    }
    return QStringLiteral("lumra. is ready");
}

} // namespace kelvra
