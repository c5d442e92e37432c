/*
 * Wraps two services of the sherpa-onnx library: splitting a buffer of samples into speaker
 * segments, and computing a voice embedding from a stretch of speech. Each create() makes sure
 * that the runtime has the functions, checks the model files and loads them; process() and
 * compute() rely on that and use the kept runtime and handle without asking again. Results of the
 * library sit in owning holders and are copied into vectors before these release them.
 */
#include "transcript/speakers/sherpa/sherpa_speaker_engines.h"

#include "speech_runtime/speech_runtime_error.h"

#include <QByteArray>
#include <QFile>

#include <limits>

namespace kelvra {
namespace {

SpeechRuntimeError loadFailed(const QString& detail)
{
    return SpeechRuntimeError(SpeechRuntimeError::Kind::modelLoadFailed, detail);
}

} // namespace

Result<std::shared_ptr<SherpaDiarizationEngine>> SherpaDiarizationEngine::create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                                const SpeakerModelFiles& files,
                                                                                const SpeakerDiarizationSettings& settings)
{
    const auto& functions = runtime->offlineSpeakerDiarization();
    if (!functions) {
        return functions.error();
    }
    // A file refused here is reported with its particular reason, while a failed load further down
    // can only name the two paths.
    if (auto checked = checkSpeakerModelFiles(files); !checked) {
        return checked.error();
    }
    // The configuration stores bare pointers into these byte arrays, so they must be named
    // variables that live until the library has taken the configuration. Calling constData() on a
    // temporary would leave a dangling pointer.
    const QByteArray segmentation = QFile::encodeName(files.segmentation);
    const QByteArray embedding = QFile::encodeName(files.embedding);
    sherpa::OfflineSpeakerDiarizationConfig config{};
    config.segmentation.pyannote.model = segmentation.constData();
    config.segmentation.pyannote.window_shift_ratio = 0.1f;
    config.segmentation.num_threads = settings.numThreads;
    config.segmentation.debug = settings.debug ? 1 : 0;
    config.segmentation.provider = "cpu";
    config.embedding.model = embedding.constData();
    config.embedding.num_threads = settings.numThreads;
    config.embedding.debug = settings.debug ? 1 : 0;
    config.embedding.provider = "cpu";
    // No fixed number of speakers: the clustering threshold decides how many come out.
    config.clustering.num_clusters = -1;
    config.clustering.threshold = settings.clusteringThreshold;
    config.min_duration_on = settings.minDurationOn;
    config.min_duration_off = settings.minDurationOff;

    sherpa::Owned<sherpa::OfflineSpeakerDiarization> handle = functions->diarization(config);
    if (!handle) {
        return loadFailed(QStringLiteral("speaker diarization with %1 and %2").arg(files.segmentation, files.embedding));
    }
    const int sampleRate = functions->getSampleRate(handle.get());
    // The private constructor rules out std::make_shared. The runtime is handed over as well, so
    // that it is kept for as long as the handle made from it.
    return std::shared_ptr<SherpaDiarizationEngine>(new SherpaDiarizationEngine(std::move(runtime), std::move(handle), sampleRate));
}

Result<std::vector<RawSpeakerSegment>> SherpaDiarizationEngine::process(std::span<const float> samples) const
{
    std::vector<RawSpeakerSegment> segments;
    if (samples.empty()) {
        return segments;
    }
    // The library takes a 32-bit sample count, and a larger size would not survive the cast below.
    // At 16000 Hz the limit is about 37 hours.
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("the audio is too long to diarize in one piece"));
    }
    // Dereferenced without a test because create() refuses a runtime that lacks these functions.
    const auto& functions = *m_runtime->offlineSpeakerDiarization();
    const sherpa::Owned<sherpa::OfflineSpeakerDiarizationResult> result =
        functions.processed(m_handle.get(), samples.data(), static_cast<int32_t>(samples.size()));
    if (!result) {
        return segments; // the library found no speech at all
    }
    const int32_t count = functions.resultGetNumSegments(result.get());
    if (count > 0) {
        // The sorted array comes as a bare pointer, so the count from the same result bounds the
        // loop. If no array is returned, the list stays empty and no error is raised.
        if (const sherpa::Owned<sherpa::OfflineSpeakerDiarizationSegment> sorted = functions.sortedSegments(result.get())) {
            segments.reserve(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                segments.push_back({sorted.get()[i].start, sorted.get()[i].end, sorted.get()[i].speaker});
            }
        }
    }
    return segments;
}

Result<std::shared_ptr<SherpaEmbeddingExtractor>> SherpaEmbeddingExtractor::create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                                  const QString& modelPath, int numThreads)
{
    const auto& functions = runtime->speakerEmbedding();
    if (!functions) {
        return functions.error();
    }
    if (auto checked = checkEmbeddingModel(modelPath); !checked) {
        return checked.error();
    }
    // Kept in a variable for the same reason as above: the configuration only points into it.
    const QByteArray model = QFile::encodeName(modelPath);
    sherpa::SpeakerEmbeddingExtractorConfig config{};
    config.model = model.constData();
    config.num_threads = numThreads;
    config.provider = "cpu";
    sherpa::Owned<sherpa::SpeakerEmbeddingExtractor> handle = functions->extractor(config);
    if (!handle) {
        return loadFailed(QStringLiteral("speaker embeddings with %1").arg(modelPath));
    }
    // Asked once and kept, because compute() needs it as the length of each vector.
    const int dimension = functions->dim(handle.get());
    return std::shared_ptr<SherpaEmbeddingExtractor>(new SherpaEmbeddingExtractor(std::move(runtime), std::move(handle), dimension));
}

std::optional<std::vector<float>> SherpaEmbeddingExtractor::compute(std::span<const float> samples) const
{
    // Unlike process(), a length that does not fit gives no embedding instead of an error;
    // analyseChunk() then simply leaves that speaker out of its lists.
    if (samples.empty() || samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    const auto& functions = *m_runtime->speakerEmbedding();
    const sherpa::Owned<sherpa::OnlineStream> stream = functions.stream(m_handle.get());
    if (!stream) {
        return std::nullopt;
    }
    // The fixed rate matches checkEmbeddingModel(), which create() has run and which accepts 16000
    // Hz models only.
    functions.acceptWaveform(stream.get(), 16000, samples.data(), static_cast<int32_t>(samples.size()));
    // Marks the end of the audio, and has to come before the readiness test, which then judges the
    // complete input.
    functions.inputFinished(stream.get());
    if (functions.isReady(m_handle.get(), stream.get()) == 0) {
        return std::nullopt;
    }
    const sherpa::Owned<float> values = functions.embedding(m_handle.get(), stream.get());
    if (!values) {
        return std::nullopt;
    }
    // The returned pointer has no length of its own; the dimension read from this handle supplies
    // it. The copy is made before the holder frees the values.
    return std::vector<float>(values.get(), values.get() + m_dimension);
}

} // namespace kelvra
