#include "speech_cli_support.h"

#include "base/file_system_error.h"
#include "speech_runtime/speech_runtime_error.h"
#include "transcription/engines/model_catalog.h"

#include <QFile>
#include <QtEndian>

namespace kelvra::cli {

Result<std::vector<float>> readWav16kMono(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileSystemError(FileSystemError::Kind::read, path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    const auto invalid = [&](const QString& why) {
        return Error(QStringLiteral("WavError"), 1, QStringLiteral("%1: %2").arg(path, why));
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return invalid(QStringLiteral("not a WAV file"));
    }
    qsizetype pos = 12;
    bool formatOk = false;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            const quint16 format = qFromLittleEndian<quint16>(bytes.constData() + body);
            const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            if (format != 1 || channels != 1 || rate != 16000 || bits != 16) {
                return invalid(QStringLiteral("expected 16-bit PCM, mono, 16000 Hz (found format %1, %2 channels, %3 Hz, %4 bits)")
                                   .arg(format)
                                   .arg(channels)
                                   .arg(rate)
                                   .arg(bits));
            }
            formatOk = true;
        } else if (id == "data") {
            if (!formatOk) {
                return invalid(QStringLiteral("no format before the data"));
            }
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - body) / 2;
            std::vector<float> samples(static_cast<std::size_t>(available));
            for (qsizetype i = 0; i < available; ++i) {
                samples[static_cast<std::size_t>(i)] = static_cast<float>(qFromLittleEndian<qint16>(bytes.constData() + body + 2 * i)) / 32767.0F;
            }
            return samples;
        }
        pos = body + size + (size & 1);
    }
    return invalid(QStringLiteral("no audio data"));
}

std::optional<NamedModel> modelNamed(const QString& name)
{
    if (const auto whisper = fromRawValue<WhisperModel>(name)) {
        return NamedModel(*whisper);
    }
    if (const auto parakeet = fromRawValue<ParakeetModel>(name)) {
        return NamedModel(*parakeet);
    }
    for (WhisperModel model : kWhisperModels) {
        if (packageFor(model).name() == name) {
            return NamedModel(model);
        }
    }
    for (ParakeetModel model : kParakeetModels) {
        if (packageFor(model).name() == name) {
            return NamedModel(model);
        }
    }
    return std::nullopt;
}

QString clockTime(double seconds)
{
    const int minutes = static_cast<int>(seconds / 60);
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds - minutes * 60, 5, 'f', 2, QLatin1Char('0'));
}

} // namespace kelvra::cli
