/*
 * Reads 16-bit samples from recording files and returns them as floats. The path-based span
 * functions open a WAVSpanReader for a single call, while a caller with many reads can keep one
 * open. Opening settles where the data starts; after that each read asks for the file's current
 * size, so a growing file yields more samples later. Reads give their own byte position, so they
 * share no file cursor.
 */
#include "audio/wav_file.h"

#include "audio/audio_error.h"
#include "audio/wav_layout.h"
#include "base/file_system_error.h"

#include <QFile>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra {
namespace {

// Takes the errno value as an argument, so it is captured at the failing call before later calls
// can overwrite it.
Error readError(const QString& path, int error)
{
    return FileSystemError(FileSystemError::Kind::read, path, QString::fromStdString(std::generic_category().message(error)));
}

// A size below the offset counts as no samples, and the division drops an odd last byte: 49 bytes
// with offset 44 give 5 / 2 = 2 samples.
std::int64_t samplesForSize(std::int64_t size, std::int64_t dataOffset = WAVFormat::headerSize)
{
    return std::max<std::int64_t>(size - dataOffset, 0) / WAVFormat::bytesPerSample;
}

Result<std::int64_t> fileSize(int fd, const QString& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return readError(path, errno);
    }
    return static_cast<std::int64_t>(info.st_size);
}

// Reads up to `count` samples starting at sample `start` of the data that begins at byte
// `dataOffset`; stops early at the end of the file.
Result<std::vector<float>> readSamples(int fd, const QString& path, std::int64_t dataOffset, std::int64_t start, std::int64_t count)
{
    if (start < 0 || count < 0) {
        return Error(AudioError(AudioError::Kind::invalidSampleSpan,
                                QStringLiteral("start=%1 count=%2").arg(start).arg(count)));
    }
    const auto size = fileSize(fd, path);
    if (!size) {
        return size.error();
    }
    // A start past the end leaves nothing available. Clamping the count before allocating is what
    // lets loadSamples ask for the largest possible count: with 100 samples in the file, start 90
    // and that count give 10.
    const std::int64_t available = std::max<std::int64_t>(samplesForSize(*size, dataOffset) - start, 0);
    const std::int64_t wanted = std::min(count, available);
    std::vector<std::int16_t> raw(static_cast<std::size_t>(wanted));
    const std::size_t wantedBytes = raw.size() * sizeof(std::int16_t);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(raw.data());
    // The offset is computed only when there is something to read: start then lies inside the
    // file, so the multiplication cannot overflow however large a start was asked for.
    const off_t base = wanted > 0 ? static_cast<off_t>(dataOffset + start * WAVFormat::bytesPerSample) : 0;
    // pread may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues after the bytes already received.
    while (got < wantedBytes) {
        const ssize_t n = ::pread(fd, bytes + got, wantedBytes - got, base + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return readError(path, errno);
        }
        if (n == 0) {
            break; // the file shrank meanwhile
        }
        got += static_cast<std::size_t>(n);
    }
    // Sized by the bytes received, not those wanted, so a shrunken file gives fewer samples
    // instead of trailing zeros.
    std::vector<float> samples(got / sizeof(std::int16_t));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = WAVFormat::sampleToFloat(qFromLittleEndian(raw[i]));
    }
    return samples;
}

Result<int> openForReading(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return readError(path, errno);
    }
    return fd;
}

} // namespace

namespace WAVFile {

Result<std::int64_t> sampleCount(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return readError(path, errno);
    }
    return samplesForSize(static_cast<std::int64_t>(info.st_size));
}

Result<double> duration(const QString& path, int sampleRate)
{
    if (sampleRate <= 0) {
        return Error(AudioError(AudioError::Kind::unsupportedWAVFormat, QStringLiteral("sampleRate=%1").arg(sampleRate)));
    }
    const auto count = sampleCount(path);
    if (!count) {
        return count.error();
    }
    return static_cast<double>(*count) / sampleRate;
}

Result<std::vector<float>> loadSamples(const QString& path)
{
    return readSpan(path, 0, std::numeric_limits<std::int64_t>::max());
}

Result<std::vector<float>> readSpan(const QString& path, std::int64_t startSample, std::int64_t count)
{
    auto reader = WAVSpanReader::open(path);
    if (!reader) {
        return reader.error();
    }
    return reader->read(startSample, count);
}

} // namespace WAVFile

Result<WAVSpanReader> WAVSpanReader::open(const QString& path)
{
    const auto fd = openForReading(path);
    if (!fd) {
        return fd.error();
    }
    // Our recordings keep their samples right after the 44-byte header, also while the header is
    // still the zero placeholder. Files from other tools may carry a longer header (the extensible
    // format chunk, extra chunks): their data starts where their header says.
    std::int64_t dataOffset = WAVFormat::headerSize;
    // A layout that cannot be read is not an error here; the offset then stays at 44.
    if (const Result<WAVLayout> layout = WAVLayoutReader::inspect(path); layout && !layout->unfinishedRecording) {
        dataOffset = layout->dataOffset;
    }
    return WAVSpanReader(*fd, path, dataOffset);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
WAVSpanReader::WAVSpanReader(WAVSpanReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_dataOffset(other.m_dataOffset)
{
}

WAVSpanReader& WAVSpanReader::operator=(WAVSpanReader&& other) noexcept
{
    // Without this check, self-assignment would close the descriptor the reader still needs.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_dataOffset = other.m_dataOffset;
    }
    return *this;
}

WAVSpanReader::~WAVSpanReader()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<std::vector<float>> WAVSpanReader::read(std::int64_t startSample, std::int64_t count) const
{
    return readSamples(m_fd, m_path, m_dataOffset, startSample, count);
}

Result<std::int64_t> WAVSpanReader::sampleCount() const
{
    const auto size = fileSize(m_fd, m_path);
    if (!size) {
        return size.error();
    }
    return samplesForSize(*size, m_dataOffset);
}

} // namespace kelvra
