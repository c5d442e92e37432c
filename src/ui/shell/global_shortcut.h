#pragma once

#include <QString>

namespace kelvra {

// The global start/stop shortcut: Super+Shift+X, grabbed by x11/HotkeyManager. Every text that
// names the shortcut (the settings, the panel, the grab's errors and log lines) reads it here.
inline QString globalShortcutText() { return QStringLiteral("Super+Shift+X"); }

} // namespace kelvra
