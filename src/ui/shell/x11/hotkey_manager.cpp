/*
 * Grabs the global shortcut on the X root window over an XCB connection of its own and calls
 * m_onPressed once per real key press. Registration runs in a fixed order: check the session,
 * connect, look up the keycode and modifier masks, then grab. Afterwards a socket notifier drives
 * readEvents(), which filters key repeat, grabs anew when the keyboard mapping changes and notices
 * a lost connection. m_keycode and m_grabbedModifiers record what the server holds for this
 * client, and ungrab() releases exactly that.
 */
#include "ui/shell/x11/hotkey_manager.h"

#include "base/logger.h"
#include "ui/shell/global_shortcut.h"
#include "ui/shell/x11/hotkey_error.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
// xkb.h names a struct member `explicit`; rename it while the C header is read.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace kelvra {
namespace {

// The keys of globalShortcutText(); Shift is a modifier at a fixed place.
constexpr uint32_t keysymLowerX = 0x0078;
constexpr uint32_t keysymUpperX = 0x0058;
constexpr uint32_t keysymSuperL = 0xffeb;
constexpr uint32_t keysymSuperR = 0xffec;
// The lock key whose modifier each grab also covers.
constexpr uint32_t keysymNumLock = 0xff7f;
// The X protocol's error code for a key combination that another client has already grabbed.
constexpr uint8_t badAccess = 10;
// Key repeat sends presses at most a few hundred milliseconds apart; a longer gap is a new press
// even if its release was never seen.
constexpr uint32_t repeatGapMs = 1000;

void logApp(const QString& message)
{
    KelvraLogger::log(QStringLiteral("app"), message);
}

// XCB hands out replies, events and errors as malloc'ed memory that the caller must release with
// free().
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

} // namespace

// Owns the XCB connection, so an early return while connecting also closes it.
struct HotkeyManager::Connection {
    xcb_connection_t* x = nullptr;
    xcb_window_t root = XCB_NONE;

    ~Connection()
    {
        if (x) xcb_disconnect(x);
    }

    // Waits until the server has handled every request sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }
};

HotkeyManager::HotkeyManager(QByteArray displayName, QObject* parent) : QObject(parent), m_displayName(std::move(displayName))
{
}

HotkeyManager::~HotkeyManager()
{
    ungrab();
}

