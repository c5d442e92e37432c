#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

// Reading a whole file that a user or another program may have put anywhere: only a regular file
// (a symbolic link is followed to one), and only up to a size limit, so a device such as /dev/zero,
// a pipe or a runaway file cannot make the program read forever.
namespace kelvra::BoundedFile {

// More than any note, raw transcript or tool answer of this system: ten hours of speech as text
// is a few megabytes.
inline constexpr qint64 textLimit = 64LL * 1024 * 1024;

// The file's bytes. FileSystemError (read) when it cannot be opened, is not a regular file, or is
// larger than `limit` bytes.
Result<QByteArray> read(const QString& path, qint64 limit = textLimit);

// The file as UTF-8 text; invalid UTF-8 is an error too.
Result<QString> readUtf8(const QString& path, qint64 limit = textLimit);

// Opens `path` for reading when it is a regular file; the descriptor is the caller's to close.
Result<int> openRegularFile(const QString& path);

} // namespace kelvra::BoundedFile
