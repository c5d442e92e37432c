#pragma once

#include "app/base/result.h"
#include "app/base/setting_values.h"
#include "transcription/runtime/offline_speech_recognizer.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace kelvra {

// Where downloaded speech models live: ~/kelvra/models/<package>. Folders whose name starts with a
// dot are work in progress of the installer and are never looked at.
namespace ModelStorage {
QString modelsRoot();
void ensureModelsRootExists(); // errors are ignored; the download reports them
// Removes one model's folder and nothing else. A folder that is a link loses the link, never what
// it points to; a real folder goes with its contents (links inside lose only themselves) when it
// lies inside the models folder and is not the models folder itself, else the removal is refused.
Status<> removeModelFolder(const QString& folder);
// Where to fetch a model file from: `releaseUrl`, or, when $KELVRA_MODEL_BASE_URL is set (a mirror
// of the releases, or a test server), that address followed by `fileName`.
QUrl downloadUrl(const QUrl& releaseUrl, const QString& fileName);
} // namespace ModelStorage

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
