/*
 * Turns the start-at-login choice into the presence or absence of one file. apply() finds the
 * place with entryPath(), then either removes the file or compares it with contents() and writes
 * only on a difference; contents() relies on execArgument() for the Exec line. The program path is
 * the only state, and the environment and the disk are looked at anew in each call, so repeating a
 * call changes nothing further.
 */
#include "app/autostart/xdg_autostart_entry.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvra {
namespace {

const QString entryFileName = QStringLiteral("kelvra.desktop");

// Characters that make an Exec argument need quotes (freedesktop desktop entry format, "The Exec key").
const QString reservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

} // namespace

QString XdgAutostartEntry::entryPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir(configHome).filePath(QStringLiteral("autostart/") + entryFileName);
}

std::optional<QString> XdgAutostartEntry::execArgument(const QString& argument)
{
    for (const QChar c : argument) {
        // Tab and line feed are refused here already, although the reserved characters list them
        // too.
        if (c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    QString text = argument;
    // In an Exec key a single percent sign starts a field code such as %f.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Empty text is quoted as well, since without the quotes there would be no argument at all.
    const bool needsQuotes = text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return reservedCharacters.contains(c); });
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : text) {
            // Inside quotes these four take a backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
                quoted += QLatin1Char('\\');
            }
            quoted += c;
        }
        // For a$b this gives "a\$b", and the doubling below makes it "a\\$b".
        text = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The string-value escape comes on top of the quoting: every backslash is written twice.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

Result<QByteArray> XdgAutostartEntry::contents() const
{
    const auto exec = execArgument(m_programPath);
    // execArgument() accepts empty text, so an empty program path has to be refused separately.
    if (!exec || m_programPath.isEmpty()) {
        return FileSystemError(FileSystemError::Kind::write, entryPath(),
                               QStringLiteral("the program's path cannot be started from an autostart entry: ") + m_programPath);
    }
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=lumra.\n"
                             "Comment=Record meetings on this computer and turn them into notes\n"
                             "Exec=%1\n"
                             "Icon=kelvra\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(*exec);
    return text.toUtf8();
}

Status<> XdgAutostartEntry::apply(bool enabled) const
{
    const QString path = entryPath();
    if (!enabled) {
        QFileInfo info(path);
        // exists() follows links and is false for a dangling one; the second test lets such a link
        // be removed too.
        if (!info.exists() && !info.isSymLink()) {
            return Ok{};
        }
        QFile file(path);
        if (!file.remove()) {
            return FileSystemError(FileSystemError::Kind::remove, path, file.errorString());
        }
        return Ok{};
    }
    auto wanted = contents();
    if (!wanted) {
        return wanted.error();
    }
    QFile current(path);
    // The read limit still tells an oversized file apart, as long as the wanted text is shorter
    // than 64 KiB. Equal content leaves the file untouched.
    if (current.open(QIODevice::ReadOnly) && current.read(64 * 1024) == wanted.value()) {
        return Ok{};
    }
    current.close();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() makes missing parents too and succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        return FileSystemError(FileSystemError::Kind::createFolder, folder, {});
    }
    if (auto written = AtomicFile::write(path, wanted.value()); !written) {
        return written.error();
    }
    return Ok{};
}

} // namespace kelvra
