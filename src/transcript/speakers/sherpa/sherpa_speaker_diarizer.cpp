/*
 * Builds speaker diarizers for live audio and for a finished WAV file. Both ways run
 * runtimeAndModels() first and loadSpeakerEngines() second; the live factory passes the engines to
 * a new SherpaLiveSpeakerDiarizer, while the offline object keeps them for process(), which
 * therefore needs a successful prepareModels(). The file pass analyses window after window with
 * analyseChunk() and leaves joining them to a stitcher. Loading and analysis happen on worker
 * threads, and the first error ends the chain and goes back to the caller.
 */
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
    // Without a pool argument this runs on Qt's global thread pool, not on the inference pool that
    // the analysis uses.
    auto opening = QtConcurrent::run([loader] { return loader(); });
    auto runtime = co_await opening;
    if (!runtime) {
        co_return runtime.error();
    }
    // A runtime that opened may still lack one of the two function groups, and each group carries
    // its own error. Both are needed, so both are tested before the fetch.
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

// Reads and diarizes the file one window at a time; only one window's samples are held at once.
Result<QVector<DiarizedSpeakerInterval>> diarizeInWindows(const SherpaDiarizationEngine& engine, const SherpaEmbeddingExtractor& extractor,
                                                          const QString& path, DiarizationWindowing windowing, double threshold)
{
    auto reader = WAVSpanReader::open(path);
    if (!reader) {
        return reader.error();
    }
    auto total = reader->sampleCount();
    if (!total) {
        return total.error();
    }
    // One stitcher serves the whole file, since it has to link speakers across windows. Its
    // intervals are taken only after the last window; an error in any window returns at once and
    // drops what was gathered.
    WindowedDiarizationStitcher stitcher(engine.sampleRate(), threshold);
    for (const DiarizationWindow& window : planDiarizationWindows(*total, engine.sampleRate(), windowing)) {
        auto samples = reader->read(window.firstSample, window.sampleCount);
        if (!samples) {
            return samples.error();
        }
        // The same analysis as for a live chunk, so the limit on embedding audio holds per speaker
        // and window here.
        auto chunk = analyseChunk(engine, extractor, *samples);
        if (!chunk) {
            return chunk.error();
        }
        WindowSpeakers found;
        for (const RawSpeakerSegment& segment : chunk->segments) {
            // Times are relative to the window's first sample, which is why the window itself goes
            // to the stitcher too. Stretches of speakers without an embedding are passed on as
            // well.
            found.stretches.push_back({segment.start, segment.end, segment.speaker});
        }
        for (std::size_t i = 0; i < chunk->localSpeakers.size(); ++i) {
            // Keyed by the window's own speaker number, not by position: localSpeakers of 0 and 2
            // fill entries 0 and 2 and leave 1 absent.
            found.embeddings[chunk->localSpeakers[i]] = std::move(chunk->embeddings[i]);
        }
        stitcher.add(window, found);
    }
    return stitcher.intervals();
}

// The segmentation and clustering engine with its embedding extractor, loaded together (both read
// model files and are made off the main thread).
struct LoadedSpeakerEngines {
    std::shared_ptr<SherpaDiarizationEngine> engine;
    std::shared_ptr<SherpaEmbeddingExtractor> extractor;
};

// The embedding model is loaded twice, once inside the engine for its clustering and once as the
// extractor that describes whole speakers. Both get the same thread count; the other settings
// reach the engine only.
Result<LoadedSpeakerEngines> loadSpeakerEngines(const std::shared_ptr<const SherpaOnnxRuntime>& runtime, const SpeakerModelFiles& files,
                                                const SpeakerDiarizationSettings& settings)
{
    auto engine = SherpaDiarizationEngine::create(runtime, files, settings);
    if (!engine) {
        return engine.error();
    }
    auto extractor = SherpaEmbeddingExtractor::create(runtime, files.embedding, settings.numThreads);
    if (!extractor) {
        return extractor.error();
    }
    return LoadedSpeakerEngines{engine.value(), extractor.value()};
}

} // namespace

SherpaOfflineSpeakerDiarizer::SherpaOfflineSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime,
                                                           SpeakerDiarizationSettings settings, DiarizationWindowing windows,
                                                           double identityThreshold)
    : m_models(std::move(models)), m_runtime(std::move(runtime)), m_settings(settings), m_windows(windows), m_identityThreshold(identityThreshold)
{
}

// Members are read and written after awaits here, so the object must outlive the task.
QCoro::Task<Status<>> SherpaOfflineSpeakerDiarizer::prepareModels()
{
    auto ready = co_await runtimeAndModels(m_runtime, m_models);
    if (!ready) {
        co_return ready.error();
    }
    const SpeakerDiarizationSettings settings = m_settings;
    auto loading = QtConcurrent::run([runtime = ready->first, files = ready->second, settings] {
        return loadSpeakerEngines(runtime, files, settings);
    });
    auto loaded = co_await loading;
    if (!loaded) {
        co_return loaded.error();
    }
    // Set only once both engines have loaded, so a failed call leaves the earlier pair, or none,
    // in place.
    m_engine = loaded->engine;
    m_extractor = loaded->extractor;
    co_return Ok{};
}

QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> SherpaOfflineSpeakerDiarizer::process(QString wavPath)
{
    // Everything the worker needs is copied before the await and no member is touched afterwards,
    // so the analysis does not depend on this object staying alive.
    const std::shared_ptr<SherpaDiarizationEngine> engine = m_engine;
    const std::shared_ptr<SherpaEmbeddingExtractor> extractor = m_extractor;
    const QString path = wavPath;
    const DiarizationWindowing windowing = m_windows;
    const double threshold = m_identityThreshold;
    if (!engine || !extractor) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::notPrepared);
    }
    // The pass works at 16 kHz only. The detail carries that rate and not the engine's, because
    // the message names the rate the model cannot read.
    if (engine->sampleRate() != 16000) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::unsupportedSampleRate, QStringLiteral("16000"));
    }
    auto diarizing = QtConcurrent::run(&WorkPools::inference(), [engine, extractor, path, windowing, threshold]() {
        return diarizeInWindows(*engine, *extractor, path, windowing, threshold);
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
    // The return type is spelt out because the two return statements have different types, which a
    // lambda cannot deduce.
    auto loading = QtConcurrent::run([runtime = ready->first, files = ready->second, settings, threshold]()
                                         -> Result<std::shared_ptr<LiveSpeakerDiarizing>> {
        auto loaded = loadSpeakerEngines(runtime, files, settings);
        if (!loaded) {
            return loaded.error();
        }
        // Each call loads its own engines and starts a new tracker, so identifiers are not shared
        // between live diarizers.
        return std::shared_ptr<LiveSpeakerDiarizing>(std::make_shared<SherpaLiveSpeakerDiarizer>(loaded->engine, loaded->extractor, threshold));
    });
    co_return co_await loading;
}

std::unique_ptr<OfflineSpeakerDiarizing> SherpaSpeakerDiarizer::makeOfflineDiarizer()
{
    // Loads nothing and so cannot report a model error; that comes from prepareModels(), which the
    // caller has to await before process().
    return std::make_unique<SherpaOfflineSpeakerDiarizer>(m_models, m_runtime, m_options.offline, m_options.offlineWindows,
                                                          m_options.identityThreshold);
}


} // namespace kelvra
