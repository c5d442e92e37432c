#pragma once

#include "base/file_system_error.h"
#include "base/result.h"

#include <QByteArray>
#include <QString>

namespace kelvra::AtomicFile {

// Replaces the file at `path` with `bytes` through a temporary file renamed into place: a reader sees
// the old file or the new one, never a part of either, and a failed write (a full disk, a folder that
// cannot be written) leaves the old file as it was. The folder must exist. The error names the path
// and the system's reason (`reason()` alone for messages that name the file themselves).
Status<FileSystemError> write(const QString& path, const QByteArray& bytes);

// The same with `text` as UTF-8.
Status<FileSystemError> writeUtf8(const QString& path, const QString& text);

} // namespace kelvra::AtomicFile
