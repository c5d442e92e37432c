#pragma once

#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_selection.h"
#include "transcription/speech_engine_values.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace kelvra {

class ParakeetService;
class TranscriptionState;
class WhisperModelManager;
class WhisperService;
class WhisperTranscribing;

// Selects, downloads, loads, unloads and deletes speech models for the settings and onboarding
// screens and the recording coordinator, and keeps TranscriptionState up to date. Main thread only.
// Work it starts runs as detached coroutines on the main thread; the *Now variants let callers (the
// command-line program, tests) await the same work. The objects passed in must outlive it.
class TranscriptionModelsCoordinator : public QObject {
    Q_OBJECT
public:
    // `sessionBusy` answers whether a recording runs or a post-call job is still processing.
    TranscriptionModelsCoordinator(WhisperModelManager* whisperModelManager, WhisperService* whisperService,
                                   ParakeetService* parakeetService, TranscriptionState* state, ModelSelectionStore* selection,
                                   std::function<bool()> sessionBusy, QObject* parent = nullptr);

    TranscriptionMode selectedMode() const;
    void selectMode(TranscriptionMode mode);
    QString currentModelLabel() const;
    QString selectedModeStatusText() const;
    bool canDownloadSelectedModel() const;
    bool canDeleteSelectedModel() const;
    bool isSelectedModelBusy() const;
    void downloadSelectedModel();
    void deleteSelectedModel();
    void refreshWhisperState();
    void refreshParakeetState();
    // The service of the configured engine, used by a recording.
    WhisperTranscribing* sessionEngine() const;

    bool benchmarkInProgress() const { return m_benchmarkInProgress; }
    void setBenchmarkInProgress(bool running) { m_benchmarkInProgress = running; }
    bool canChangeConfiguration() const;

    QCoro::Task<> prepareSelectedEngineIfAvailable();
    QCoro::Task<> selectModeNow(TranscriptionMode mode);
    QCoro::Task<> downloadSelectedModelNow();
    QCoro::Task<> deleteSelectedModelNow();

private:
    enum class ModelFilesChange { download, remove };

    QCoro::Task<> applyModeChange(TranscriptionEngine oldEngine, TranscriptionEngine newEngine);
    bool startModeChange(TranscriptionMode mode, TranscriptionEngine& oldEngine, TranscriptionEngine& newEngine);
    // Downloads or deletes the selected engine's selected model, when the configuration may change
    // and the model is missing (download) or present (delete). Everything up to the first wait
    // happens before the call returns.
    QCoro::Task<> changeSelectedModel(ModelFilesChange change);

    WhisperModelManager* m_whisperModelManager;
    WhisperService* m_whisperService;
    ParakeetService* m_parakeetService;
    TranscriptionState* m_state;
    ModelSelectionStore* m_selection;
    std::function<bool()> m_sessionBusy;
    bool m_benchmarkInProgress = false;
};

} // namespace kelvra
