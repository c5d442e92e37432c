#pragma once

#include "transcription/engines/model_catalog.h"
#include "transcription/speech_engine_values.h"

#include <QObject>

#include <optional>

namespace kelvra {

// The part of the application state that the model catalogue maintains: what is configured, what
// is loaded and what each engine's model is doing. Observable; main thread only. The application
// state owns one and shows it.
class TranscriptionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    TranscriptionEngine transcriptionEngine = TranscriptionEngine::parakeet;
    WhisperModel whisperModel = WhisperModel::largeTurbo;
    std::optional<WhisperModel> loadedWhisperModel;
    WhisperModelStage whisperStage = WhisperModelStage::notDownloaded();
    bool whisperLoaded = false;
    ParakeetModel parakeetModel = ParakeetModel::english;
    std::optional<ParakeetModel> loadedParakeetModel;
    WhisperModelStage parakeetStage = WhisperModelStage::notDownloaded();
    bool parakeetLoaded = false;

    bool transcriptionReady() const { return transcriptionEngine == TranscriptionEngine::parakeet ? parakeetLoaded : whisperLoaded; }
    // What the selected engine's configured model is doing.
    const WhisperModelStage& selectedModelStage() const { return transcriptionEngine == TranscriptionEngine::parakeet ? parakeetStage : whisperStage; }
    // The selected engine has no model loaded and none on this computer: recordings keep their
    // audio, and their notes wait until it is downloaded. (An engine that stands in for the models
    // is loaded without files.)
    bool selectedModelNotDownloaded() const { return !transcriptionReady() && selectedModelStage().kind() == WhisperModelStage::Kind::notDownloaded; }
    bool selectedModelDownloading() const
    {
        const auto kind = selectedModelStage().kind();
        return !transcriptionReady() && (kind == WhisperModelStage::Kind::preparing || kind == WhisperModelStage::Kind::downloading);
    }
    QString whisperStatusText() const;
    QString parakeetStatusText() const;

    // Tells observers that fields changed.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace kelvra
