/*
 * Finds recordings whose 44-byte header was not written and gives them one derived from the file
 * size. Both path functions open the file through the same guarded opener and then judge its first
 * bytes. Repairing twice is harmless, because a written header no longer counts as unfinished.
 */
#include "audio/wav_header_repair.h"

#include "base/file_system_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra::WAVHeaderRepair {
namespace {

// Opens `path` only when it is a regular file itself: a symbolic link (which may lead out of the
// recordings folder) or a FIFO (which would block the read) is refused. Why not, when it is not.
std::optional<QString> openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    // O_NOFOLLOW makes the open fail with ELOOP when the path itself is a link. O_NONBLOCK lets
    // the open of a FIFO return, so that the type check below can refuse it.
    const int flags = (mode & QIODevice::WriteOnly ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0) {
        return errno == ELOOP ? QStringLiteral("It is a symbolic link, not a recording.") : QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return QStringLiteral("It is not a regular file, not a recording.");
    }
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace

bool isUnfinishedHeader(const QByteArray& firstBytes)
{
    const QByteArray header = firstBytes.left(WAVFormat::headerSize);
    return header.size() < WAVFormat::headerSize || std::all_of(header.cbegin(), header.cend(), [](char byte) { return byte == '\0'; });
}

std::array<char, WAVFormat::headerSize> headerForFileSize(std::int64_t fileSize)
{
    const std::int64_t samples = std::max<std::int64_t>(fileSize - WAVFormat::headerSize, 0) / WAVFormat::bytesPerSample;
    const std::int64_t maximumSamples = WAVFormat::maximumDataSize / WAVFormat::bytesPerSample;
    // Counting in whole samples keeps the data size even, and the cap keeps it within 32 bits:
    // 1045 bytes give 500 samples and a data size of 1000.
    const auto dataSize = static_cast<std::uint32_t>(std::min(samples, maximumSamples) * WAVFormat::bytesPerSample);
    return WAVFormat::header(dataSize, WAVFormat::recordingSampleRate, WAVFormat::recordingChannels);
}

Result<bool> hasUnfinishedHeader(const QString& path)
{
    QFile file;
    if (const std::optional<QString> refused = openRegularFile(file, path, QIODevice::ReadOnly)) {
        return FileSystemError(FileSystemError::Kind::read, path, *refused);
    }
    return isUnfinishedHeader(file.read(WAVFormat::headerSize));
}

Status<> repair(const QString& path)
{
    QFile file;
    if (const std::optional<QString> refused = openRegularFile(file, path, QIODevice::ReadWrite)) {
        return FileSystemError(FileSystemError::Kind::write, path, *refused);
    }
    if (!isUnfinishedHeader(file.read(WAVFormat::headerSize))) {
        return Ok{};
    }
    // A file shorter than the header becomes 44 bytes long once the header is written, so it is
    // described as holding no samples.
    const std::int64_t size = std::max<std::int64_t>(file.size(), WAVFormat::headerSize);
    const auto header = headerForFileSize(size);
    // QFile buffers writes, so the flush is needed for a failed write to be reported here and not
    // go unnoticed at close.
    if (!file.seek(0) || file.write(header.data(), WAVFormat::headerSize) != WAVFormat::headerSize || !file.flush()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

} // namespace kelvra::WAVHeaderRepair
