/*
 * Describes the two downloadable speaker models, works out their paths under a models folder, and
 * checks model files before the speech library is asked to load them. The checks get the ONNX
 * metadata through readModel(), which first rules out missing, empty and unreadable files, and
 * compare it with what the library can use. checkSpeakerModelFiles() joins both checks and stops
 * at the first failure.
 */
#include "transcript/speakers/sherpa/speaker_models.h"

#include "speech_runtime/onnx_model_summary.h"
#include "speech_runtime/speech_runtime_error.h"

#include <QDir>
#include <QFileInfo>

namespace kelvra {
namespace {

SpeechRuntimeError invalid(const QString& detail)
{
    return SpeechRuntimeError(SpeechRuntimeError::Kind::invalidModel, detail);
}

Result<OnnxModelSummary> readModel(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return invalid(QStringLiteral("missing file %1").arg(path));
    }
    // A directory passes the existence test above and is turned away here.
    if (!info.isFile() || !info.isReadable() || info.size() == 0) {
        return invalid(QStringLiteral("%1 is empty or unreadable").arg(path));
    }
    return OnnxModelSummary::read(path);
}

// The integer metadata `key`, or an error naming the file and the key.
Result<int> positiveInteger(const OnnxModelSummary& summary, const QString& path, const char* key)
{
    const QString name = QString::fromLatin1(key);
    // Tested apart from the parsing, so that the message can tell an absent key from a bad value.
    if (!summary.metadata.contains(name)) {
        return invalid(QStringLiteral("%1 lacks the metadata \"%2\"").arg(QFileInfo(path).fileName(), name));
    }
    bool ok = false;
    const int value = summary.metadata.value(name).trimmed().toInt(&ok);
    // The flag is false for text that is no number or does not fit an int. "16000" passes; "16k",
    // "0" and "-1" do not.
    if (!ok || value <= 0) {
        return invalid(QStringLiteral("%1 has an unusable \"%2\" (%3)").arg(QFileInfo(path).fileName(), name, summary.metadata.value(name)));
    }
    return value;
}

// Both checks compare with this one rate, so the two models always agree. The error texts spell
// the number out and have to change with it.
constexpr int kSampleRate = 16000;

} // namespace

namespace SpeakerModelCatalog {

const SpeakerModelPackage& segmentation()
{
    // Built on the first call, once even with several threads, and kept to the end of the program,
    // so the returned reference stays valid.
    static const SpeakerModelPackage package{
        "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-segmentation-models/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2",
        true, "sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", "6 MB"};
    return package;
}

const SpeakerModelPackage& embedding()
{
    // The release tag is spelt this way by the publisher.
    static const SpeakerModelPackage package{
        "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx",
        false, "3dspeaker_speech_campplus_sv_en_voxceleb_16k", "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx", "28 MB"};
    return package;
}

SpeakerModelFiles filesIn(const QString& modelsRoot)
{
    const QDir root(modelsRoot);
    // Only joins root, package folder and file name; whether the files exist is not looked at.
    return {root.filePath(segmentation().folderName() + QLatin1Char('/') + segmentation().fileName()),
            root.filePath(embedding().folderName() + QLatin1Char('/') + embedding().fileName())};
}

} // namespace SpeakerModelCatalog

Status<> checkSegmentationModel(const QString& path)
{
    auto summary = readModel(path);
    if (!summary) {
        return summary.error();
    }
    int values[7] = {};
    // The order matters: positions 0, 4, 5 and 6 are read by index below. The three in between
    // only have to be positive integers.
    const char* keys[7] = {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift",
                           "num_speakers", "powerset_max_classes", "num_classes"};
    for (int i = 0; i < 7; ++i) {
        auto value = positiveInteger(*summary, path, keys[i]);
        if (!value) {
            return value.error();
        }
        values[i] = *value;
    }
    const int sampleRate = values[0];
    const int speakers = values[4];
    const int maxClasses = values[5];
    const int classes = values[6];
    const QString name = QFileInfo(path).fileName();
    if (sampleRate != kSampleRate) {
        return invalid(QStringLiteral("%1 expects %2 Hz audio, not 16000 Hz").arg(name).arg(sampleRate));
    }
    // The library builds the powerset of at most two speakers at once and gives up on anything else.
    const int expectedClasses = maxClasses == 1 ? 1 + speakers : 1 + speakers + speakers * (speakers - 1) / 2;
    // One class for silence, one per speaker and, with two at once, one per pair: 3 speakers give
    // 1 + 3 + 3 = 7, or 4 with one at a time. A maximum above 2 is refused whatever its class
    // count.
    if (maxClasses > 2 || classes != expectedClasses) {
        return invalid(QStringLiteral("%1 describes an unsupported speaker powerset (%2 speakers, %3 at once, %4 classes)")
                           .arg(name)
                           .arg(speakers)
                           .arg(maxClasses)
                           .arg(classes));
    }
    return Ok{};
}

Status<> checkEmbeddingModel(const QString& path)
{
    auto summary = readModel(path);
    if (!summary) {
        return summary.error();
    }
    const QString name = QFileInfo(path).fileName();
    const QString framework = summary->metadata.value(QStringLiteral("framework"));
    // A missing entry reads as an empty string and is refused here too.
    if (framework != QLatin1String("wespeaker") && framework != QLatin1String("3d-speaker")) {
        return invalid(QStringLiteral("%1 is not a wespeaker or 3d-speaker embedding model (framework \"%2\")").arg(name, framework));
    }
    for (const char* key : {"output_dim", "sample_rate"}) {
        if (auto value = positiveInteger(*summary, path, key); !value) {
            return value.error();
        }
    }
    // Needs no flag of its own, since the loop above has shown that this value parses.
    if (summary->metadata.value(QStringLiteral("sample_rate")).trimmed().toInt() != kSampleRate) {
        return invalid(QStringLiteral("%1 expects %2 Hz audio, not 16000 Hz").arg(name, summary->metadata.value(QStringLiteral("sample_rate"))));
    }
    bool ok = false;
    // Only the parsing counts and the number is dropped. Zero is allowed here, which
    // positiveInteger() would refuse; an absent key reads as empty text and fails.
    summary->metadata.value(QStringLiteral("normalize_samples")).trimmed().toInt(&ok);
    if (!ok) {
        return invalid(QStringLiteral("%1 lacks the metadata \"normalize_samples\"").arg(name));
    }
    if (summary->metadata.value(QStringLiteral("language")).isEmpty()) {
        return invalid(QStringLiteral("%1 lacks the metadata \"language\"").arg(name));
    }
    const QString normalization = summary->metadata.value(QStringLiteral("feature_normalize_type"));
    // The entry is optional: absent or empty passes, and otherwise only this one method is
    // accepted.
    if (!normalization.isEmpty() && normalization != QLatin1String("global-mean")) {
        return invalid(QStringLiteral("%1 asks for an unsupported feature normalisation \"%2\"").arg(name, normalization));
    }
    return Ok{};
}

Status<> checkSpeakerModelFiles(const SpeakerModelFiles& files)
{
    // The segmentation model goes first, so when both files are bad its error is the one returned.
    if (auto status = checkSegmentationModel(files.segmentation); !status) {
        return status;
    }
    return checkEmbeddingModel(files.embedding);
}

} // namespace kelvra
