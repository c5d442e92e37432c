/*
 * Serves colours, fonts and the motion flag to QML as read-only properties. The colours are read
 * from a palette kept in step with the appearance, and C++ code changes both through one setter
 * and the motion flag through another. Both setters share a single signal. The font properties are
 * CONSTANT: they are worked out from LumraTheme at each read and take no account of the
 * appearance.
 */
#pragma once

#include "ui/presentation/lumra_theme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

// LumraTheme for the views: the palette of the current appearance, the fonts, and whether motion is
// reduced. The program follows the desktop's settings (SystemAppearance); tests and the screenshot
// script set them.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(QColor paper READ paper NOTIFY changed)
    Q_PROPERTY(QColor paperDeep READ paperDeep NOTIFY changed)
    Q_PROPERTY(QColor sheet READ sheet NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor faint READ faint NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)
    Q_PROPERTY(QColor vermilion READ vermilion NOTIFY changed)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QFont wordmark READ wordmark CONSTANT)
    Q_PROPERTY(QString serifFamily READ serifFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
public:
    explicit Theme(QObject* parent = nullptr);

    Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance appearance);
    bool dark() const { return m_appearance == Appearance::dark; }
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    // The reference stays bound to this object's member, so after setAppearance() it shows the new
    // colours; copy the palette to keep the old ones.
    const LumraPalette& palette() const { return m_palette; }
    QColor paper() const { return m_palette.paper; }
    QColor paperDeep() const { return m_palette.paperDeep; }
    QColor sheet() const { return m_palette.sheet; }
    QColor ink() const { return m_palette.ink; }
    QColor muted() const { return m_palette.muted; }
    QColor faint() const { return m_palette.faint; }
    QColor line() const { return m_palette.line; }
    QColor vermilion() const { return m_palette.vermilion; }
    QColor yellow() const { return m_palette.yellow; }
    QColor orange() const { return m_palette.orange; }
    QColor green() const { return m_palette.green; }
    QColor secondary() const { return m_palette.secondary; }
    QColor tertiary() const { return m_palette.tertiary; }
    QFont wordmark() const { return LumraTheme::wordmark(); }
    QString serifFamily() const;
    QString monoFamily() const;

Q_SIGNALS:
    // Shared by the properties that can change, so a change of motion alone also makes the colour
    // bindings read again.
    void changed();

private:
    // Must stay declared above m_palette: members are initialised in declaration order, and the
    // constructor reads this default to pick the first palette.
    Appearance m_appearance = Appearance::light;
    bool m_reduceMotion = false;
    LumraPalette m_palette;
};

} // namespace kelvra
