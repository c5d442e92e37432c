/*
 * Loads a speech model through sherpa-onnx and turns audio samples into a RecognitionResult.
 * create() checks the files, translates them and the options into the library's C configuration,
 * and wraps the resulting handle together with the runtime it came from. recognize() then opens a
 * fresh stream for each call, feeds it, decodes it and parses the JSON answer, so calls share only
 * the loaded model.
 */
#include "speech_runtime/offline_speech_recognizer.h"

#include "speech_runtime/model_files_check.h"
#include "speech_runtime/speech_runtime_error.h"

#include <QFileInfo>

#include <limits>

namespace kelvra {

namespace {
// Compared with the plain sample count, whatever rate the caller passes: at 8 kHz, 400 samples
// would be 50 ms.
constexpr qsizetype kShortestDecodableSamples = 400; // one 25 ms analysis frame at 16 kHz
}

// Each string gets its own heap object, so when the vector grows only the unique_ptrs move and
// pointers handed out earlier stay valid. They are UTF-8, end in a zero byte and live as long as
// the holder.
const char* OfflineRecognizerConfigHolder::keep(const QString& text)
{
    m_strings.push_back(std::make_unique<QByteArray>(text.toUtf8()));
    return m_strings.back()->constData();
}

OfflineRecognizerConfigHolder::OfflineRecognizerConfigHolder(const RecognizerModelFiles& files, const RecognizerOptions& options)
{
    auto& model = m_config.model_config;
    m_config.feat_config.sample_rate = 16000;
    m_config.feat_config.feature_dim = 80;
    model.tokens = keep(files.tokens);
    model.num_threads = options.numThreads;
    model.debug = options.debug ? 1 : 0;
    model.provider = keep(QStringLiteral("cpu"));
    // Only the paths of the chosen family are filled in; those of the others stay null. The
    // whisper branch also leaves model_type null.
    switch (files.kind) {
    case RecognizerModelFiles::Kind::nemoTransducer:
        model.transducer.encoder = keep(files.encoder);
        model.transducer.decoder = keep(files.decoder);
        model.transducer.joiner = keep(files.joiner);
        model.model_type = keep(QStringLiteral("nemo_transducer"));
        break;
    case RecognizerModelFiles::Kind::nemoCtc:
        model.nemo_ctc.model = keep(files.model);
        model.model_type = keep(QStringLiteral("nemo_ctc"));
        break;
    case RecognizerModelFiles::Kind::whisper:
        model.whisper.encoder = keep(files.encoder);
        model.whisper.decoder = keep(files.decoder);
        model.whisper.language = keep(options.whisperLanguage);
        model.whisper.task = keep(QStringLiteral("transcribe"));
        model.whisper.tail_paddings = -1; // the library's default
        model.whisper.enable_segment_timestamps = options.whisperSegmentTimestamps ? 1 : 0;
        break;
    }
    m_config.decoding_method = keep(QStringLiteral("greedy_search"));
    m_config.max_active_paths = 4;
    m_config.lm_config.scale = 1.0F;
    m_config.hotwords_score = 1.5F;
}

Result<std::shared_ptr<OfflineSpeechRecognizer>> OfflineSpeechRecognizer::create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                                 const RecognizerModelFiles& files,
                                                                                 const RecognizerOptions& options)
{
    if (auto status = checkModelFiles(files); !status) {
        return status.error();
    }
    // Must outlive the recognizer() call, because the configuration points into strings owned by
    // this holder.
    const OfflineRecognizerConfigHolder holder(files, options);
    sherpa::Owned<sherpa::OfflineRecognizer> handle = runtime->offlineAsr().recognizer(holder.config());
    if (!handle) {
        // absolutePath() drops the file name, so the error names the model's folder.
        return SpeechRuntimeError(SpeechRuntimeError::Kind::modelLoadFailed,
                                  QFileInfo(files.tokens).absolutePath());
    }
    // The constructor is private, which rules out make_shared. The runtime is moved only here,
    // after its last use.
    return std::shared_ptr<OfflineSpeechRecognizer>(new OfflineSpeechRecognizer(std::move(runtime), std::move(handle), files));
}

Result<RecognitionResult> OfflineSpeechRecognizer::recognize(std::span<const float> samples, int sampleRate) const
{
    if (static_cast<qsizetype>(samples.size()) < kShortestDecodableSamples) {
        return RecognitionResult{};
    }
    // The library takes the count as int32, and a larger one would be mangled by the cast below.
    // At 16 kHz the limit is about 37 hours.
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("audio too long for one call"));
    }
    const auto& api = m_runtime->offlineAsr();
    const sherpa::Owned<sherpa::OfflineStream> stream = api.stream(m_handle.get());
    if (!stream) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("no decoding stream"));
    }
    api.acceptWaveformOffline(stream.get(), sampleRate, samples.data(), static_cast<int32_t>(samples.size()));
    api.decodeOfflineStream(m_handle.get(), stream.get());
    const sherpa::Owned<char> json = api.resultJson(stream.get());
    // Copies the text while the library's buffer is still owned. A null answer becomes an empty
    // array and is reported as an error.
    const QByteArray bytes = json ? QByteArray(json.get()) : QByteArray();
    if (bytes.isEmpty()) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("empty result"));
    }
    return RecognitionResult::fromJson(bytes);
}

} // namespace kelvra
