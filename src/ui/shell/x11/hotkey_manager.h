#pragma once

#include "app/neighbours.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace kelvra {

// The global start/stop shortcut Super+Shift+X on X11: a passive key grab on the root window,
// taken with every combination of NumLock and CapsLock so the lock keys do not disable it. The
// manager keeps its own connection to the X server (opened at the first registration), so it
// works whichever Qt platform plugin the program runs on; presses are read from that connection
// by a socket notifier on the main thread and reported once per press (key repeat is ignored).
//
// Use (main thread): hand it to the coordinator as CoordinatorEnvironment::hotkeys (through the
// runtime's options); the coordinator sets the pressed callback and registers or unregisters it
// as the setting says. registerHotkey() fails with a HotkeyError value, never fatally: no X
// display, a Wayland session, no X key in the layout, or another client that already grabbed the
// combination (also logged under "app"); lastError() keeps that reason for the settings window and
// registrationChanged() announces every change. unregisterHotkey() releases the grab at once. The
// callback must not destroy the manager.
class HotkeyManager : public QObject, public HotkeyRegistering {
    Q_OBJECT
public:
    // `displayName` as in $DISPLAY; empty: $DISPLAY.
    explicit HotkeyManager(QByteArray displayName = {}, QObject* parent = nullptr);
    ~HotkeyManager() override;

    void setPressedCallback(std::function<void()> onPressed) override { m_onPressed = std::move(onPressed); }
    Status<> registerHotkey() override;
    void unregisterHotkey() override;

    bool isRegistered() const { return !m_grabbedModifiers.isEmpty(); }
    // Why the last registration failed, for the settings to show; cleared by a registration that
    // works and by unregistering.
    const std::optional<Error>& lastError() const { return m_lastError; }

Q_SIGNALS:
    // isRegistered() or lastError() changed.
    void registrationChanged();

private:
    struct Connection;
    struct Keys {
        uint8_t keycode = 0;
        uint16_t base = 0;
        QVector<uint16_t> variants; // base with each combination of the lock modifiers
    };

    Status<> tryRegister();
    void setOutcome(std::optional<Error> error);
    Status<> connectToDisplay();
    std::optional<Keys> lookUpKeys();
    Status<> grab(const Keys& keys);
    void ungrab();
    void readEvents();

    QByteArray m_displayName;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier; // reads m_connection; goes before it
    std::function<void()> m_onPressed;
    uint8_t m_keycode = 0;
    std::optional<Error> m_lastError;
    QVector<uint16_t> m_grabbedModifiers;
    bool m_detectableRepeat = false;
    uint8_t m_xkbFirstEvent = 0; // 0: no XKB events selected
    bool m_keyDown = false;
    uint32_t m_lastPressTime = 0;
    uint32_t m_lastReleaseTime = 0;
};

} // namespace kelvra
