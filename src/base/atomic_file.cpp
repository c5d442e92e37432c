#include "base/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

namespace kelvra::AtomicFile {

Status<FileSystemError> write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // A file replaced keeps its permissions; a new one is the user's alone (notes and transcripts
    // are private).
    const bool isNew = !QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly) || (isNew && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

Status<FileSystemError> writeUtf8(const QString& path, const QString& text) { return write(path, text.toUtf8()); }

} // namespace kelvra::AtomicFile
