/*
 * Holds the fixed tables of downloadable speech models and maps modes, engines and models to
 * packages, names and each other. A model's enum value is the index of its row, and the row yields
 * both the archive URL and the file paths inside an unpacked folder. A transcription mode is not
 * tied to a table: it translates to an engine plus, for Parakeet, a model, and selectedMode goes
 * the other way. The stage methods at the end turn a model's progress into display text and a busy
 * flag.
 */
#include "transcription/engines/model_catalog.h"

#include <QDir>
#include <QUrl>

namespace kelvra {
namespace {

using Kind = RecognizerModelFiles::Kind;

// Rows must stay in the order of the ParakeetModel values, because packageFor indexes by them.
// File names that a kind does not use are left empty: the transducers have no single model file,
// and the CTC model has no encoder, decoder or joiner.
constexpr SpeechModelPackage kParakeetPackages[] = {
    {"sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", Kind::nemoTransducer, "encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "", "tokens.txt", "640 MB"},
    {"sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", Kind::nemoTransducer, "encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "", "tokens.txt", "640 MB"},
    {"sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8", Kind::nemoCtc, "", "", "", "model.int8.onnx", "tokens.txt", "625 MB"},
};

// Rows must follow the order of the WhisperModel values. Whisper has no joiner, and its file names
// carry the model's name as a prefix, which is why the folder scan in WhisperModelStorage searches
// by suffix.
constexpr SpeechModelPackage kWhisperPackages[] = {
    {"sherpa-onnx-whisper-tiny", Kind::whisper, "tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx", "", "", "tiny-tokens.txt", "110 MB"},
    {"sherpa-onnx-whisper-base", Kind::whisper, "base-encoder.int8.onnx", "base-decoder.int8.onnx", "", "", "base-tokens.txt", "160 MB"},
    {"sherpa-onnx-whisper-small", Kind::whisper, "small-encoder.int8.onnx", "small-decoder.int8.onnx", "", "", "small-tokens.txt", "375 MB"},
    {"sherpa-onnx-whisper-distil-large-v3.5", Kind::whisper, "distil-large-v3.5-encoder.int8.onnx", "distil-large-v3.5-decoder.int8.onnx", "", "", "distil-large-v3.5-tokens.txt", "500 MB"},
    {"sherpa-onnx-whisper-turbo", Kind::whisper, "turbo-encoder.int8.onnx", "turbo-decoder.int8.onnx", "", "", "turbo-tokens.txt", "1.0 GB"},
};

QString path(const QString& folder, const char* file)
{
    // An unused file gives an empty path instead of one that points at the folder.
    // ParakeetModelStorage::isDownloaded relies on this to skip files the model does not have.
    return *file == '\0' ? QString() : QDir(folder).filePath(QString::fromLatin1(file));
}

} // namespace

QUrl SpeechModelPackage::archiveUrl() const
{
    return QUrl(QString::fromLatin1(kModelReleaseBaseUrl) + name() + QStringLiteral(".tar.bz2"));
}

RecognizerModelFiles SpeechModelPackage::filesIn(const QString& folder) const
{
    // The values are positional, so their order must match the members of RecognizerModelFiles.
    return RecognizerModelFiles{kind, path(folder, encoder), path(folder, decoder), path(folder, joiner), path(folder, model), path(folder, tokens)};
}

// There is no range check: a new enum value needs its table row at the same time. The reference
// points into a constant table and stays valid for the whole run.
const SpeechModelPackage& packageFor(WhisperModel model) { return kWhisperPackages[static_cast<int>(model)]; }
const SpeechModelPackage& packageFor(ParakeetModel model) { return kParakeetPackages[static_cast<int>(model)]; }

QString rawValue(TranscriptionMode mode)
{
    // With no default case, compilers that check enum switches can warn when a new mode is not
    // handled. The empty return after it is reached only by a value outside the enum.
    switch (mode) {
    case TranscriptionMode::english: return QStringLiteral("english");
    case TranscriptionMode::europeanMultilingual: return QStringLiteral("europeanMultilingual");
    case TranscriptionMode::japanese: return QStringLiteral("japanese");
    case TranscriptionMode::bilingualEnglishJapanese: return QStringLiteral("bilingualEnglishJapanese");
    }
    return {};
}

QString displayName(TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::english: return QStringLiteral("English");
    case TranscriptionMode::europeanMultilingual: return QStringLiteral("Multi-lingual (European)");
    case TranscriptionMode::japanese: return QStringLiteral("Japanese");
    case TranscriptionMode::bilingualEnglishJapanese: return QStringLiteral("Bi-lingual (English-Japanese)");
    }
    return {};
}

QString developerDisplayName(TranscriptionMode mode)
{
    // Only the bilingual mode has no Parakeet model. It is labelled with the Large Turbo package,
    // whichever Whisper model is selected.
    const auto parakeet = parakeetModelFor(mode);
    const QString identifier = parakeet ? packageFor(*parakeet).name() : variantIdentifier(WhisperModel::largeTurbo);
    return displayName(mode) + QStringLiteral(" \u2014 ") + identifier;
}

TranscriptionEngine engineFor(TranscriptionMode mode)
{
    // Must agree with parakeetModelFor, which returns a model for exactly the modes that run on
    // Parakeet.
    return mode == TranscriptionMode::bilingualEnglishJapanese ? TranscriptionEngine::whisper : TranscriptionEngine::parakeet;
}

TranscriptionMode selectedMode(TranscriptionEngine engine, ParakeetModel parakeetModel)
{
    // The Parakeet model is ignored here, so a configuration may keep one while Whisper is active.
    if (engine == TranscriptionEngine::whisper) {
        return TranscriptionMode::bilingualEnglishJapanese;
    }
    // Relies on the first three modes being listed in the same order as the ParakeetModel values:
    // value 1 picks the second mode, europeanMultilingual. Reordering either list would silently
    // select the wrong mode.
    return kTranscriptionModes[static_cast<std::size_t>(parakeetModel)];
}

std::optional<ParakeetModel> parakeetModelFor(TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::english: return ParakeetModel::english;
    case TranscriptionMode::europeanMultilingual: return ParakeetModel::europeanMultilingual;
    case TranscriptionMode::japanese: return ParakeetModel::japanese;
    case TranscriptionMode::bilingualEnglishJapanese: return std::nullopt;
    }
    return std::nullopt;
}

QString displayName(WhisperModel model)
{
    switch (model) {
    case WhisperModel::tiny: return QStringLiteral("Tiny");
    case WhisperModel::base: return QStringLiteral("Base");
    case WhisperModel::small: return QStringLiteral("Small");
    case WhisperModel::distilLargeV3Turbo: return QStringLiteral("Distil Large V3 Turbo (English)");
    case WhisperModel::largeTurbo: return QStringLiteral("Large Turbo");
    }
    return {};
}

QString variantIdentifier(WhisperModel model) { return packageFor(model).name(); }

QStringList folderAliases(WhisperModel model)
{
    // The package name comes first, followed by other folder names that detectModel accepts for
    // the same model.
    QStringList aliases{variantIdentifier(model)};
    switch (model) {
    case WhisperModel::distilLargeV3Turbo:
        // This is also the beginning of the current package name, which ends in "v3.5".
        aliases << QStringLiteral("sherpa-onnx-whisper-distil-large-v3");
        break;
    case WhisperModel::largeTurbo:
        aliases << QStringLiteral("sherpa-onnx-whisper-large-v3-turbo");
        break;
    default:
        break;
    }
    return aliases;
}

QString displayName(ParakeetModel model)
{
    switch (model) {
    case ParakeetModel::english: return QStringLiteral("Parakeet V2 \u2014 English");
    case ParakeetModel::europeanMultilingual: return QStringLiteral("Parakeet V3 \u2014 25 European languages");
    case ParakeetModel::japanese: return QStringLiteral("Parakeet TDT \u2014 Japanese");
    }
    return {};
}

QString shortIdentifier(ParakeetModel model)
{
    switch (model) {
    case ParakeetModel::english: return QStringLiteral("parakeet-v2-en");
    case ParakeetModel::europeanMultilingual: return QStringLiteral("parakeet-v3-eu");
    case ParakeetModel::japanese: return QStringLiteral("parakeet-tdt-ja");
    }
    return {};
}

QString displayName(TranscriptionEngine engine)
{
    return engine == TranscriptionEngine::whisper ? QStringLiteral("Whisper (sherpa-onnx)") : QStringLiteral("Parakeet (sherpa-onnx)");
}

QString benchmarkTag(TranscriptionEngine engine)
{
    return engine == TranscriptionEngine::whisper ? QStringLiteral("sherpa-onnx-whisper") : QStringLiteral("sherpa-onnx-parakeet");
}

QString WhisperModelStage::statusText() const
{
    // Only a failure carries its own text, so the message given to failed() is shown unchanged.
    switch (m_kind) {
    case Kind::failed: return m_message;
    case Kind::notDownloaded: return QStringLiteral("Not downloaded");
    case Kind::preparing: return QStringLiteral("Preparing...");
    case Kind::downloading: return QStringLiteral("Downloading...");
    case Kind::loading: return QStringLiteral("Loading...");
    case Kind::ready: return QStringLiteral("Ready");
    case Kind::deleting: return QStringLiteral("Deleting...");
    }
    return {};
}

bool WhisperModelStage::isBusy() const
{
    // The four stages in which work is running. Failed, not downloaded and ready are resting
    // states.
    return m_kind == Kind::preparing || m_kind == Kind::downloading || m_kind == Kind::loading || m_kind == Kind::deleting;
}

} // namespace kelvra
