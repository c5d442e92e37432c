/*
 * Tracks Whisper models in two records: the set found on disk and a stage per model, which a disk
 * scan fills in where none is recorded. Downloading and deleting move the stage step by step
 * through setStage, which announces each step with changed(). The set follows once the work has
 * succeeded, so during a first download it still lacks the model.
 */
#include "transcription/engines/whisper_model_manager.h"

#include "base/file_system_error.h"
#include "speech_runtime/models/model_install_error.h"
#include "speech_runtime/models/model_location.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/model_storage.h"
#include "transcription/speech_model_error.h"

#include <QDir>
#include <QFileInfo>

namespace kelvra {

WhisperModelManager::WhisperModelManager(ModelDownloader* downloader, QObject* parent) : QObject(parent), m_downloader(downloader) {}

void WhisperModelManager::refreshModelStates()
{
    m_downloadedModels.clear();
    for (const auto& [model, folder] : WhisperModelStorage::detectedDownloadedModels(WhisperModelStorage::scanRoots())) {
        m_downloadedModels.insert(model);
    }
    for (WhisperModel model : kWhisperModels) {
        // A recorded stage wins over the scan: a model marked failed stays failed here even if its
        // folder has just been found.
        if (m_stages.find(model) == m_stages.end()) {
            m_stages[model] = m_downloadedModels.count(model) != 0 ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
        }
    }
    Q_EMIT changed();
}

WhisperModelStage WhisperModelManager::stage(WhisperModel model) const
{
    const auto found = m_stages.find(model);
    if (found != m_stages.end()) {
        return found->second;
    }
    // Before the first refresh the set is empty, so a model with no recorded stage reads as not
    // downloaded.
    return m_downloadedModels.count(model) != 0 ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
}

void WhisperModelManager::setStage(WhisperModel model, WhisperModelStage stage)
{
    m_stages[model] = std::move(stage);
    Q_EMIT changed();
}

QCoro::Task<Status<>> WhisperModelManager::downloadModel(WhisperModel model)
{
    setStage(model, WhisperModelStage::preparing());
    WhisperModelStorage::ensureBaseDirectoryExists();
    setStage(model, WhisperModelStage::downloading());
    // The manager may be destroyed while the download is awaited. No member can be touched after
    // that, but the caller still gets the outcome.
    QPointer<WhisperModelManager> self(this);
    // This error stands as the result when there is no downloader, so that case ends in the failed
    // stage like a failed download.
    Status<> fetched = ModelInstallError(ModelInstallError::Kind::network, QStringLiteral("no downloader"));
    if (m_downloader != nullptr) {
        fetched = co_await m_downloader->download(packageFor(model));
    }
    if (!self) {
        co_return fetched;
    }
    if (!fetched) {
        setStage(model, WhisperModelStage::failed(fetched.error().description()));
        co_return fetched;
    }
    m_downloadedModels.insert(model);
    setStage(model, WhisperModelStage::ready());
    co_return Ok{};
}

Status<> WhisperModelManager::deleteModel(WhisperModel model)
{
    setStage(model, WhisperModelStage::deleting());
    // The disk is scanned anew because m_downloadedModels can be out of date and holds no folder
    // paths.
    const auto detected = WhisperModelStorage::detectedDownloadedModels(WhisperModelStorage::scanRoots());
    const auto found = detected.find(model);
    if (found == detected.end()) {
        setStage(model, WhisperModelStage::failed(QStringLiteral("Model path not found")));
        return SpeechModelError(SpeechModelError::Kind::whisperModelNotDownloaded);
    }
    if (const Status<> removed = ModelLocation::removeModelFolder(found->second); !removed) {
        return removed;
    }
    m_downloadedModels.erase(model);
    setStage(model, WhisperModelStage::notDownloaded());
    return Ok{};
}

} // namespace kelvra