Status<> HotkeyManager::connectToDisplay()
{
    // Unregistering leaves the connection open, and a later registration reuses it here as long as
    // it has no error.
    if (m_connection && !xcb_connection_has_error(m_connection->x)) {
        return Ok{};
    }
    // A connection the server closed cannot be used again.
    m_notifier.reset();
    // The notifier goes before the connection because it watches the descriptor that disconnecting
    // closes. The fields below describe the old connection and must not carry over.
    m_connection.reset();
    m_detectableRepeat = false;
    m_xkbFirstEvent = 0;
    m_keyDown = false;

    // A display name given to the constructor wins over DISPLAY.
    const QByteArray name = m_displayName.isEmpty() ? qgetenv("DISPLAY") : m_displayName;
    if (name.isEmpty()) {
        return HotkeyError(HotkeyError::Kind::noDisplay);
    }
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->x = xcb_connect(name.constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, so the error has to be asked for; the
    // destructor still disconnects it.
    if (xcb_connection_has_error(connection->x)) {
        return HotkeyError(HotkeyError::Kind::noDisplay);
    }
    // The screen number comes from the display name: ":0.1" gives 1, so the loop steps once and
    // the root window is that of the second screen.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->x));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return HotkeyError(HotkeyError::Kind::noDisplay);
    }
    connection->root = screens.data->root;

    // Without detectable repeat the server interleaves each repeated press with a release.
    auto xkb = owned(xcb_xkb_use_extension_reply(connection->x, xcb_xkb_use_extension(connection->x, 1, 0), nullptr));
    if (xkb && xkb->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        auto flags = owned(xcb_xkb_per_client_flags_reply(
            connection->x, xcb_xkb_per_client_flags(connection->x, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
        // The reply carries the flags now in effect, so a server that does not support the flag
        // leaves this false and readEvents() falls back to comparing times.
        m_detectableRepeat = flags && (flags->value & flag) != 0;
        // Clients that use XKB hear of keymap changes through its events, not the core MappingNotify.
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t mapParts = 0xff; // every part of the keymap
        const xcb_xkb_select_events_details_t noDetails{};
        xcb_xkb_select_events_aux(connection->x, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts, &noDetails);
        // XKB events share this one event code and tell their kind in the second byte. It stays 0
        // without XKB, which readEvents() takes as "no such events".
        m_xkbFirstEvent = xcb_get_extension_data(connection->x, &xcb_xkb_id)->first_event;
    }

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection->x), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HotkeyManager::readEvents);
    // Stored last, so a failed attempt leaves m_connection null.
    m_connection = std::move(connection);
    return Ok{};
}

// Finds the keycode and modifier masks of the shortcut in the current keyboard mapping. Returns
// nothing when the server does not reply or no key carries an X.
std::optional<HotkeyManager::Keys> HotkeyManager::lookUpKeys()
{
    xcb_connection_t* x = m_connection->x;
    const xcb_setup_t* setup = xcb_get_setup(x);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;

    auto keyboard = owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    auto modifiers = owned(xcb_get_modifier_mapping_reply(x, xcb_get_modifier_mapping(x), nullptr));
    if (!keyboard || !modifiers) {
        return std::nullopt;
    }
    const int perKeycode = keyboard->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    // The mapping is a table with perKeycode keysyms for each keycode. With first = 8 and 7
    // columns, k = 45 starts at index 315 and stands for keycode 53.
    auto keycodesOf = [&](uint32_t keysym, bool firstColumnOnly) {
        QVector<uint8_t> found;
        for (int k = 0; k < count; ++k) {
            for (int column = 0; column < (firstColumnOnly ? 1 : perKeycode); ++column) {
                if (keysyms[k * perKeycode + column] == keysym) {
                    found.append(static_cast<uint8_t>(first + k));
                    break;
                }
            }
        }
        return found;
    };

    // A key that gives a plain x without modifiers is preferred. The later searches accept an x,
    // then an X, in any column, for layouts that have Latin letters only in a second group.
    QVector<uint8_t> xKeys = keycodesOf(keysymLowerX, true);
    if (xKeys.isEmpty()) xKeys = keycodesOf(keysymLowerX, false);
    if (xKeys.isEmpty()) xKeys = keycodesOf(keysymUpperX, false);
    if (xKeys.isEmpty()) {
        return std::nullopt;
    }

    // Which of Mod1..Mod5 carries a key: Super and NumLock are not at fixed places.
    const int perModifier = modifiers->keycodes_per_modifier;
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    auto maskOf = [&](const QVector<uint8_t>& keycodes) -> uint16_t {
        // Rows 0 to 2 are Shift, Lock and Control, so the search starts at Mod1. A key found in
        // row 6 gives 1 << 6 = 0x40, which is Mod4. Unused slots hold keycode 0, which no key has.
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                if (keycodes.contains(modifierKeys[modifier * perModifier + i])) {
                    return static_cast<uint16_t>(1U << modifier);
                }
            }
        }
        return 0;
    };
    uint16_t super = maskOf(keycodesOf(keysymSuperL, false) + keycodesOf(keysymSuperR, false));
    // Without a Super key in the modifier map, Mod4 is assumed, its usual place.
    if (super == 0) super = XCB_MOD_MASK_4;
    const uint16_t numLock = maskOf(keycodesOf(keysymNumLock, false));

    Keys keys;
    keys.keycode = xKeys.constFirst();
    keys.base = static_cast<uint16_t>(super | XCB_MOD_MASK_SHIFT);
    // A grab matches the exact modifier state, so each lock combination needs its own. With Super
    // on 0x40 and NumLock on 0x10 the variants are 0x41, 0x51, 0x43 and 0x53; without NumLock its
    // mask is 0 and the duplicates drop out, leaving 0x41 and 0x43.
    for (uint16_t locks : {uint16_t(0), numLock, uint16_t(XCB_MOD_MASK_LOCK), uint16_t(numLock | XCB_MOD_MASK_LOCK)}) {
        const auto variant = static_cast<uint16_t>(keys.base | locks);
        if (!keys.variants.contains(variant)) keys.variants.append(variant);
    }
    return keys;
}

