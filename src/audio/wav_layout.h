#pragma once

#include "base/result.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kelvra {

// Where the samples of a WAV file lie and what they are, read from its header chunks (only the
// header is read, however long the file).
struct WAVLayout {
    std::int64_t dataOffset = 0;
    std::int64_t dataBytes = 0; // as far as the file really holds them
    int format = 0;             // 1: integer PCM (also for WAVE_FORMAT_EXTENSIBLE with the PCM subformat)
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool unfinishedRecording = false; // this system's layout with the zero header of an interrupted recording

    std::int64_t sampleCount() const { return channels > 0 && bitsPerSample > 0 ? dataBytes / (channels * bitsPerSample / 8) : 0; }
    double seconds() const { return sampleRate > 0 ? static_cast<double>(sampleCount()) / sampleRate : 0.0; }
};

// A file whose header does not describe readable WAV audio, or not the audio a speech command
// reads. The description names the file and what is wrong with it.
class WAVLayoutError {
public:
    static constexpr const char* domain = "WAVLayoutError";
    enum class Kind {
        notWAV,              // no RIFF/WAVE header
        formatChunkTooShort, // a format chunk of fewer than 16 bytes
        dataBeforeFormat,    // the data chunk comes before any format chunk
        noAudioData,         // no data chunk among the first chunks
        notSpeechFormat,     // readable, but not 16-bit PCM, mono, 16000 Hz (inspect16kMono)
    };

    // `found`: for notSpeechFormat, the format the header gives.
    WAVLayoutError(Kind kind, QString path, QString found = {}) : m_kind(kind), m_path(std::move(path)), m_found(std::move(found)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_path;
    QString m_found;
};

namespace WAVLayoutReader {

// The layout of the WAV file at `path` (a regular file). A file whose first 44 bytes are zero is
// taken as an unfinished recording of this system (16-bit PCM, mono, 16000 Hz from byte 44).
Result<WAVLayout> inspect(const QString& path);

// inspect(), and an error naming what was found unless the samples are 16-bit PCM, mono, 16000 Hz
// (what every speech command reads).
Result<WAVLayout> inspect16kMono(const QString& path);

// Up to `count` samples of a 16-bit mono layout from sample `start`, as floats (s / 32767); fewer
// near the end.
Result<std::vector<float>> readSamples(const QString& path, const WAVLayout& layout, std::int64_t start, std::int64_t count);

} // namespace WAVLayoutReader
} // namespace kelvra
