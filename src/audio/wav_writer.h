#pragma once

#include "audio/audio_log.h"
#include "audio/wav_format.h"
#include "base/result.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelvra {

struct WAVWriterOptions {
    // Most bytes of samples the file may hold. The default is the most a WAV header can describe;
    // smaller values exist for tests.
    std::uint32_t dataSizeLimit = WAVFormat::maximumDataSize;
    // Where the writer reports its first write failure and reaching the size limit.
    AudioLogSink log;
};

// Streams 16-bit PCM samples into a WAV file as they arrive. The 44 header bytes stay zero until
// finalize() writes the real header, so an interrupted recording is still readable (see
// audio/wav_file.h). Not thread-safe: one thread writes, then one thread finalizes.
class WAVWriter {
public:
    using Options = WAVWriterOptions;

    // Creates (or empties) the file at `path` and writes the zero header placeholder.
    static Result<std::unique_ptr<WAVWriter>> open(const QString& path, int sampleRate = WAVFormat::recordingSampleRate,
                                                   int channels = WAVFormat::recordingChannels, Options options = {});
    static Result<std::unique_ptr<WAVWriter>> open(const QString& path, Options options)
    {
        return open(path, WAVFormat::recordingSampleRate, WAVFormat::recordingChannels, std::move(options));
    }

    // Closes the file without writing the header.
    ~WAVWriter();
    WAVWriter(const WAVWriter&) = delete;
    WAVWriter& operator=(const WAVWriter&) = delete;

    // Appends the samples (interleaved when there are several channels) in one write. A chunk
    // that would take the data past the size limit is not written, nor is anything after it,
    // so the file stays a gap-free prefix of the stream; the first such refusal is logged.
    // A failed write leaves the file as it was before the call.
    Status<> write(std::span<const float> samples);

    // Writes the header for the samples written so far and closes the file. The writer cannot be
    // used afterwards.
    Status<> finalize();

    const QString& path() const { return m_path; }
    int sampleRate() const { return static_cast<int>(m_sampleRate); }
    int channels() const { return m_channels; }
    std::uint32_t dataSize() const { return m_dataSize; }
    bool isOpen() const { return m_fd >= 0; }

private:
    WAVWriter(int fd, QString path, std::uint32_t sampleRate, std::uint16_t channels, Options options);

    int m_fd = -1;
    QString m_path;
    std::uint32_t m_sampleRate;
    std::uint16_t m_channels;
    std::uint32_t m_dataSize = 0;
    Options m_options;
    bool m_full = false;
    bool m_loggedWriteFailure = false;
    std::vector<std::int16_t> m_buffer;
};

} // namespace kelvra
