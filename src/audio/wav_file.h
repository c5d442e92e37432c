#pragma once

#include "audio/wav_format.h"
#include "base/result.h"

#include <QString>

#include <cstdint>
#include <vector>

// Reading recording files. Readers do not parse the header: sample i is the signed 16-bit
// little-endian value at byte 44 + 2·i, converted to a float by s / 32767. This reads finished
// files and files whose recording ended before the header was written (all-zero header) alike,
// and files that are still being written (up to their current size). Every file of this system is
// 16 kHz mono, so sample i is session second i / 16000. An odd trailing byte is ignored.
//
// All functions may be called from any thread; each opens the file itself. Errors are
// FileSystemError values (missing file, unreadable file) or AudioError::invalidSampleSpan.
namespace kelvra::WAVFile {

// Samples in the file: max(size − 44, 0) / 2.
Result<std::int64_t> sampleCount(const QString& path);

// sampleCount / sampleRate seconds.
Result<double> duration(const QString& path, int sampleRate = WAVFormat::recordingSampleRate);

// Every sample of the file. A file of 44 bytes or fewer gives an empty vector.
Result<std::vector<float>> loadSamples(const QString& path);

// The samples of [startSample, startSample + count). Samples past the end of the file are not
// returned, so the result is shorter (possibly empty) near the end; a negative start or count is
// an error.
Result<std::vector<float>> readSpan(const QString& path, std::int64_t startSample, std::int64_t count);

} // namespace kelvra::WAVFile

namespace kelvra {

// One open recording file for many span reads (e.g. one per transcript segment).
class WAVSpanReader {
public:
    static Result<WAVSpanReader> open(const QString& path);

    WAVSpanReader(WAVSpanReader&& other) noexcept;
    WAVSpanReader& operator=(WAVSpanReader&& other) noexcept;
    WAVSpanReader(const WAVSpanReader&) = delete;
    WAVSpanReader& operator=(const WAVSpanReader&) = delete;
    ~WAVSpanReader();

    // As WAVFile::readSpan.
    Result<std::vector<float>> read(std::int64_t startSample, std::int64_t count) const;
    // The samples the file holds now.
    Result<std::int64_t> sampleCount() const;
    const QString& path() const { return m_path; }

private:
    WAVSpanReader(int fd, QString path, std::int64_t dataOffset) : m_fd(fd), m_path(std::move(path)), m_dataOffset(dataOffset) {}

    int m_fd = -1;
    QString m_path;
    std::int64_t m_dataOffset = 0; // where the samples begin
};

} // namespace kelvra
