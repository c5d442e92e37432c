#pragma once

#include "ui/presentation/lumra_theme.h"

#include <QObject>
#include <QDBusMessage>
#include <QVariant>

#include <optional>



namespace kelvra {

// The desktop's light/dark preference and whether it wants animations, from the XDG desktop portal
// (org.freedesktop.portal.Settings: "org.freedesktop.appearance" "color-scheme" and
// "org.gnome.desktop.interface" "enable-animations"), followed as they change. Without a portal
// the application palette's window lightness decides the appearance and animations stay on.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(QObject* parent = nullptr);

    Appearance appearance() const;
    bool reduceMotion() const { return m_animationsEnabled.has_value() && !*m_animationsEnabled; }

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 has no preference.
    static std::optional<Appearance> fromColorScheme(uint value);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // The portal's SettingChanged signal: group, key and the new value.
    void onSettingChanged(const QDBusMessage& message);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    std::optional<Appearance> m_portalAppearance;
    std::optional<bool> m_animationsEnabled;
};

} // namespace kelvra
