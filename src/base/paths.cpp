/*
 * Derives the program's fixed paths from the home folder, creates the folders it needs and turns a
 * storage setting into an absolute path. ensureDirectories() relies on makeFolder(), directly for
 * the home folder and by way of StorageFolder for the storage layout, and passes the first failure
 * on unchanged. Paths are rebuilt on each call, with nothing cached here.
 */
#include "base/paths.h"

#include "base/file_system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kelvra::Paths {
namespace {

QString inHome(const char* name) { return kelvraHome() + QLatin1Char('/') + QLatin1String(name); }

} // namespace

QString kelvraHome() { return QDir::homePath() + QStringLiteral("/kelvra"); }
QString config() { return inHome("config.json"); }
QString appLog() { return inHome("app.log"); }
QString whisperLog() { return inHome("whisper.log"); }
QString transcriptionBenchmarks() { return inHome("transcription-benchmarks.jsonl"); }

Status<> makeFolder(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir()) {
        return Ok{};
    }
    if (info.exists()) {
        return FileSystemError(FileSystemError::Kind::createFolder, path, QStringLiteral("a file with that name exists"));
    }
    // Folder by folder, so the reason is the system's own ("Permission denied", "Read-only file
    // system", ...), not a guess.
    const QStringList parts = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString made;
    // Parents that are already there give EEXIST, which is let through. If one of them is a file,
    // the next mkdir fails with "Not a directory"; if the last one is, the check after the loop
    // reports it.
    for (const QString& part : parts) {
        made += QLatin1Char('/') + part;
        // New folders are the user's alone: they hold what meetings said.
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST) {
            return FileSystemError(FileSystemError::Kind::createFolder, path, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (!QFileInfo(path).isDir()) {
        return FileSystemError(FileSystemError::Kind::createFolder, path, QStringLiteral("a file with that name exists"));
    }
    return Ok{};
}

Status<> ensureDirectories(const StorageFolder& storage)
{
    // The home folder comes first even when storage lies elsewhere, because the benchmarks file
    // below is created in it.
    if (auto made = makeFolder(kelvraHome()); !made) {
        return made.error();
    }
    if (auto made = storage.ensureExists(); !made) {
        return made.error();
    }
    const QString benchmarksFile = transcriptionBenchmarks();
    if (!QFileInfo::exists(benchmarksFile)) {
        QFile file(benchmarksFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // NewOnly refuses a file that exists, so one that appeared since the check above is
            // not truncated and counts as success.
            if (!QFileInfo::exists(benchmarksFile)) {
                return FileSystemError(FileSystemError::Kind::createFile, benchmarksFile, file.errorString());
            }
        }
    }
    return Ok{};
}

Result<QString> storageFolderFromSetting(const QString& setting)
{
    QString path = setting.trimmed();
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        // mid(1) drops only the "~": "~/Meetings" becomes the home path plus "/Meetings". "~name"
        // is not expanded, and is refused below as not absolute.
        path = QDir::homePath() + path.mid(1);
    }
    if (!QDir::isAbsolutePath(path)) {
        return FileSystemError(FileSystemError::Kind::createFolder, setting,
                               QStringLiteral("the storage folder must be a full path (starting with / or ~/)"));
    }
    return standardizedFolder(path);
}

QString standardizedFolder(const QString& path)
{
    QString cleaned = QDir::cleanPath(QDir(path).absolutePath());
    // Stops at one character so that the root "/" stays.
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) {
        cleaned.chop(1);
    }
    return cleaned;
}

} // namespace kelvra::Paths
