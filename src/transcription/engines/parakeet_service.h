#pragma once

#include "base/result.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/transcription_benchmark.h"
#include "transcription/speech_engine_values.h"
#include "transcription/whisper_transcribing.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace kelvra {

class ModelDownloader;

// The Parakeet speech service: one model at a time from ~/kelvra/models/<package>, downloaded on
// request. Threading as WhisperService: several transcriptions may be in flight, each keeps the
// recognizer it started with.
class ParakeetService : public QObject, public WhisperTranscribing {
    Q_OBJECT
public:
    ParakeetService(std::shared_ptr<const SpeechRecognizerFactory> factory, ModelDownloader* downloader, QObject* parent = nullptr);

    // parakeetModelNotDownloaded when downloads are not allowed and the model is missing.
    QCoro::Task<Status<>> loadModel(ParakeetModel model, bool allowDownload);
    QCoro::Task<> unloadModel();
    QCoro::Task<Status<>> deleteModel(ParakeetModel model);
    // parakeetModelNotLoaded without a model.
    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> audioSamples) override;

    static bool isDownloaded(ParakeetModel model);
    std::optional<ParakeetModel> currentModel() const { return m_currentModel; }
    bool hasRecognizer() const { return m_recognizer != nullptr; }
    void setBenchmarkRecorder(BenchmarkRecorder recorder) { m_benchmarkRecorder = std::move(recorder); }

private:
    std::shared_ptr<const SpeechRecognizerFactory> m_factory;
    ModelDownloader* m_downloader; // not owned; may be null (no downloads)
    std::shared_ptr<const SpeechRecognizer> m_recognizer;
    std::optional<ParakeetModel> m_currentModel;
    BenchmarkRecorder m_benchmarkRecorder;
};

} // namespace kelvra
