#include "base/paths.h"

#include "base/file_system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kelvra::Paths {
namespace {

std::mutex& overrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString>& overrideSlot()
{
    static std::optional<QString> folder;
    return folder;
}

QString inHome(const char* name) { return kelvraHome() + QLatin1Char('/') + QLatin1String(name); }
QString inRoot(const char* name) { return artifactsRoot() + QLatin1Char('/') + QLatin1String(name); }

Status<> makeFolder(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir()) {
        return Ok{};
    }
    if (info.exists()) {
        return FileSystemError(FileSystemError::Kind::createFolder, path, QStringLiteral("a file with that name exists"));
    }
    if (!QDir().mkpath(path)) {
        return FileSystemError(FileSystemError::Kind::createFolder, path, QStringLiteral("permission denied or invalid location"));
    }
    return Ok{};
}

} // namespace

QString kelvraHome() { return QDir::homePath() + QStringLiteral("/kelvra"); }
QString config() { return inHome("config.json"); }
QString appLog() { return inHome("app.log"); }
QString whisperLog() { return inHome("whisper.log"); }
QString transcriptionBenchmarks() { return inHome("transcription-benchmarks.jsonl"); }

QString artifactsRoot()
{
    if (auto folder = artifactsRootOverride()) {
        return *folder;
    }
    return kelvraHome();
}

QString notes() { return inRoot("notes"); }
QString recordings() { return inRoot("recordings"); }
QString benchmarks() { return inRoot("benchmarks"); }

std::optional<QString> artifactsRootOverride()
{
    std::lock_guard lock(overrideMutex());
    return overrideSlot();
}

void setArtifactsRootOverride(std::optional<QString> folder)
{
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(folder);
}

Status<> ensureDirectories()
{
    for (const QString& folder : {kelvraHome(), artifactsRoot(), notes(), recordings(), benchmarks()}) {
        if (auto made = makeFolder(folder); !made) {
            return made.error();
        }
    }
    const QString benchmarksFile = transcriptionBenchmarks();
    if (!QFileInfo::exists(benchmarksFile)) {
        QFile file(benchmarksFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (!QFileInfo::exists(benchmarksFile)) {
                return FileSystemError(FileSystemError::Kind::createFile, benchmarksFile, file.errorString());
            }
        }
    }
    return Ok{};
}

QString standardizedFolder(const QString& path)
{
    QString cleaned = QDir::cleanPath(QDir(path).absolutePath());
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) {
        cleaned.chop(1);
    }
    return cleaned;
}

} // namespace kelvra::Paths
