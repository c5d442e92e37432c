/*
 * Supplies the colours and fonts for one appearance. palette() passes each light and dark pair
 * through adaptive(), which picks one of the two, so a caller has to ask for a new palette when
 * the appearance changes. The fonts do not depend on the appearance.
 */
#include "ui/presentation/lumra_theme.h"

#include <QFontDatabase>

namespace kelvra::LumraTheme {

QColor adaptive(quint32 light, quint32 dark, Appearance appearance)
{
    // fromRgb ignores the alpha byte and yields an opaque colour, so the 24-bit numbers need no
    // 0xFF prefix.
    return QColor::fromRgb(appearance == Appearance::dark ? dark : light);
}

LumraPalette palette(Appearance a)
{
    // Designated initializers must follow the order of LumraPalette's fields.
    return {
        .paper = adaptive(0xEEE9DF, 0x24231F, a),
        .paperDeep = adaptive(0xE3DBCE, 0x1D1D1A, a),
        .sheet = adaptive(0xF8F5EE, 0x2B2A26, a),
        .ink = adaptive(0x20211D, 0xF0EBE1, a),
        .muted = adaptive(0x706F67, 0xAAA79E, a),
        .faint = adaptive(0xAAA69B, 0x77746D, a),
        .line = adaptive(0xC7C1B6, 0x4B4943, a),
        .vermilion = adaptive(0xBD3B2D, 0xD66A5D, a),
        // Chosen to sit on the paper colours with the same weight as the vermilion.
        .yellow = adaptive(0xA8820A, 0xD9B84A, a),
        .orange = adaptive(0xC4661B, 0xE39552, a),
        .green = adaptive(0x3D7F4A, 0x74B682, a),
        .secondary = adaptive(0x706F67, 0xAAA79E, a),
        .tertiary = adaptive(0xAAA69B, 0x6A6760, a),
    };
}

QFont serif(qreal pointSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("serif"));
    // The hint steers font matching to a serif face when no family of that name is installed.
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont wordmark() { return serif(22, QFont::Medium); }

QFont monospaced(qreal pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

} // namespace kelvra::LumraTheme
