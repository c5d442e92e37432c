#include "audio/wav_header_repair.h"

#include "base/file_system_error.h"

#include <QFile>

#include <algorithm>

namespace kelvra::WAVHeaderRepair {

bool isUnfinishedHeader(const QByteArray& firstBytes)
{
    const QByteArray header = firstBytes.left(WAVFormat::headerSize);
    return header.size() < WAVFormat::headerSize || std::all_of(header.cbegin(), header.cend(), [](char byte) { return byte == '\0'; });
}

std::array<char, WAVFormat::headerSize> headerForFileSize(std::int64_t fileSize)
{
    const std::int64_t samples = std::max<std::int64_t>(fileSize - WAVFormat::headerSize, 0) / WAVFormat::bytesPerSample;
    const std::int64_t maximumSamples = WAVFormat::maximumDataSize / WAVFormat::bytesPerSample;
    const auto dataSize = static_cast<std::uint32_t>(std::min(samples, maximumSamples) * WAVFormat::bytesPerSample);
    return WAVFormat::header(dataSize, WAVFormat::recordingSampleRate, WAVFormat::recordingChannels);
}

Result<bool> hasUnfinishedHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    return isUnfinishedHeader(file.read(WAVFormat::headerSize));
}

Status<> repair(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    if (!isUnfinishedHeader(file.read(WAVFormat::headerSize))) {
        return Ok{};
    }
    const std::int64_t size = std::max<std::int64_t>(file.size(), WAVFormat::headerSize);
    const auto header = headerForFileSize(size);
    if (!file.seek(0) || file.write(header.data(), WAVFormat::headerSize) != WAVFormat::headerSize || !file.flush()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

} // namespace kelvra::WAVHeaderRepair
