/*
 * Writes a WAV file through a raw descriptor: open() puts down 44 zero bytes, write() converts
 * floats to 16-bit samples and places them after the data so far, and finalize() puts the real
 * header over the zeros and closes. The place of the next chunk comes from m_dataSize, not from a
 * file position, so that counter moves only after a complete write. A negative m_fd marks a closed
 * writer, which write() and finalize() both refuse.
 */
#include "audio/wav_writer.h"

#include "audio/audio_error.h"
#include "base/file_system_error.h"

#include <QFile>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kelvra {
namespace {

QString systemReason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Writes all of `bytes` at `offset`, retrying interrupted and partial writes. Returns 0 or errno.
int writeFully(int fd, const char* bytes, std::size_t size, off_t offset)
{
    while (size > 0) {
        // pwrite() takes an absolute offset, so finalize() can write at byte 0 with the same
        // helper that appends samples.
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // No progress and no errno: reported as EIO, since trying again could loop forever.
        if (n == 0) {
            return EIO;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

} // namespace

Result<std::unique_ptr<WAVWriter>> WAVWriter::open(const QString& path, int sampleRate, int channels, Options options)
{
    const auto rate = static_cast<std::uint64_t>(sampleRate);
    const auto count = static_cast<std::uint64_t>(channels);
    // These products go into fixed-width header fields: bytes per frame into 16 bits, bytes per
    // second into 32. 32767 channels give 65534 and fit; 32768 give 65536 and do not. The signs
    // are tested first because a negative int becomes a huge number in the casts above.
    if (sampleRate <= 0 || channels <= 0 || count * 2 > std::numeric_limits<std::uint16_t>::max()
        || rate * count * 2 > std::numeric_limits<std::uint32_t>::max()) {
        return Error(AudioError(AudioError::Kind::unsupportedWAVFormat,
                                QStringLiteral("sampleRate=%1 channels=%2").arg(sampleRate).arg(channels)));
    }

    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Error(FileSystemError(FileSystemError::Kind::createFile, path, systemReason(errno)));
    }
    const std::array<char, WAVFormat::headerSize> placeholder{};
    if (const int error = writeFully(fd, placeholder.data(), placeholder.size(), 0); error != 0) {
        ::close(fd);
        return Error(FileSystemError(FileSystemError::Kind::write, path, systemReason(error)));
    }
    // The constructor is private, so std::make_unique cannot reach it. From here the writer owns
    // the descriptor.
    return std::unique_ptr<WAVWriter>(new WAVWriter(fd, path, static_cast<std::uint32_t>(sampleRate),
                                                    static_cast<std::uint16_t>(channels), std::move(options)));
}

WAVWriter::WAVWriter(int fd, QString path, std::uint32_t sampleRate, std::uint16_t channels, Options options)
    : m_fd(fd), m_path(std::move(path)), m_sampleRate(sampleRate), m_channels(channels), m_options(std::move(options))
{
}

// After finalize() m_fd is -1, so nothing is closed twice.
WAVWriter::~WAVWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Status<> WAVWriter::write(std::span<const float> samples)
{
    if (m_fd < 0) {
        return Error(FileSystemError(FileSystemError::Kind::write, m_path, QStringLiteral("the file is already closed")));
    }
    if (samples.empty()) {
        return Ok{};
    }
    // Computed in 64 bits so that adding it to m_dataSize below cannot wrap round before the limit
    // is compared.
    const std::uint64_t bytes = static_cast<std::uint64_t>(samples.size()) * WAVFormat::bytesPerSample;
    // Once m_full is set, even a chunk that would fit is refused. With a limit of 100 and 90 bytes
    // written, 8 samples (16 bytes) are refused, and so are 2 samples (4 bytes) after them;
    // otherwise the recording would have a hole.
    if (m_full || m_dataSize + bytes > m_options.dataSizeLimit) {
        if (!m_full) {
            m_full = true;
            logAudioEvent(m_options.log, QStringLiteral("recording"),
                          QStringLiteral("WAV size limit reached; later audio is not written path=%1 dataSize=%2")
                              .arg(m_path)
                              .arg(m_dataSize));
        }
        return Error(AudioError(AudioError::Kind::wavSizeLimitReached, m_path));
    }

    // The buffer is a member so that its memory is used again by later calls.
    m_buffer.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        m_buffer[i] = qToLittleEndian(WAVFormat::sampleFromFloat(samples[i]));
    }
    const off_t offset = static_cast<off_t>(WAVFormat::headerSize + m_dataSize);
    if (const int error = writeFully(m_fd, reinterpret_cast<const char*>(m_buffer.data()), bytes, offset); error != 0) {
        // Drop whatever part of the chunk reached the file so the data stays whole samples.
        [[maybe_unused]] const int ignored = ::ftruncate(m_fd, offset);
        // Only the first failure is logged, but each one is returned. m_dataSize has not moved, so
        // the next write starts at the same offset.
        if (!m_loggedWriteFailure) {
            m_loggedWriteFailure = true;
            logAudioEvent(m_options.log, QStringLiteral("recording"),
                          QStringLiteral("WAV write failed path=%1 error=%2").arg(m_path, systemReason(error)));
        }
        return Error(FileSystemError(FileSystemError::Kind::write, m_path, systemReason(error)));
    }
    // The cast loses nothing: the sum was checked against dataSizeLimit, itself a 32-bit value.
    m_dataSize += static_cast<std::uint32_t>(bytes);
    return Ok{};
}

Status<> WAVWriter::finalize()
{
    if (m_fd < 0) {
        return Error(FileSystemError(FileSystemError::Kind::write, m_path, QStringLiteral("the file is already closed")));
    }
    const auto header = WAVFormat::header(m_dataSize, m_sampleRate, m_channels);
    const int headerError = writeFully(m_fd, header.data(), header.size(), 0);
    const int fd = m_fd;
    // Cleared before the close, and also when the header failed, so the destructor cannot close a
    // descriptor number that may by then belong to another file.
    m_fd = -1;
    const int closeResult = ::close(fd);
    // errno is taken at once, before another call can change it.
    const int closeError = closeResult == 0 ? 0 : errno;
    if (headerError != 0) {
        return Error(FileSystemError(FileSystemError::Kind::write, m_path, systemReason(headerError)));
    }
    // On Linux the descriptor is released even when close() is interrupted, so EINTR is not a
    // failure and the close is not tried again.
    if (closeError != 0 && closeError != EINTR) {
        return Error(FileSystemError(FileSystemError::Kind::write, m_path, systemReason(closeError)));
    }
    return Ok{};
}

} // namespace kelvra
