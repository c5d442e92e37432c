#pragma once

#include "speech_runtime/offline_speech_recognizer.h"
#include "transcription/speech_engine_values.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace kelvra {

// What the user picks; derived from the configuration, never stored.
enum class TranscriptionMode { english, europeanMultilingual, japanese, bilingualEnglishJapanese };

inline constexpr std::array<TranscriptionMode, 4> kTranscriptionModes{
    TranscriptionMode::english, TranscriptionMode::europeanMultilingual, TranscriptionMode::japanese,
    TranscriptionMode::bilingualEnglishJapanese};
inline constexpr std::array<WhisperModel, 5> kWhisperModels = allCases<WhisperModel>();
inline constexpr std::array<ParakeetModel, 3> kParakeetModels = allCases<ParakeetModel>();

// One downloadable speech model of the sherpa-onnx project: the archive
// <kModelReleaseBaseUrl><package>.tar.bz2 unpacks into the folder <package>, which holds these files.
struct SpeechModelPackage {
    const char* package;
    RecognizerModelFiles::Kind kind;
    const char* encoder; // transducer and Whisper
    const char* decoder; // transducer and Whisper
    const char* joiner;  // transducer
    const char* model;   // CTC
    const char* tokens;
    const char* approximateSize;

    QString name() const { return QString::fromLatin1(package); }
    QUrl archiveUrl() const;
    // The files inside `folder`, as the recognizer takes them.
    RecognizerModelFiles filesIn(const QString& folder) const;
};

inline constexpr const char* kModelReleaseBaseUrl = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/";

// The packages behind the catalogue (names as the sherpa-onnx model documentation lists them).
//
// | model                               | package                                                  | files                                            |
// |-------------------------------------|----------------------------------------------------------|--------------------------------------------------|
// | Parakeet english (TDT 0.6B v2)      | sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8               | encoder/decoder/joiner.int8.onnx, tokens.txt     |
// | Parakeet europeanMultilingual (v3)  | sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8               | encoder/decoder/joiner.int8.onnx, tokens.txt     |
// | Parakeet japanese (TDT-CTC 0.6B ja) | sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8     | model.int8.onnx (CTC head), tokens.txt           |
// | Whisper tiny                        | sherpa-onnx-whisper-tiny                                 | tiny-encoder/decoder.int8.onnx, tiny-tokens.txt  |
// | Whisper base                        | sherpa-onnx-whisper-base                                 | base-...                                         |
// | Whisper small                       | sherpa-onnx-whisper-small                                | small-...                                        |
// | Whisper distilLargeV3Turbo          | sherpa-onnx-whisper-distil-large-v3.5 (English)          | distil-large-v3.5-...                            |
// | Whisper largeTurbo                  | sherpa-onnx-whisper-turbo (large-v3-turbo)               | turbo-...                                        |
const SpeechModelPackage& packageFor(WhisperModel model);
const SpeechModelPackage& packageFor(ParakeetModel model);

// TranscriptionMode
QString rawValue(TranscriptionMode mode);
QString displayName(TranscriptionMode mode);
QString developerDisplayName(TranscriptionMode mode);
TranscriptionEngine engineFor(TranscriptionMode mode);
// The mode a configuration selects: Whisper is always the bilingual mode.
TranscriptionMode selectedMode(TranscriptionEngine engine, ParakeetModel parakeetModel);
std::optional<ParakeetModel> parakeetModelFor(TranscriptionMode mode);

// WhisperModel
QString displayName(WhisperModel model);
QString variantIdentifier(WhisperModel model); // the package name
QStringList folderAliases(WhisperModel model); // variant identifier first

// ParakeetModel
QString displayName(ParakeetModel model);
QString shortIdentifier(ParakeetModel model);

// TranscriptionEngine
QString displayName(TranscriptionEngine engine);
QString benchmarkTag(TranscriptionEngine engine);

// The progress of one model, shared by both engines.
class WhisperModelStage {
public:
    enum class Kind { failed, notDownloaded, preparing, downloading, loading, ready, deleting };

    WhisperModelStage() = default;
    static WhisperModelStage failed(QString message) { return WhisperModelStage(Kind::failed, std::move(message)); }
    static WhisperModelStage notDownloaded() { return WhisperModelStage(Kind::notDownloaded); }
    static WhisperModelStage preparing() { return WhisperModelStage(Kind::preparing); }
    static WhisperModelStage downloading() { return WhisperModelStage(Kind::downloading); }
    static WhisperModelStage loading() { return WhisperModelStage(Kind::loading); }
    static WhisperModelStage ready() { return WhisperModelStage(Kind::ready); }
    static WhisperModelStage deleting() { return WhisperModelStage(Kind::deleting); }

    Kind kind() const { return m_kind; }
    const QString& failureMessage() const { return m_message; }
    QString statusText() const;
    bool isBusy() const;

    friend bool operator==(const WhisperModelStage&, const WhisperModelStage&) = default;

private:
    explicit WhisperModelStage(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind = Kind::notDownloaded;
    QString m_message;
};

} // namespace kelvra
