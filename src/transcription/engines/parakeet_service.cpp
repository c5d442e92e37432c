/*
 * Loads one Parakeet recognizer, keeps it together with its model id, and runs transcriptions with
 * it as coroutines. A load goes from the disk check, through an optional download, to building the
 * recognizer on a worker thread, and sets both members only at the end. Transcribing copies both
 * members first, so a later unload or delete does not pull the recognizer away from it. The
 * service may be destroyed during a download, a build or a recognition, so a QPointer is checked
 * before members are used again.
 */
#include "transcription/engines/parakeet_service.h"

#include "base/file_system_error.h"
#include "base/logger.h"
#include "base/work_pools.h"
#include "speech_runtime/models/model_install_error.h"
#include "speech_runtime/models/model_location.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/segment_building.h"
#include "transcription/speech_model_error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrent>

namespace kelvra {

ParakeetService::ParakeetService(std::shared_ptr<const SpeechRecognizerFactory> factory, ModelDownloader* downloader, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_downloader(downloader)
{
    m_benchmarkRecorder = recordInBenchmarkLog;
}

bool ParakeetService::isDownloaded(ParakeetModel model)
{
    return ParakeetModelStorage::isDownloaded(model);
}

QCoro::Task<Status<>> ParakeetService::loadModel(ParakeetModel model, bool allowDownload)
{
    if (m_currentModel == model && m_recognizer) {
        co_return Ok{};
    }
    const bool downloaded = isDownloaded(model);
    // This refusal comes before the unload, so asking for a missing model leaves the current one
    // usable.
    if (!allowDownload && !downloaded) {
        co_return SpeechModelError(SpeechModelError::Kind::parakeetModelNotDownloaded);
    }
    // The old recognizer goes before the new one is fetched and built, so a failed download or
    // build leaves no model loaded.
    co_await unloadModel();
    QPointer<ParakeetService> self(this);
    if (!downloaded) {
        if (!m_downloader) {
            co_return ModelInstallError(ModelInstallError::Kind::network, QStringLiteral("no downloader"));
        }
        auto fetched = co_await m_downloader->download(packageFor(model));
        if (!self) {
            co_return Ok{};
        }
        if (!fetched) {
            co_return fetched.error();
        }
    }
    const RecognizerModelFiles files = ParakeetModelStorage::modelFiles(model);
    // The worker captures copies of the factory pointer and the paths, not `this`, so it can
    // finish after the service is gone.
    const auto factory = m_factory;
    // (GCC 12 mishandles a lambda temporary inside a co_await expression: name the future first.)
    auto future = QtConcurrent::run([factory, files] { return factory->create(files); });
    auto created = co_await future;
    if (!self) {
        co_return Ok{};
    }
    if (!created) {
        co_return created.error();
    }
    m_recognizer = created.value();
    m_currentModel = model;
    KelvraLogger::log(QStringLiteral("transcription"), QStringLiteral("Parakeet recognizer ready (%1) model=%2").arg(m_recognizer->description(), shortIdentifier(model)));
    co_return Ok{};
}

QCoro::Task<> ParakeetService::unloadModel()
{
    m_recognizer.reset();
    m_currentModel.reset();
    co_return;
}

QCoro::Task<Status<>> ParakeetService::deleteModel(ParakeetModel model)
{
    // Deleting a model other than the loaded one leaves the loaded one working.
    if (m_currentModel == model) {
        co_await unloadModel();
    }
    co_return ModelLocation::removeModelFolder(ParakeetModelStorage::folder(model));
}

QCoro::Task<Result<QVector<TranscriptSegment>>> ParakeetService::transcribe(std::vector<float> audioSamples)
{
    const auto recognizer = m_recognizer;
    const auto model = m_currentModel;
    if (!recognizer || !model) {
        co_return SpeechModelError(SpeechModelError::Kind::parakeetModelNotLoaded);
    }
    // Taken before the move below empties the vector; at 16000 samples per second, 40000 samples
    // give 2.5 s.
    const double audioSeconds = static_cast<double>(audioSamples.size()) / 16000.0;
    auto samples = std::make_shared<const std::vector<float>>(std::move(audioSamples));
    // Starts before the job is queued, so the measured time also covers waiting for a free thread
    // in the inference pool.
    QElapsedTimer timer;
    timer.start();
    QPointer<ParakeetService> self(this);
    // (GCC 12 mishandles a lambda temporary inside a co_await expression: name the future first.)
    auto future = QtConcurrent::run(&WorkPools::inference(), [recognizer, samples] { return recognizer->recognize(*samples); });
    auto result = co_await future;
    const double inferenceSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!result) {
        co_return result.error();
    }
    QVector<TranscriptSegment> segments = parakeetSegments(result.value(), *model, audioSeconds);
    // m_benchmarkRecorder is a member and is read only while the service still lives; the segments
    // are returned either way.
    reportBenchmark({benchmarkTag(TranscriptionEngine::parakeet), shortIdentifier(*model), audioSeconds, inferenceSeconds,
                     static_cast<int>(segments.size())},
                    self ? m_benchmarkRecorder : BenchmarkRecorder{});
    co_return segments;
}

} // namespace kelvra
