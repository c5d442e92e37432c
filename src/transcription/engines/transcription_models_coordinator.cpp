/*
 * Carries a choice of speech model from the stored selection through to a loaded engine and
 * mirrors each step in the observable state. The selection store is the source for what is
 * configured; the services and the Whisper model manager are asked for what is loaded or
 * downloaded. A mode change first updates selection and state synchronously, then unloads what the
 * old mode used, refreshes the state and loads the new model. Downloads and deletions pass the
 * same gate as mode changes. The coroutines hold a QPointer to this object and check it after a
 * wait before they touch members again.
 */
#include "transcription/engines/transcription_models_coordinator.h"

#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/engines/whisper_model_manager.h"
#include "transcription/engines/whisper_service.h"

namespace kelvra {

TranscriptionModelsCoordinator::TranscriptionModelsCoordinator(WhisperModelManager* whisperModelManager, WhisperService* whisperService,
                                                               ParakeetService* parakeetService, TranscriptionState* state,
                                                               ModelSelectionStore* selection, std::function<bool()> sessionBusy, QObject* parent)
    : QObject(parent),
      m_whisperModelManager(whisperModelManager),
      m_whisperService(whisperService),
      m_parakeetService(parakeetService),
      m_state(state),
      m_selection(selection),
      m_sessionBusy(std::move(sessionBusy))
{
}

// The mode is not stored: it is derived from the engine and the Parakeet model in the selection,
// so it follows a change made to the store elsewhere.
TranscriptionMode TranscriptionModelsCoordinator::selectedMode() const
{
    return kelvra::selectedMode(m_selection->modelSelection().engine, m_selection->modelSelection().parakeetModel);
}

// Gate for mode changes, downloads and deletions. An empty `sessionBusy` callback counts as not
// busy.
bool TranscriptionModelsCoordinator::canChangeConfiguration() const
{
    if ((m_sessionBusy && m_sessionBusy()) || m_benchmarkInProgress) {
        return false;
    }
    // Both engines are checked, whichever is selected: a Parakeet model still at work also blocks
    // a change while Whisper is configured.
    return !m_state->parakeetStage.isBusy() && !m_whisperModelManager->stage(m_selection->modelSelection().whisperModel).isBusy();
}

// Follows the stored selection, not what is loaded, so the returned service may not have a
// recognizer yet.
WhisperTranscribing* TranscriptionModelsCoordinator::sessionEngine() const
{
    if (m_selection->modelSelection().engine == TranscriptionEngine::parakeet) {
        return m_parakeetService;
    }
    return m_whisperService;
}

// The synchronous half of a mode change. It returns false, with both output parameters untouched,
// when the configuration is locked or the mode is already selected; otherwise selection and state
// hold the new mode before any unloading or loading starts.
bool TranscriptionModelsCoordinator::startModeChange(TranscriptionMode mode, TranscriptionEngine& oldEngine, TranscriptionEngine& newEngine)
{
    if (!canChangeConfiguration() || mode == selectedMode()) {
        return false;
    }
    oldEngine = m_selection->modelSelection().engine;
    newEngine = engineFor(mode);
    // Empty for a mode that runs on Whisper; such a mode always selects the large turbo model. The
    // other engine's model choice stays in the selection as it was.
    const auto parakeet = parakeetModelFor(mode);
    ModelSelection selection = m_selection->modelSelection();
    selection.engine = newEngine;
    if (parakeet) {
        selection.parakeetModel = *parakeet;
    } else {
        selection.whisperModel = WhisperModel::largeTurbo;
    }
    m_selection->setModelSelection(selection);
    // Read back from the store, so the state shows what the store now holds and not what was
    // handed to it.
    const ModelSelection selected = m_selection->modelSelection();
    m_state->transcriptionEngine = selected.engine;
    m_state->whisperModel = selected.whisperModel;
    m_state->parakeetModel = selected.parakeetModel;
    // From one Parakeet model to another the engine stays the same, so transcriptionReady() would
    // go on answering for the old model until the unload finishes. Clearing the loaded fields here
    // makes it false at once. The stage already shows what comes next: loading if the files are
    // present, otherwise not downloaded.
    if (oldEngine == TranscriptionEngine::parakeet && newEngine == TranscriptionEngine::parakeet) {
        m_state->parakeetLoaded = false;
        m_state->loadedParakeetModel.reset();
        m_state->parakeetStage = ParakeetService::isDownloaded(selected.parakeetModel) ? WhisperModelStage::loading() : WhisperModelStage::notDownloaded();
    }
    m_state->notify();
    return true;
}

void TranscriptionModelsCoordinator::selectMode(TranscriptionMode mode)
{
    TranscriptionEngine oldEngine{};
    TranscriptionEngine newEngine{};
    // Selection and state have changed by the time this returns; unloading and loading may still
    // be under way.
    if (startModeChange(mode, oldEngine, newEngine)) {
        applyModeChange(oldEngine, newEngine); // runs on; the task object may go
    }
}

QCoro::Task<> TranscriptionModelsCoordinator::selectModeNow(TranscriptionMode mode)
{
    TranscriptionEngine oldEngine{};
    TranscriptionEngine newEngine{};
    if (startModeChange(mode, oldEngine, newEngine)) {
        co_await applyModeChange(oldEngine, newEngine);
    }
}

// The asynchronous half of a mode change. The old model is unloaded before the new one is loaded,
// so the two need not be in memory together. Callers must have run startModeChange() first,
// because the model to load is read from the selection.
QCoro::Task<> TranscriptionModelsCoordinator::applyModeChange(TranscriptionEngine oldEngine, TranscriptionEngine newEngine)
{
    // Becomes null if this object is destroyed while the coroutine is suspended; members must not
    // be used after a wait until it has been checked.
    QPointer<TranscriptionModelsCoordinator> self(this);
    if (oldEngine == newEngine) {
        if (newEngine == TranscriptionEngine::parakeet) {
            co_await m_parakeetService->unloadModel();
            if (!self) {
                co_return;
            }
        }
    } else if (newEngine == TranscriptionEngine::parakeet) {
        m_whisperService->unloadModel();
    } else {
        co_await m_parakeetService->unloadModel();
        if (!self) {
            co_return;
        }
    }
    // Publishes the unloaded state before the load below starts.
    refreshWhisperState();
    refreshParakeetState();
    co_await prepareSelectedEngineIfAvailable();
}

// Loads the configured model if its files are present and never starts a download. The outcome,
// ready or failed with the error's description, ends up in the engine's stage.
QCoro::Task<> TranscriptionModelsCoordinator::prepareSelectedEngineIfAvailable()
{
    QPointer<TranscriptionModelsCoordinator> self(this);
    // A copy, so that after the waits the result is recorded for the model this call set out to
    // load, even if the selection has changed meanwhile.
    const ModelSelection selected = m_selection->modelSelection();
    m_state->transcriptionEngine = selected.engine;
    if (selected.engine == TranscriptionEngine::whisper) {
        m_whisperModelManager->refreshModelStates();
        const WhisperModel model = selected.whisperModel;
        if (m_whisperModelManager->downloadedModels().count(model) != 0) {
            // Set and published before the wait, so observers see the loading stage while the load
            // runs.
            m_whisperModelManager->setStage(model, WhisperModelStage::loading());
            refreshWhisperState();
            const Status<> loaded = co_await m_whisperService->loadModel(model);
            if (!self) {
                co_return;
            }
            if (loaded) {
                // The stage turns ready only after the warm-up has finished, not as soon as the
                // model is loaded.
                co_await m_whisperService->warmUp();
                if (!self) {
                    co_return;
                }
                m_whisperModelManager->setStage(model, WhisperModelStage::ready());
            } else {
                m_whisperModelManager->setStage(model, WhisperModelStage::failed(loaded.error().description()));
            }
        } else {
            m_state->whisperLoaded = false;
            m_state->loadedWhisperModel.reset();
        }
        refreshWhisperState();
        co_return;
    }
    const ParakeetModel model = selected.parakeetModel;
    if (ParakeetService::isDownloaded(model)) {
        m_state->parakeetStage = WhisperModelStage::loading();
        m_state->notify();
        // The false forbids a download: should the files vanish after the check above, this call
        // is not meant to fetch them again.
        const Status<> loaded = co_await m_parakeetService->loadModel(model, false);
        if (!self) {
            co_return;
        }
        m_state->parakeetStage = loaded ? WhisperModelStage::ready() : WhisperModelStage::failed(loaded.error().description());
    } else {
        m_state->parakeetLoaded = false;
        m_state->loadedParakeetModel.reset();
    }
    refreshParakeetState();
}

// Copies the configured model's stage from the model manager and the loaded model from the service
// into the state, then notifies. Whisper stages must therefore be set on the manager; one written
// straight to the state would be overwritten here.
void TranscriptionModelsCoordinator::refreshWhisperState()
{
    const WhisperModel configured = m_selection->modelSelection().whisperModel;
    m_state->whisperModel = configured;
    m_state->whisperStage = m_whisperModelManager->stage(configured);
    // The services live on this thread, so "asking the service" needs no hop.
    m_state->loadedWhisperModel = m_whisperService->loadedModel();
    m_state->whisperLoaded = m_whisperService->hasRecognizer();
    m_state->notify();
}

// Unlike Whisper's, the Parakeet stage lives in the state itself, so this method has to decide
// when it may replace it.
void TranscriptionModelsCoordinator::refreshParakeetState()
{
    const ParakeetModel configured = m_selection->modelSelection().parakeetModel;
    m_state->parakeetModel = configured;
    const auto kind = m_state->parakeetStage.kind();
    // Only the two resting stages are recomputed from the files on disk. Work in progress and
    // failures are kept: after a failed load the files may well be present, and recomputing would
    // turn the failure into ready.
    if (kind == WhisperModelStage::Kind::notDownloaded || kind == WhisperModelStage::Kind::ready) {
        m_state->parakeetStage = ParakeetService::isDownloaded(configured) ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
    }
    m_state->loadedParakeetModel = m_parakeetService->currentModel();
    m_state->parakeetLoaded = m_parakeetService->hasRecognizer();
    m_state->notify();
}

bool TranscriptionModelsCoordinator::canDownloadSelectedModel() const
{
    const ModelSelection selected = m_selection->modelSelection();
    if (selected.engine == TranscriptionEngine::parakeet) {
        return !ParakeetService::isDownloaded(selected.parakeetModel);
    }
    return m_whisperModelManager->downloadedModels().count(selected.whisperModel) == 0;
}

// The exact opposite of canDownloadSelectedModel(): one of the two is true at any time. Neither
// looks at running work; changeSelectedModel() checks that separately.
bool TranscriptionModelsCoordinator::canDeleteSelectedModel() const
{
    return !canDownloadSelectedModel();
}

// Looks at the selected engine alone, whereas canChangeConfiguration() also counts the other one.
bool TranscriptionModelsCoordinator::isSelectedModelBusy() const
{
    const ModelSelection selected = m_selection->modelSelection();
    if (selected.engine == TranscriptionEngine::parakeet) {
        return m_state->parakeetStage.isBusy();
    }
    return m_whisperModelManager->stage(selected.whisperModel).isBusy();
}

QString TranscriptionModelsCoordinator::currentModelLabel() const
{
    const ModelSelection selected = m_selection->modelSelection();
    return selected.engine == TranscriptionEngine::parakeet ? displayName(selected.parakeetModel) : displayName(selected.whisperModel);
}

QString TranscriptionModelsCoordinator::selectedModeStatusText() const
{
    const TranscriptionMode mode = selectedMode();
    if (m_state->transcriptionReady()) {
        return displayName(mode) + QStringLiteral(" ready");
    }
    // The bilingual mode is the one that reads the Whisper stage; the others show the Parakeet
    // stage.
    const WhisperModelStage& stage = mode == TranscriptionMode::bilingualEnglishJapanese ? m_state->whisperStage : m_state->parakeetStage;
    return displayName(mode) + QStringLiteral(": ") + stage.statusText();
}

void TranscriptionModelsCoordinator::downloadSelectedModel()
{
    changeSelectedModel(ModelFilesChange::download); // runs on; the task object may go
}

QCoro::Task<> TranscriptionModelsCoordinator::downloadSelectedModelNow()
{
    return changeSelectedModel(ModelFilesChange::download);
}

void TranscriptionModelsCoordinator::deleteSelectedModel()
{
    changeSelectedModel(ModelFilesChange::remove); // runs on; the task object may go
}

QCoro::Task<> TranscriptionModelsCoordinator::deleteSelectedModelNow()
{
    return changeSelectedModel(ModelFilesChange::remove);
}

QCoro::Task<> TranscriptionModelsCoordinator::changeSelectedModel(ModelFilesChange change)
{
    const bool download = change == ModelFilesChange::download;
    // Checked before the first wait, so a refused request ends without changing any stage.
    if (!canChangeConfiguration() || !(download ? canDownloadSelectedModel() : canDeleteSelectedModel())) {
        co_return;
    }
    QPointer<TranscriptionModelsCoordinator> self(this);
    const ModelSelection selected = m_selection->modelSelection();
    if (selected.engine == TranscriptionEngine::parakeet) {
        // The service keeps no stage of its own: the state shows the work from its start.
        m_state->parakeetStage = download ? WhisperModelStage::downloading() : WhisperModelStage::deleting();
        m_state->notify();
        // A load that may download fetches the model and then loads it.
        QCoro::Task<Status<>> work = download ? m_parakeetService->loadModel(selected.parakeetModel, true)
                                              : m_parakeetService->deleteModel(selected.parakeetModel);
        const Status<> done = co_await std::move(work);
        if (!self) {
            co_return;
        }
        if (!done) {
            m_state->parakeetStage = WhisperModelStage::failed(done.error().description());
        } else {
            // No separate load is needed after a download, since the same call has loaded the
            // model. The refresh below then checks the resting stage against the files on disk.
            m_state->parakeetStage = download ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
        }
        refreshParakeetState();
        co_return;
    }
    // The model manager keeps the Whisper stages and moves them on as the work goes.
    const WhisperModel model = selected.whisperModel;
    Status<> done;
    if (download) {
        // Published before the download starts, so the request shows at once.
        m_whisperModelManager->setStage(model, WhisperModelStage::preparing());
        refreshWhisperState();
        done = co_await m_whisperModelManager->downloadModel(model);
        if (!self) {
            co_return;
        }
    } else {
        // The recognizer is released before its files are deleted. If another Whisper model is
        // loaded, it stays loaded.
        if (m_whisperService->loadedModel() == model) {
            m_whisperService->unloadModel();
        }
        // Deleting a Whisper model does not suspend, so no check of `self` is needed here.
        done = m_whisperModelManager->deleteModel(model);
        if (!done) {
            m_whisperModelManager->setStage(model, WhisperModelStage::failed(done.error().description()));
        }
    }
    refreshWhisperState();
    // The Whisper download only fetches files, so the load follows here. It reads the selection
    // afresh and therefore prepares whatever is configured by then.
    if (download && done) {
        co_await prepareSelectedEngineIfAvailable();
    }
}

} // namespace kelvra
