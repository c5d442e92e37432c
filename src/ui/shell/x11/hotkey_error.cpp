/*
 * Turns each reason for a failed shortcut registration into a sentence for the user; the text
 * depends on the stored kind and, except under Wayland, on globalShortcutText().
 */
#include "ui/shell/x11/hotkey_error.h"

#include "ui/shell/global_shortcut.h"

namespace kelvra {

QString HotkeyError::description() const
{
    switch (m_kind) {
    case Kind::noDisplay: return QStringLiteral("No X display to register the shortcut %1 on.").arg(globalShortcutText());
    case Kind::waylandSession:
        return QStringLiteral("Under Wayland applications cannot register global shortcuts; bind the command "
                              "kelvra --toggle-recording to a key in the desktop's keyboard settings instead.");
    case Kind::keyNotMapped: return QStringLiteral("The keyboard layout has no X key for the shortcut %1.").arg(globalShortcutText());
    case Kind::grabRefused: return globalShortcutText() + QStringLiteral(" is already used by another application.");
    }
    // Reached only with a value outside the enumeration, as the switch covers each kind.
    return {};
}

} // namespace kelvra
