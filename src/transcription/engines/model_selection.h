#pragma once

#include "transcription/speech_engine_values.h"

namespace kelvra {

// The engine and the model of each engine that the user chose.
struct ModelSelection {
    TranscriptionEngine engine = TranscriptionEngine::parakeet;
    WhisperModel whisperModel = WhisperModel::largeTurbo;
    ParakeetModel parakeetModel = ParakeetModel::english;

    friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
};

// Where the models coordinator reads and keeps the selection (the application's settings).
// Main thread only.
class ModelSelectionStore {
public:
    virtual ~ModelSelectionStore() = default;
    virtual ModelSelection modelSelection() const = 0;
    // Keeps the new selection (saved at once).
    virtual void setModelSelection(const ModelSelection& selection) = 0;
};

} // namespace kelvra
