/*
 * Locates the models folder below the application's home, deletes single model folders from it and
 * picks the address a file is fetched from.
 */
#include "speech_runtime/models/model_location.h"

#include "base/file_system_error.h"
#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvra::ModelLocation {

QString modelsRoot()
{
    return QDir(Paths::kelvraHome()).filePath(QStringLiteral("models"));
}

void ensureModelsRootExists()
{
    QDir().mkpath(modelsRoot());
}

Status<> removeModelFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // Tested before exists(), which follows links and would call a dangling one missing.
    if (info.isSymLink()) {
        if (!QFile::remove(folder)) {
            return FileSystemError(FileSystemError::Kind::remove, folder, QStringLiteral("could not remove the link"));
        }
        return Ok{};
    }
    if (!info.exists()) {
        return Ok{};
    }
    // Canonical paths have links and ".." resolved. The added "/" matters: for a root ending in
    // "models", "models/a" passes, while "models" itself and "models-old/a" are refused. An empty
    // root means the models folder does not exist.
    const QString root = QFileInfo(modelsRoot()).canonicalFilePath();
    if (root.isEmpty() || !info.canonicalFilePath().startsWith(root + QLatin1Char('/'))) {
        return FileSystemError(FileSystemError::Kind::remove, folder, QStringLiteral("not a model's own folder inside ") + modelsRoot());
    }
    if (!QDir(folder).removeRecursively()) {
        return FileSystemError(FileSystemError::Kind::remove, folder, QStringLiteral("could not remove the model folder"));
    }
    return Ok{};
}

QUrl downloadUrl(const QUrl& releaseUrl, const QString& fileName)
{
    QString base = qEnvironmentVariable("KELVRA_MODEL_BASE_URL");
    if (base.isEmpty()) {
        return releaseUrl;
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return QUrl(base + fileName);
}

} // namespace kelvra::ModelLocation
