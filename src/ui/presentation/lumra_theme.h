#pragma once

#include <QColor>
#include <QFont>

namespace kelvra {

enum class Appearance { light, dark };

// The colours of every screen, resolved for one appearance.
struct LumraPalette {
    QColor paper;
    QColor paperDeep;
    QColor sheet;
    QColor ink;
    QColor muted;
    QColor faint;
    QColor line;
    QColor vermilion;
    // Status colours beside the brand's own: processing, attention, notes ready.
    QColor yellow;
    QColor orange;
    QColor green;
    // Secondary and tertiary text (timestamps, typed-ahead text, decorative symbols).
    QColor secondary;
    QColor tertiary;
};

namespace LumraTheme {

// The light or dark value of one adaptive colour, given as 24-bit 0xRRGGBB numbers.
QColor adaptive(quint32 light, quint32 dark, Appearance appearance);

LumraPalette palette(Appearance appearance);

// The wordmark "lumra.": the serif family, 22 points, medium weight.
QFont wordmark();
// Small type of labels, badges and chips.
QFont monospaced(qreal pointSize, QFont::Weight weight = QFont::Normal);
// Headings and note titles.
QFont serif(qreal pointSize, QFont::Weight weight = QFont::Normal);

} // namespace LumraTheme
} // namespace kelvra
