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

SherpaDiarizationEngine::~SherpaDiarizationEngine()
{
    if (m_handle != nullptr) {
        m_runtime->offlineSpeakerDiarization()->destroy(m_handle);
    }
}

Result<std::shared_ptr<SherpaDiarizationEngine>> SherpaDiarizationEngine::create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                                const SpeakerModelFiles& files,
                                                                                const SpeakerDiarizationSettings& settings)
{
    const auto& functions = runtime->offlineSpeakerDiarization();
    if (!functions) {
        return functions.error();
    }
    if (auto checked = checkSpeakerModelFiles(files); !checked) {
        return checked.error();
    }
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
    config.clustering.num_clusters = -1;
    config.clustering.threshold = settings.clusteringThreshold;
    config.min_duration_on = settings.minDurationOn;
    config.min_duration_off = settings.minDurationOff;

    const sherpa::OfflineSpeakerDiarization* handle = functions->create(&config);
    if (handle == nullptr) {
        return loadFailed(QStringLiteral("speaker diarization with %1 and %2").arg(files.segmentation, files.embedding));
    }
    const int sampleRate = functions->getSampleRate(handle);
    return std::shared_ptr<SherpaDiarizationEngine>(new SherpaDiarizationEngine(std::move(runtime), handle, sampleRate));
}

Result<std::vector<RawSpeakerSegment>> SherpaDiarizationEngine::process(std::span<const float> samples) const
{
    std::vector<RawSpeakerSegment> segments;
    if (samples.empty()) {
        return segments;
    }
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("the audio is too long to diarize in one piece"));
    }
    const auto& functions = *m_runtime->offlineSpeakerDiarization();
    const sherpa::OfflineSpeakerDiarizationResult* result = functions.process(m_handle, samples.data(), static_cast<int32_t>(samples.size()));
    if (result == nullptr) {
        return segments; // the library found no speech at all
    }
    const int32_t count = functions.resultGetNumSegments(result);
    if (count > 0) {
        const sherpa::OfflineSpeakerDiarizationSegment* sorted = functions.resultSortByStartTime(result);
        if (sorted != nullptr) {
            segments.reserve(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                segments.push_back({sorted[i].start, sorted[i].end, sorted[i].speaker});
            }
            functions.destroySegment(sorted);
        }
    }
    functions.destroyResult(result);
    return segments;
}

SherpaEmbeddingExtractor::~SherpaEmbeddingExtractor()
{
    if (m_handle != nullptr) {
        m_runtime->speakerEmbedding()->destroy(m_handle);
    }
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
    const QByteArray model = QFile::encodeName(modelPath);
    sherpa::SpeakerEmbeddingExtractorConfig config{};
    config.model = model.constData();
    config.num_threads = numThreads;
    config.provider = "cpu";
    const sherpa::SpeakerEmbeddingExtractor* handle = functions->create(&config);
    if (handle == nullptr) {
        return loadFailed(QStringLiteral("speaker embeddings with %1").arg(modelPath));
    }
    const int dimension = functions->dim(handle);
    return std::shared_ptr<SherpaEmbeddingExtractor>(new SherpaEmbeddingExtractor(std::move(runtime), handle, dimension));
}

std::optional<std::vector<float>> SherpaEmbeddingExtractor::compute(std::span<const float> samples) const
{
    if (samples.empty() || samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    const auto& functions = *m_runtime->speakerEmbedding();
    const sherpa::OnlineStream* stream = functions.createStream(m_handle);
    if (stream == nullptr) {
        return std::nullopt;
    }
    functions.acceptWaveform(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
    functions.inputFinished(stream);
    std::optional<std::vector<float>> embedding;
    if (functions.isReady(m_handle, stream) != 0) {
        if (const float* values = functions.computeEmbedding(m_handle, stream)) {
            embedding.emplace(values, values + m_dimension);
            functions.destroyEmbedding(values);
        }
    }
    functions.destroyStream(stream);
    return embedding;
}

} // namespace kelvra
