#pragma once

#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace kelvra {

// Whether the desktop wants animations, from the XDG desktop portal's settings
// ("org.gnome.desktop.interface" "enable-animations"), followed as it changes. Without a portal, or
// when it does not know the setting, animations stay on. (Light and dark come from
// DesktopColorScheme, which reads the same portal.)
class DesktopAnimations : public QObject {
    Q_OBJECT
public:
    explicit DesktopAnimations(QObject* parent = nullptr);

    bool reduceMotion() const { return m_animationsEnabled.has_value() && !*m_animationsEnabled; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    // The portal's SettingChanged signal: group, key and the new value.
    void onSettingChanged(const QDBusMessage& message);

private:
    void apply(const QString& group, const QString& key, const QVariant& value);

    std::optional<bool> m_animationsEnabled;
};

} // namespace kelvra
