/*
 * Loads a recognizer on a worker thread, holds it by shared pointer, and runs audio through it
 * window by window on the inference pool. A transcription takes its own references to the
 * recognizer and the samples before it suspends, so a later load, unload or destruction of the
 * service does not disturb it. After an await, a QPointer tells whether the members still exist.
 * The warm-up goes through the same transcription path as real audio, so it needs a loaded model.
 */
#include "transcription/engines/whisper_service.h"

#include "base/work_pools.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/segment_building.h"
#include "transcription/engines/whisper_log.h"
#include "transcription/engines/whisper_audio.h"
#include "transcription/speech_model_error.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrent>


namespace kelvra {
namespace {

// Consecutive windows (see whisperWindows) whose segments are moved onto the timeline of the
// whole call.
Result<QVector<TranscriptSegment>> recognizeInWindows(const SpeechRecognizer& recognizer, const std::vector<float>& samples)
{
    QVector<TranscriptSegment> all;
    for (const SampleRange window : whisperWindows(samples)) {
        const std::span<const float> audio(samples.data() + window.begin, window.end - window.begin);
        auto result = recognizer.recognize(audio);
        // One failed window fails the whole call, and the segments of earlier windows are dropped.
        if (!result) {
            return result.error();
        }
        // A window beginning at sample 448000 has an offset of 28 s, so a sentence at 1.5 s within
        // it lands at 29.5 s.
        const double offset = static_cast<double>(window.begin) / whisperSampleRate;
        const double seconds = static_cast<double>(audio.size()) / whisperSampleRate;
        // Fitting and splitting both look up times in `audio`, so they need times counted from the
        // window's start; the shift has to come last.
        for (const TranscriptSegment& segment : fittedToSound(whisperSegments(result.value(), seconds), audio)) {
            for (const TranscriptSegment& sentence : splitAtSentencePauses(segment, audio)) {
                all.append(sentence.shiftedBy(offset));
            }
        }
    }
    return all;
}

} // namespace

WhisperService::WhisperService(std::shared_ptr<const SpeechRecognizerFactory> factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    m_benchmarkRecorder = recordInBenchmarkLog;
}

QCoro::Task<Status<>> WhisperService::loadModel(WhisperModel model)
{
    if (m_loadedModel == model && m_recognizer) {
        co_return Ok{};
    }
    const auto folder = WhisperModelStorage::localModelPath(model);
    if (!folder) {
        co_return SpeechModelError(SpeechModelError::Kind::whisperModelNotDownloaded);
    }
    WhisperLog::append(QStringLiteral("Initializing Whisper model %1").arg(displayName(model)));
    const RecognizerModelFiles files = WhisperModelStorage::modelFiles(*folder);
    WhisperLog::append(QStringLiteral("Whisper configuration created for %1; creating the recognizer on the CPU").arg(*folder));
    // The worker gets its own reference to the factory, which therefore stays alive if the service
    // is destroyed during the load.
    const auto factory = m_factory;
    QPointer<WhisperService> self(this);
    // (GCC 12 mishandles a lambda temporary inside a co_await expression: name the future first.)
    auto future = QtConcurrent::run([factory, files] { return factory->create(files); });
    auto created = co_await future;
    // With the service gone there is nowhere to keep the recognizer, so it is dropped without an
    // error.
    if (!self) {
        co_return Ok{};
    }
    // On failure the recognizer and model loaded earlier stay in place.
    if (!created) {
        WhisperLog::append(QStringLiteral("Whisper model failed to load: %1").arg(created.error().description()));
        co_return created.error();
    }
    m_recognizer = created.value();
    m_loadedModel = model;
    WhisperLog::append(QStringLiteral("Whisper model loaded: %1 (%2)").arg(variantIdentifier(model), m_recognizer->description()));
    co_return Ok{};
}

QCoro::Task<> WhisperService::warmUp()
{
    if (!m_recognizer) {
        co_return;
    }
    QPointer<WhisperService> self(this);
    // 16000 zeros are one second at 16 kHz. When it succeeds, this run is reported as a benchmark
    // like any other.
    auto result = co_await transcribe(std::vector<float>(16000, 0.0F));
    if (!self) {
        co_return;
    }
    if (result) {
        WhisperLog::append(QStringLiteral("Whisper warm-up completed"));
    } else {
        WhisperLog::append(QStringLiteral("Whisper warm-up failed: %1").arg(result.error().description()));
    }
}

QCoro::Task<Result<QVector<TranscriptSegment>>> WhisperService::transcribe(std::vector<float> audioSamples)
{
    const auto recognizer = m_recognizer;
    if (!recognizer) {
        co_return SpeechModelError(SpeechModelError::Kind::whisperModelNotLoaded);
    }
    // Read before the await, since another model may be loaded by the time the result arrives.
    const QString model = m_loadedModel ? rawValue(*m_loadedModel) : QStringLiteral("unknown");
    const double audioSeconds = static_cast<double>(audioSamples.size()) / 16000.0;
    // Sharing the samples lets the worker lambda be copied without copying the audio, and keeps
    // them alive until the work ends.
    auto samples = std::make_shared<const std::vector<float>>(std::move(audioSamples));
    // The timer starts before the work is queued, so the measured time includes any wait for a
    // free pool thread.
    QElapsedTimer timer;
    timer.start();
    QPointer<WhisperService> self(this);
    // (GCC 12 mishandles a lambda temporary inside a co_await expression: name the future first.)
    auto future = QtConcurrent::run(&WorkPools::inference(), [recognizer, samples] { return recognizeInWindows(*recognizer, *samples); });
    auto result = co_await future;
    const double inferenceSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!result) {
        co_return result.error();
    }
    QVector<TranscriptSegment> segments = result.value();
    // The recorder is a member, so an empty one is passed once the service is gone; the caller
    // still gets its segments.
    reportBenchmark({benchmarkTag(TranscriptionEngine::whisper), model, audioSeconds, inferenceSeconds, static_cast<int>(segments.size())},
                    self ? m_benchmarkRecorder : BenchmarkRecorder{});
    co_return segments;
}

void WhisperService::unloadModel()
{
    m_recognizer.reset();
    m_loadedModel.reset();
    WhisperLog::append(QStringLiteral("Whisper model unloaded to free memory"));
}

} // namespace kelvra
