/*
 * Decides whether an application is running from the process folders under a given root. An
 * existing folder for the known process id settles it without comparing names. Otherwise the
 * numeric folders are searched until an executable or command name matches.
 */
#include "audio/capture/running_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvra {
namespace {

// The kernel keeps only the first 15 bytes of a command name.
constexpr qsizetype kCommandNameLength = 15;

QString commandName(const QString& processFolder)
{
    QFile file(processFolder + QStringLiteral("/comm"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

QString executableName(const QString& processFolder)
{
    // The target is empty when the link cannot be read; that never equals the non-empty binary
    // name, which leaves the command name to decide.
    const QString target = QFileInfo(processFolder + QStringLiteral("/exe")).symLinkTarget();
    QString name = QFileInfo(target).fileName();
    // A binary replaced on disk while running reads "name (deleted)".
    name.remove(QStringLiteral(" (deleted)"));
    return name;
}

} // namespace

bool isApplicationRunning(const ApplicationIdentity& application, const QString& procRoot)
{
    if (application.processId && *application.processId > 0 &&
        QFileInfo::exists(procRoot + QLatin1Char('/') + QString::number(*application.processId))) {
        return true;
    }
    if (application.processBinary.isEmpty()) {
        return false;
    }
    // Cut like the kernel's copy, or longer names would never match: "audio-capture-tool" is
    // compared as "audio-capture-t". Binaries sharing their first 15 characters therefore match
    // too.
    const QString shortName = application.processBinary.left(kCommandNameLength);
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QString folder = procRoot + QLatin1Char('/') + entry;
        if (executableName(folder) == application.processBinary || commandName(folder) == shortName) {
            return true;
        }
    }
    return false;
}

} // namespace kelvra
