#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvra {

// The session's autostart entry for the desktop program (XDG Autostart):
// $XDG_CONFIG_HOME/autostart/kelvra.desktop, ~/.config/autostart/kelvra.desktop when the variable
// is unset or not absolute. Desktop sessions start every entry there at login.
//
// The entry runs the program at `programPath` by its absolute path, so a program started from a
// build folder and an installed one both come back at login as themselves.
class XdgAutostartEntry {
public:
    explicit XdgAutostartEntry(QString programPath) : m_programPath(std::move(programPath)) {}

    static QString entryPath();

    // The entry's text.
    Result<QByteArray> contents() const;

    // Brings the file in line with the setting: writes it when `enabled` and it is missing or
    // differs (atomically, creating the folder), removes it when not `enabled`. Nothing to do is Ok.
    Status<> apply(bool enabled) const;

    // `argument` as one argument of an Exec key: quoted when it holds a reserved character, with the
    // quoting and the string escapes the Desktop Entry format asks for; '%' doubled. Absent for
    // text an Exec key cannot carry (control characters such as a line feed).
    static std::optional<QString> execArgument(const QString& argument);

private:
    QString m_programPath;
};

} // namespace kelvra
