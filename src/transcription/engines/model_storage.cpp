/*
 * Finds speech models on disk and says which are present. Whisper models may sit in any folder
 * below the models root: the scan collects folders with the right files, identifies each by name
 * or by its encoder's metadata, and keeps one folder per model. Parakeet models are looked up only
 * in the folder named after their package. Nothing is cached, so every query reads the file system
 * again.
 */
#include "transcription/engines/model_storage.h"

#include "speech_runtime/models/model_location.h"
#include "speech_runtime/onnx_model_summary.h"
#include "transcription/engines/model_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kelvra {

namespace WhisperModelStorage {
namespace {

// The first file in `folder` whose name ends with one of `suffixes`, tried in order.
QString findFile(const QString& folder, const QStringList& suffixes)
{
    // Sorting by name makes the choice repeatable when several files share a suffix.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
    // Suffixes are the outer loop, so an earlier suffix wins over any file name: an int8 encoder
    // is taken before a full one even if it sorts later.
    for (const QString& suffix : suffixes) {
        for (const QString& name : names) {
            // The name must have something before the suffix: "tiny-tokens.txt" matches, a bare
            // "-tokens.txt" does not.
            if (name.endsWith(suffix) && name.size() > suffix.size()) {
                return QDir(folder).filePath(name);
            }
        }
    }
    return {};
}

const QStringList kEncoderSuffixes{QStringLiteral("-encoder.int8.onnx"), QStringLiteral("-encoder.onnx")};
const QStringList kDecoderSuffixes{QStringLiteral("-decoder.int8.onnx"), QStringLiteral("-decoder.onnx")};
const QStringList kTokenSuffixes{QStringLiteral("-tokens.txt")};

void collect(const QString& folder, QStringList& found, int depth)
{
    // A model folder ends the descent, so folders nested inside it are not reported.
    if (isValidModelDirectory(folder)) {
        found.append(folder);
        return;
    }
    // The root has depth 0. Folders at depth 9 are still tested above, but nothing below them is
    // visited.
    if (depth > 8) {
        return;
    }
    // Skipping symbolic links keeps a link to a parent folder from sending the search round in
    // circles.
    const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& child : children) {
        collect(QDir(folder).filePath(child), found, depth + 1);
    }
}

} // namespace

QString baseDirectory() { return ModelLocation::modelsRoot(); }

QStringList scanRoots() { return {baseDirectory()}; }

bool isValidModelDirectory(const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    // Only the presence of the three files is tested here, not their size or content.
    return !findFile(folder, kEncoderSuffixes).isEmpty() && !findFile(folder, kDecoderSuffixes).isEmpty() &&
           !findFile(folder, kTokenSuffixes).isEmpty();
}

QStringList modelDirectories(const QStringList& roots)
{
    QStringList found;
    for (const QString& root : roots) {
        if (QFileInfo(root).isDir()) {
            collect(root, found, 0);
        }
    }
    // Overlapping roots can yield a folder twice. The first mention is kept, in its original
    // spelling, and the order is preserved.
    QStringList unique;
    QSet<QString> seen;
    for (const QString& folder : found) {
        const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(folder);
        }
    }
    return unique;
}

