/*
 * Applies changes of appearance and motion, and resolves the two font families through QFontInfo.
 */
#include "ui/models/theme.h"

#include <QFontInfo>

namespace kelvra {

Theme::Theme(QObject* parent) : QObject(parent), m_palette(LumraTheme::palette(m_appearance)) {}

void Theme::setAppearance(Appearance appearance)
{
    if (appearance != m_appearance) {
        m_appearance = appearance;
        // Replaced before the signal goes out, because bindings read the colours again when they
        // receive it.
        m_palette = LumraTheme::palette(appearance);
        Q_EMIT changed();
    }
}

void Theme::setReduceMotion(bool reduce)
{
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        Q_EMIT changed();
    }
}

QString Theme::serifFamily() const { return QFontInfo(LumraTheme::serif(12)).family(); }

QString Theme::monoFamily() const { return QFontInfo(LumraTheme::monospaced(12)).family(); }

} // namespace kelvra
