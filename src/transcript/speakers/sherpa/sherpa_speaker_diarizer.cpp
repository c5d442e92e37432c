#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

#include "audio/wav_file.h"
#include "base/work_pools.h"
#include "transcript/speakers/sherpa/sherpa_live_speaker_diarizer.h"
#include "transcript/speakers/sherpa/speaker_diarization_error.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>

namespace kelvra {
namespace {

// Opens the runtime (off the main thread: the first open maps a large library), then fetches the
// models: nothing is downloaded for a runtime that cannot use it.
QCoro::Task<Result<std::pair<std::shared_ptr<const SherpaOnnxRuntime>, SpeakerModelFiles>>> runtimeAndModels(
    SpeechRuntimeLoader loader, std::shared_ptr<SpeakerModelSource> models)
{
    // Every future is made in a statement of its own: g++ 12 destroys a capturing lambda that is a
    // temporary of a co_await expression twice.
    const std::shared_ptr<SpeakerModelSource> source = models;
    auto opening = QtConcurrent::run([loader] { return loader(); });
    auto runtime = co_await opening;
    if (!runtime) {
        co_return runtime.error();
    }
    if (const auto& diarization = runtime.value()->offlineSpeakerDiarization(); !diarization) {
        co_return diarization.error();
    }
    if (const auto& embedding = runtime.value()->speakerEmbedding(); !embedding) {
        co_return embedding.error();
    }
    auto files = co_await source->fetch();
    if (!files) {
        co_return files.error();
    }
    co_return std::make_pair(runtime.value(), files.value());
}

} // namespace

SherpaOfflineSpeakerDiarizer::SherpaOfflineSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime,
                                                           SpeakerDiarizationSettings settings)
    : m_models(std::move(models)), m_runtime(std::move(runtime)), m_settings(settings)
{
}

QCoro::Task<Status<>> SherpaOfflineSpeakerDiarizer::prepareModels()
{
    auto ready = co_await runtimeAndModels(m_runtime, m_models);
    if (!ready) {
        co_return ready.error();
    }
    const SpeakerDiarizationSettings settings = m_settings;
    auto loading = QtConcurrent::run([runtime = ready->first, files = ready->second, settings] {
        return SherpaDiarizationEngine::create(runtime, files, settings);
    });
    auto engine = co_await loading;
    if (!engine) {
        co_return engine.error();
    }
    m_engine = engine.value();
    co_return Ok{};
}

QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> SherpaOfflineSpeakerDiarizer::process(QString wavPath)
{
    const std::shared_ptr<SherpaDiarizationEngine> engine = m_engine;
    const QString path = wavPath;
    if (!engine) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::notPrepared);
    }
    if (engine->sampleRate() != 16000) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::unsupportedSampleRate, QStringLiteral("16000"));
    }
    auto diarizing = QtConcurrent::run(&WorkPools::inference(), [engine, path]() -> Result<QVector<DiarizedSpeakerInterval>> {
        auto samples = WAVFile::loadSamples(path);
        if (!samples) {
            return samples.error();
        }
        auto segments = engine->process(*samples);
        if (!segments) {
            return segments.error();
        }
        QVector<DiarizedSpeakerInterval> intervals;
        intervals.reserve(static_cast<qsizetype>(segments->size()));
        for (const RawSpeakerSegment& segment : *segments) {
            intervals.append({QString::number(segment.speaker), static_cast<double>(segment.start), static_cast<double>(segment.end)});
        }
        return intervals;
    });
    co_return co_await diarizing;
}

SherpaSpeakerDiarizer::SherpaSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime,
                                             SherpaSpeakerDiarizerOptions options)
    : m_models(std::move(models)), m_runtime(std::move(runtime)), m_options(options)
{
}

QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> SherpaSpeakerDiarizer::makeLiveDiarizer()
{
    auto ready = co_await runtimeAndModels(m_runtime, m_models);
    if (!ready) {
        co_return ready.error();
    }
    const SpeakerDiarizationSettings settings = m_options.live;
    const double threshold = m_options.identityThreshold;
    auto loading = QtConcurrent::run([runtime = ready->first, files = ready->second, settings, threshold]()
                                         -> Result<std::shared_ptr<LiveSpeakerDiarizing>> {
        auto engine = SherpaDiarizationEngine::create(runtime, files, settings);
        if (!engine) {
            return engine.error();
        }
        auto extractor = SherpaEmbeddingExtractor::create(runtime, files.embedding, settings.numThreads);
        if (!extractor) {
            return extractor.error();
        }
        return std::shared_ptr<LiveSpeakerDiarizing>(std::make_shared<SherpaLiveSpeakerDiarizer>(engine.value(), extractor.value(), threshold));
    });
    co_return co_await loading;
}

std::unique_ptr<OfflineSpeakerDiarizing> SherpaSpeakerDiarizer::makeOfflineDiarizer()
{
    return std::make_unique<SherpaOfflineSpeakerDiarizer>(m_models, m_runtime, m_options.offline);
}


} // namespace kelvra
