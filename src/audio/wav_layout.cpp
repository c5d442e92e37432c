/*
 * Finds where the samples of a WAV file lie by walking its chunks, and reads ranges of them as
 * floats. inspect() opens the file through BoundedFile, answers at once for a zero header, and
 * otherwise steps from chunk to chunk until it meets the data. inspect16kMono() adds a format
 * check to that result, and readSamples() takes a finished layout and opens the file again by
 * path. Nothing is kept between calls, so the layout holds all that readSamples() knows about the
 * file.
 */
#include "audio/wav_layout.h"

#include "audio/wav_format.h"
#include "audio/wav_header_repair.h"
#include "base/bounded_file.h"
#include "base/file_system_error.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace kelvra {

QString WAVLayoutError::description() const
{
    QString why;
    switch (m_kind) {
    case Kind::notWAV: why = QStringLiteral("not a WAV file"); break;
    case Kind::formatChunkTooShort: why = QStringLiteral("a format chunk too short"); break;
    case Kind::dataBeforeFormat: why = QStringLiteral("no format before the data"); break;
    case Kind::noAudioData: why = QStringLiteral("no audio data"); break;
    case Kind::notSpeechFormat: why = QStringLiteral("expected 16-bit PCM, mono, 16000 Hz (found %1)").arg(m_found); break;
    }
    return QStringLiteral("%1: %2").arg(m_path, why);
}

namespace WAVLayoutReader {
namespace {

// A header with more chunks before the data than this is not one we read.
constexpr int mostChunks = 64;
// The format tag which says that the real encoding is given by the subformat GUID further on in
// the chunk.
constexpr quint16 extensibleFormat = 0xFFFE;
// The first bytes of the PCM subformat GUID (KSDATAFORMAT_SUBTYPE_PCM): 00000001-0000-0010-8000-00aa00389b71.
const QByteArray pcmSubformat = QByteArray::fromHex("0100000000001000800000aa00389b71");

} // namespace

Result<WAVLayout> inspect(const QString& path)
{
    const Result<int> descriptor = BoundedFile::openRegularFile(path);
    if (!descriptor) {
        return descriptor.error();
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every return below; when
    // it fails, the descriptor must be closed by hand.
    if (!file.open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*descriptor);
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    const qint64 size = file.size();
    const QByteArray header = file.read(WAVFormat::headerSize);
    const QByteArray start = header.left(12);
    // isUnfinishedHeader() also accepts fewer than 44 bytes, so the size is tested first: a
    // 20-byte file goes on to the RIFF test instead of passing as a recording.
    if (header.size() == WAVFormat::headerSize && WAVHeaderRepair::isUnfinishedHeader(header)) {
        WAVLayout layout;
        layout.dataOffset = WAVFormat::headerSize;
        // An odd last byte is still counted here; sampleCount() divides it away. A file of 49
        // bytes gives 5 data bytes and 2 samples.
        layout.dataBytes = std::max<qint64>(size - WAVFormat::headerSize, 0);
        layout.format = 1;
        layout.channels = WAVFormat::recordingChannels;
        layout.sampleRate = WAVFormat::recordingSampleRate;
        layout.bitsPerSample = 16;
        layout.unfinishedRecording = true;
        return layout;
    }
    if (start.size() < 12 || !start.startsWith("RIFF") || start.mid(8, 4) != "WAVE") {
        return WAVLayoutError(WAVLayoutError::Kind::notWAV, path);
    }
    WAVLayout layout;
    bool haveFormat = false;
    qint64 position = 12;
    // Each round needs a whole 8-byte chunk head inside the file. Running out of file or of rounds
    // ends in noAudioData.
    for (int chunk = 0; chunk < mostChunks && position + 8 <= size; ++chunk) {
        if (!file.seek(position)) break;
        const QByteArray head = file.read(8);
        if (head.size() < 8) break;
        const QByteArray id = head.left(4);
        const quint32 chunkSize = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 body = position + 8;
        if (id == "fmt ") {
            // 40 bytes reach to the end of the subformat GUID (bytes 24 to 39); a longer chunk is
            // not read further. A file that ends inside the chunk gives fewer bytes and is caught
            // by the next check.
            const QByteArray fmt = file.read(std::min<qint64>(chunkSize, 40));
            if (fmt.size() < 16) return WAVLayoutError(WAVLayoutError::Kind::formatChunkTooShort, path);
            quint16 format = qFromLittleEndian<quint16>(fmt.constData());
            // With any other subformat the tag stays 0xFFFE, which inspect16kMono() refuses.
            if (format == extensibleFormat && fmt.size() >= 40 && fmt.mid(24, 16) == pcmSubformat) format = 1;
            layout.format = format;
            layout.channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            // Capped so that the value fits an int: a header rate of 0xFFFFFFFF becomes 1073741824
            // rather than a negative number.
            layout.sampleRate = static_cast<int>(std::min<quint32>(qFromLittleEndian<quint32>(fmt.constData() + 4), 1u << 30));
            layout.bitsPerSample = qFromLittleEndian<quint16>(fmt.constData() + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return WAVLayoutError(WAVLayoutError::Kind::dataBeforeFormat, path);
            layout.dataOffset = body;
            // The header may claim more than the file holds, so the smaller length counts. The
            // loop condition keeps size - body from being negative.
            layout.dataBytes = std::min<qint64>(chunkSize, size - body);
            return layout;
        }
        // Chunk bodies are padded to an even length, and the pad byte is not part of chunkSize. A
        // 5-byte chunk at 36 has its body at 44, and the next chunk starts at 50.
        position = body + chunkSize + (chunkSize & 1);
    }
    return WAVLayoutError(WAVLayoutError::Kind::noAudioData, path);
}

Result<WAVLayout> inspect16kMono(const QString& path)
{
    Result<WAVLayout> layout = inspect(path);
    if (!layout) {
        return layout;
    }
    // inspect() has already turned extensible PCM into format 1, so such files pass here too.
    if (layout->format != 1 || layout->channels != 1 || layout->sampleRate != 16000 || layout->bitsPerSample != 16) {
        return WAVLayoutError(WAVLayoutError::Kind::notSpeechFormat, path,
                              QStringLiteral("format %1, %2 channels, %3 Hz, %4 bits")
                                  .arg(layout->format)
                                  .arg(layout->channels)
                                  .arg(layout->sampleRate)
                                  .arg(layout->bitsPerSample));
    }
    return layout;
}

// Expects a 16-bit mono layout, because offsets are counted as two bytes per sample, and a start
// of 0 or more.
Result<std::vector<float>> readSamples(const QString& path, const WAVLayout& layout, std::int64_t start, std::int64_t count)
{
    // With 101 data bytes and start 40, 50 - 40 = 10 samples are available, so a count of 25 is
    // cut to 10. A start past the end gives 0 and an empty result.
    const std::int64_t available = std::max<std::int64_t>(layout.dataBytes / 2 - start, 0);
    const std::int64_t wanted = std::clamp<std::int64_t>(count, 0, available);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    if (!file.seek(layout.dataOffset + start * 2)) {
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    const QByteArray bytes = file.read(wanted * 2);
    // Sized by what was read, not by what was asked for, so a file that has become shorter gives
    // fewer samples instead of made-up ones.
    std::vector<float> samples(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = WAVFormat::sampleToFloat(qFromLittleEndian<qint16>(bytes.constData() + 2 * i));
    }
    return samples;
}

} // namespace WAVLayoutReader
} // namespace kelvra
