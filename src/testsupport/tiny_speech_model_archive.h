#pragma once

// The generated tiny speech model (tools/make-tiny-speech-model.py) published as the English
// Parakeet package, the way a model mirror serves it: "<package>.tar.bz2" with the package's file
// names. Tests that use it get the model's folder from KELVRA_TINY_SPEECH_MODEL_DIR.

#include "test_archive.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace kelvra::testing {

inline const QString kTinyModelPackage = QStringLiteral("sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8");

inline QByteArray tinySpeechModelArchive(const QString& tinyModelFolder)
{
    const QList<std::pair<QString, QString>> files{{QStringLiteral("encoder.onnx"), QStringLiteral("encoder.int8.onnx")},
                                                   {QStringLiteral("decoder.onnx"), QStringLiteral("decoder.int8.onnx")},
                                                   {QStringLiteral("joiner.onnx"), QStringLiteral("joiner.int8.onnx")},
                                                   {QStringLiteral("tokens.txt"), QStringLiteral("tokens.txt")}};
    QList<ArchiveEntry> entries;
    for (const auto& [source, name] : files) {
        QFile file(QDir(tinyModelFolder).filePath(source));
        if (!file.open(QIODevice::ReadOnly)) return {};
        entries << fileEntry((kTinyModelPackage + QLatin1Char('/') + name).toUtf8(), file.readAll());
    }
    return makeTarBz2(entries);
}

} // namespace kelvra::testing
