#pragma once

#include "speech_runtime/offline_speech_recognizer.h"
#include "transcription/speech_engine_values.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace kelvra {

// Whisper models already on disk, found by folder name or, failing that, by the model's width.
// A folder is a Whisper model when it holds an encoder, a decoder and a token table named the way
// the sherpa-onnx packages name them: <name>-encoder[.int8].onnx, <name>-decoder[.int8].onnx and
// <name>-tokens.txt.
namespace WhisperModelStorage {
QString baseDirectory();
QStringList scanRoots();
bool isValidModelDirectory(const QString& folder);
QStringList modelDirectories(const QStringList& roots);
std::optional<WhisperModel> detectModel(const QString& folder);
std::map<WhisperModel, QString> detectedDownloadedModels(const QStringList& roots);
bool isModelDownloaded(WhisperModel model);
std::optional<QString> localModelPath(WhisperModel model);
void ensureBaseDirectoryExists();
// The recognizer files of a valid folder (int8 weights preferred).
RecognizerModelFiles modelFiles(const QString& folder);
} // namespace WhisperModelStorage

// Parakeet models: one fixed folder per model, complete when every file of its package is there.
namespace ParakeetModelStorage {
QString folder(ParakeetModel model);
bool isDownloaded(ParakeetModel model);
RecognizerModelFiles modelFiles(ParakeetModel model);
} // namespace ParakeetModelStorage

} // namespace kelvra
