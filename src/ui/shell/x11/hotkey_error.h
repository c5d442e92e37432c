#pragma once

#include <QString>

namespace kelvra {

// Why the global shortcut could not be registered, each with the text the settings show.
class HotkeyError {
public:
    static constexpr const char* domain = "HotkeyError";
    enum class Kind { noDisplay, waylandSession, keyNotMapped, grabRefused };

    explicit HotkeyError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

} // namespace kelvra