Status<> HotkeyManager::grab(const Keys& keys)
{
    xcb_connection_t* x = m_connection->x;
    QVector<xcb_void_cookie_t> cookies;
    for (uint16_t modifiers : keys.variants) {
        // The requests are all sent before the first check waits for an answer. The asynchronous
        // modes keep keyboard and pointer events flowing while the grab is active.
        cookies.append(xcb_grab_key_checked(x, 1, m_connection->root, modifiers, keys.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    QVector<uint16_t> grabbed;
    bool refused = false;
    for (int i = 0; i < cookies.size(); ++i) {
        if (auto error = owned(xcb_request_check(x, cookies[i]))) {
            refused = true;
            logApp(QStringLiteral("Hotkey grab refused shortcut=") + globalShortcutText() + QStringLiteral(" modifiers=0x") +
                   QString::number(keys.variants[i], 16) + QStringLiteral(" xerror=") + QString::number(error->error_code) +
                   (error->error_code == badAccess ? QStringLiteral(" (held by another client)") : QString()));
        } else {
            grabbed.append(keys.variants[i]);
        }
    }
    if (refused) {
        // All variants or none: a half-working shortcut would depend on the lock keys.
        for (uint16_t modifiers : grabbed) {
            xcb_ungrab_key(x, keys.keycode, m_connection->root, modifiers);
        }
        // The ungrab requests are still queued; this makes sure the server has released them
        // before the failure is reported.
        m_connection->sync();
        return HotkeyError(HotkeyError::Kind::grabRefused);
    }
    // Set only when every variant was granted. The order is that of keys.variants, which the
    // comparison in readEvents() relies on.
    m_keycode = keys.keycode;
    m_grabbedModifiers = grabbed;
    return Ok{};
}

Status<> HotkeyManager::registerHotkey()
{
    if (isRegistered()) {
        return Ok{};
    }
    const Status<> registered = tryRegister();
    // Success clears the last error, failure stores it, and both emit registrationChanged.
    setOutcome(registered ? std::nullopt : std::optional<Error>(registered.error()));
    return registered;
}

void HotkeyManager::setOutcome(std::optional<Error> error)
{
    m_lastError = std::move(error);
    Q_EMIT registrationChanged();
}

Status<> HotkeyManager::tryRegister()
{
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    // Tested before connecting, because a Wayland session may well offer an X display through
    // XWayland, where a grab would not see keys typed into Wayland windows. When the session type
    // does not say "wayland", a Wayland display counts only if no X display is named.
    if (session == QLatin1String("wayland") || (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY") && m_displayName.isEmpty())) {
        return HotkeyError(HotkeyError::Kind::waylandSession);
    }
    if (auto connected = connectToDisplay(); !connected) {
        return connected;
    }
    const std::optional<Keys> keys = lookUpKeys();
    if (!keys) {
        return HotkeyError(HotkeyError::Kind::keyNotMapped);
    }
    if (auto grabbed = grab(*keys); !grabbed) {
        return grabbed;
    }
    logApp(QStringLiteral("Hotkey registered shortcut=") + globalShortcutText());
    // Replies read while registering may have queued events the socket notifier will not announce.
    QTimer::singleShot(0, this, &HotkeyManager::readEvents);
    return Ok{};
}

void HotkeyManager::ungrab()
{
    // On a dead connection there is nothing left to release, so just the record is cleared.
    if (!m_connection || m_grabbedModifiers.isEmpty() || xcb_connection_has_error(m_connection->x)) {
        m_grabbedModifiers.clear();
        return;
    }
    for (uint16_t modifiers : std::as_const(m_grabbedModifiers)) {
        xcb_ungrab_key(m_connection->x, m_keycode, m_connection->root, modifiers);
    }
    m_grabbedModifiers.clear();
    // The release may never arrive once the grab is gone; a key left marked as down could make the
    // next press look like a repeat.
    m_keyDown = false;
    m_connection->sync();
}

void HotkeyManager::unregisterHotkey()
{
    if (!isRegistered()) {
        return;
    }
    ungrab();
    logApp(QStringLiteral("Hotkey unregistered shortcut=") + globalShortcutText());
    setOutcome(std::nullopt);
}

void HotkeyManager::readEvents()
{
    if (!m_connection) {
        return;
    }
    xcb_connection_t* x = m_connection->x;
    // Presses are counted here and delivered at the very end, because the callback may delete this
    // object or change the registration while events are still being read.
    int presses = 0;
    bool mappingChanged = false;
    while (auto event = owned(xcb_poll_for_event(x))) {
        // The top bit marks events sent by another client with SendEvent and is not part of the
        // type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            if (press->detail != m_keycode) continue;
            // With detectable repeat a held key sends presses without releases: after one at 5000
            // ms, another at 5030 is a repeat, while one at 6200 is a new press as the gap is 1170
            // ms.
            const bool repeated = m_detectableRepeat ? m_keyDown && press->time - m_lastPressTime < repeatGapMs
                                                     : press->time == m_lastReleaseTime; // a repeat's release and press share a time
            m_keyDown = true;
            // Updated by repeats too, so the gap runs from the latest one and holding the key for
            // many seconds still counts once.
            m_lastPressTime = press->time;
            if (isRegistered() && !repeated) ++presses;
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            if (release->detail == m_keycode) {
                m_keyDown = false;
                m_lastReleaseTime = release->time;
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get());
            // A change of the pointer's buttons does not move keys.
            mappingChanged = mappingChanged || mapping->request != XCB_MAPPING_POINTER;
        } else if (m_xkbFirstEvent != 0 && type == m_xkbFirstEvent) {
            const uint8_t xkbType = reinterpret_cast<const uint8_t*>(event.get())[1];
            mappingChanged = mappingChanged || xkbType == XCB_XKB_MAP_NOTIFY || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY;
        }
    }
    if (xcb_connection_has_error(x)) {
        logApp(QStringLiteral("Hotkey connection to the X server lost shortcut=") + globalShortcutText());
        // A closed socket stays readable, so the notifier would otherwise fire without end. The
        // next registration attempt builds a new connection and notifier.
        m_notifier->setEnabled(false);
        m_grabbedModifiers.clear();
        setOutcome(HotkeyError(HotkeyError::Kind::noDisplay));
        return;
    }
    if (mappingChanged && isRegistered()) {
        // The X key or the modifiers may sit elsewhere now (another layout or keyboard): grab there.
        const std::optional<Keys> keys = lookUpKeys();
        // Many mapping events leave this shortcut where it was; the grabs then stay and no signal
        // is sent.
        if (!keys || keys->keycode != m_keycode || keys->variants != m_grabbedModifiers) {
            ungrab();
            // If the new grab fails, the old one is already released, so the shortcut is
            // unregistered and the error tells why.
            const Status<> grabbed = keys ? grab(*keys) : Status<>(HotkeyError(HotkeyError::Kind::keyNotMapped));
            if (!grabbed) {
                logApp(QStringLiteral("Hotkey lost after a keyboard change error=") + grabbed.error().description());
            }
            setOutcome(grabbed ? std::nullopt : std::optional<Error>(grabbed.error()));
        }
        // lookUpKeys() and grab() wait for replies, which can pull further events into XCB's queue
        // without the socket becoming readable again; another pass picks them up.
        QTimer::singleShot(0, this, &HotkeyManager::readEvents);
    }
    // A callback may destroy the manager, so the loop tests the weak pointer before each call.
    QPointer<HotkeyManager> self(this);
    for (int i = 0; i < presses && self; ++i) {
        if (m_onPressed) m_onPressed();
    }
}

} // namespace kelvra
