#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace kelvra {

// Whether the desktop is dark: the XDG desktop portal's "org.freedesktop.appearance" "color-scheme"
// (1 prefers dark, 2 prefers light) when a portal answers and states a preference, otherwise the
// application palette's window colour. Follows the portal's SettingChanged signal and palette changes.
//
// Use: construct on the main thread after the QGuiApplication, connect `changed`, call start().
// isDark() answers from the palette until the portal's answer arrives (or forever without a portal).
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

    explicit DesktopColorScheme(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Reads the portal once (asynchronously) and starts following its changes.
    void start();

    bool isDark() const;
    // The portal's stated preference, absent without a portal or with "no preference".
    std::optional<bool> portalPrefersDark() const { return m_portalPrefersDark; }

Q_SIGNALS:
    // isDark() may have changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void applyPortalValue(const QVariant& value);

    QDBusConnection m_connection;
    std::optional<bool> m_portalPrefersDark;
    bool m_started = false;
};

} // namespace kelvra
