#include "base/atomic_file.h"

#include <QSaveFile>

namespace kelvra::AtomicFile {

Status<FileSystemError> write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

Status<FileSystemError> writeUtf8(const QString& path, const QString& text) { return write(path, text.toUtf8()); }

} // namespace kelvra::AtomicFile
