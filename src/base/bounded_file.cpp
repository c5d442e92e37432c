/*
 * Opens a path that may name anything and reads it up to a limit. openRegularFile() checks the
 * type of what it opened, read() passes that descriptor to a QFile and applies the limit before
 * and after reading, and readUtf8() decodes the bytes from read(). Each failure comes back as a
 * read error with the path and a reason.
 */
#include "base/bounded_file.h"

#include "base/file_system_error.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra::BoundedFile {
namespace {

Error readError(const QString& path, const QString& reason) { return FileSystemError(FileSystemError::Kind::read, path, reason); }
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'g', 4) + QStringLiteral(" MB");
}

} // namespace

Result<int> openRegularFile(const QString& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; reads of regular files are
    // not affected by it.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return readError(path, systemReason(errno));
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the one that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(descriptor, &info) != 0) {
        // Saved first, because close() may change errno.
        const int reason = errno;
        ::close(descriptor);
        return readError(path, systemReason(reason));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return readError(path, S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file"));
    }
    return descriptor;
}

Result<QByteArray> read(const QString& path, qint64 limit)
{
    const Result<int> descriptor = openRegularFile(path);
    if (!descriptor) {
        return descriptor.error();
    }
    QFile file;
    // On success the QFile takes over closing the descriptor.
    if (!file.open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*descriptor);
        return readError(path, file.errorString());
    }
    // Refuses a large file before memory is spent on it. Files that report size 0 yet have
    // content, as under /proc, pass here and meet the second check after the read.
    if (file.size() > limit) {
        return readError(path, QStringLiteral("the file is larger than ") + megabytes(limit));
    }
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        return readError(path, file.errorString());
    }
    if (bytes.size() > limit) {
        return readError(path, QStringLiteral("the file is larger than ") + megabytes(limit));
    }
    return bytes;
}

Result<QString> readUtf8(const QString& path, qint64 limit)
{
    const Result<QByteArray> bytes = read(path, limit);
    if (!bytes) {
        return bytes.error();
    }
    // Stateless makes a character cut off at the end of the file an error, instead of being held
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return readError(path, QStringLiteral("the file is not UTF-8 text"));
    }
    return text;
}

} // namespace kelvra::BoundedFile
