#pragma once

#include "base/result.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/transcription_benchmark.h"
#include "transcription/speech_engine_values.h"
#include "transcription/whisper_transcribing.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kelvra {

// The Whisper speech service: one model at a time, loaded from ~/kelvra/models. Its state changes
// only on the main thread; loading and every transcription run on the thread pool, and several
// transcriptions may be in flight at once, each with its own decoding stream. A transcription keeps
// the recognizer it started with even if the model is unloaded meanwhile.
class WhisperService : public QObject, public WhisperTranscribing {
    Q_OBJECT
public:
    explicit WhisperService(std::shared_ptr<const SpeechRecognizerFactory> factory, QObject* parent = nullptr);

    // Nothing to do when `model` is already loaded. whisperModelNotDownloaded when no folder holds it.
    QCoro::Task<Status<>> loadModel(WhisperModel model);
    // Transcribes one second of silence; a failure is logged, never returned.
    QCoro::Task<> warmUp();
    // whisperModelNotLoaded without a model.
    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> audioSamples) override;
    void unloadModel();

    std::optional<WhisperModel> loadedModel() const { return m_loadedModel; }
    bool hasRecognizer() const { return m_recognizer != nullptr; }
    void setBenchmarkRecorder(BenchmarkRecorder recorder) { m_benchmarkRecorder = std::move(recorder); }

private:
    std::shared_ptr<const SpeechRecognizerFactory> m_factory;
    std::shared_ptr<const SpeechRecognizer> m_recognizer;
    std::optional<WhisperModel> m_loadedModel;
    BenchmarkRecorder m_benchmarkRecorder;
};

} // namespace kelvra