std::optional<WhisperModel> detectModel(const QString& folder)
{
    if (!isValidModelDirectory(folder)) {
        return std::nullopt;
    }
    // Cleaning the path removes a trailing slash, which would otherwise make the file name empty.
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName().toLower();
    for (WhisperModel model : kWhisperModels) {
        for (const QString& alias : folderAliases(model)) {
            const QString lower = alias.toLower();
            // The alias may appear anywhere in the folder name, ignoring case, so
            // "sherpa-onnx-whisper-tiny.en" counts as tiny. The first model in catalogue order
            // that matches wins.
            if (name == lower || name.startsWith(lower + QLatin1Char('_')) || name.contains(lower)) {
                return model;
            }
        }
    }
    // No name matches: judge by the model's width, which the encoder records.
    auto summary = OnnxModelSummary::read(findFile(folder, kEncoderSuffixes));
    if (!summary) {
        return std::nullopt;
    }
    bool ok = false;
    // A missing or non-numeric width leaves ok false and falls to tiny. Otherwise the limits split
    // the range: 384 gives tiny, 512 base, 768 small and 1280 largeTurbo. The distilled model is
    // never chosen this way, only by name.
    const int dModel = summary->metadata.value(QStringLiteral("n_text_state")).toInt(&ok);
    if (!ok || dModel < 450) {
        return WhisperModel::tiny;
    }
    if (dModel < 700) {
        return WhisperModel::base;
    }
    if (dModel < 1100) {
        return WhisperModel::small;
    }
    return WhisperModel::largeTurbo;
}

std::map<WhisperModel, QString> detectedDownloadedModels(const QStringList& roots)
{
    std::map<WhisperModel, QString> result;
    for (const QString& folder : modelDirectories(roots)) {
        const auto model = detectModel(folder);
        if (!model) {
            continue;
        }
        const auto existing = result.find(*model);
        if (existing == result.end()) {
            result.emplace(*model, folder);
            continue;
        }
        // Of two folders for one model, the longer name wins, so "sherpa-onnx-whisper-tiny.en"
        // replaces "sherpa-onnx-whisper-tiny". Equal lengths are settled by the smaller path,
        // which makes the result independent of scan order.
        const qsizetype newLength = QFileInfo(QDir::cleanPath(folder)).fileName().size();
        const qsizetype oldLength = QFileInfo(QDir::cleanPath(existing->second)).fileName().size();
        if (newLength > oldLength || (newLength == oldLength && folder < existing->second)) {
            existing->second = folder;
        }
    }
    return result;
}

bool isModelDownloaded(WhisperModel model)
{
    return localModelPath(model).has_value();
}

std::optional<QString> localModelPath(WhisperModel model)
{
    // Each call scans the whole models root, so callers that need several models do better with
    // one detectedDownloadedModels call.
    const auto detected = detectedDownloadedModels(scanRoots());
    const auto found = detected.find(model);
    // The folder is tested again because its files may have gone since the scan.
    if (found == detected.end() || !isValidModelDirectory(found->second)) {
        return std::nullopt;
    }
    return found->second;
}

void ensureBaseDirectoryExists() { QDir().mkpath(baseDirectory()); }

RecognizerModelFiles modelFiles(const QString& folder)
{
    RecognizerModelFiles files;
    files.kind = RecognizerModelFiles::Kind::whisper;
    // A file that is not found leaves its path empty, so the folder should have passed
    // isValidModelDirectory first.
    files.encoder = findFile(folder, kEncoderSuffixes);
    files.decoder = findFile(folder, kDecoderSuffixes);
    files.tokens = findFile(folder, kTokenSuffixes);
    return files;
}

} // namespace WhisperModelStorage

namespace ParakeetModelStorage {

QString folder(ParakeetModel model)
{
    return QDir(ModelLocation::modelsRoot()).filePath(packageFor(model).name());
}

bool isDownloaded(ParakeetModel model)
{
    const RecognizerModelFiles files = modelFiles(model);
    for (const QString& path : {files.encoder, files.decoder, files.joiner, files.model, files.tokens}) {
        // Empty paths belong to files this kind of model does not use. A file of zero bytes counts
        // as missing.
        if (!path.isEmpty() && !(QFileInfo(path).isFile() && QFileInfo(path).size() > 0)) {
            return false;
        }
    }
    return true;
}

RecognizerModelFiles modelFiles(ParakeetModel model)
{
    // The paths are built from the catalogue without looking at the disk, so they are returned
    // even when the model is not downloaded.
    return packageFor(model).filesIn(folder(model));
}

} // namespace ParakeetModelStorage

} // namespace kelvra
