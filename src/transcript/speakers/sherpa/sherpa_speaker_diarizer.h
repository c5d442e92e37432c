#pragma once

#include "transcript/speakers/sherpa/sherpa_speaker_engines.h"
#include "transcript/speakers/sherpa/speaker_model_source.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/speakers/speaker_identity_tracker.h"
#include "transcript/speakers/windowed_diarization.h"

#include <functional>
#include <memory>

namespace kelvra {

using SpeechRuntimeLoader = std::function<Result<std::shared_ptr<const SherpaOnnxRuntime>>()>;

struct SherpaSpeakerDiarizerOptions {
    SpeakerDiarizationSettings live{.numThreads = 1};    // beside two live transcribers
    SpeakerDiarizationSettings offline{.numThreads = 2};
    double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold;
    // The pass after the call reads and diarizes the file in these windows: ten minutes of samples
    // (38 MB) at a time, whatever the length of the meeting.
    DiarizationWindowing offlineWindows{.windowSeconds = 600, .overlapSeconds = 30};
};

// The diarizer of the pass after the call on the sherpa-onnx runtime. The file is read and
// diarized window by window (windowed_diarization.h); speakers are linked across windows by their
// embeddings, so identifiers are the tracker's ("0", "1", …) and hold for the whole file.
class SherpaOfflineSpeakerDiarizer : public OfflineSpeakerDiarizing {
public:
    SherpaOfflineSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime, SpeakerDiarizationSettings settings,
                                 DiarizationWindowing windows = {},
                                 double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold);

    QCoro::Task<Status<>> prepareModels() override;
    QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> process(QString wavPath) override;

private:
    std::shared_ptr<SpeakerModelSource> m_models;
    SpeechRuntimeLoader m_runtime;
    SpeakerDiarizationSettings m_settings;
    DiarizationWindowing m_windows;
    double m_identityThreshold;
    std::shared_ptr<SherpaDiarizationEngine> m_engine;
    std::shared_ptr<SherpaEmbeddingExtractor> m_extractor;
};

// The speaker diarizer of this system: the sherpa-onnx runtime with a pyannote segmentation model
// and a speaker-embedding model, fetched into ~/kelvra/models on first use. Whatever is missing
// (the runtime, a model that cannot be downloaded or is damaged) comes back as the error of
// makeLiveDiarizer() or of prepareModels().
class SherpaSpeakerDiarizer : public SpeakerDiarizer {
public:
    explicit SherpaSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime = &SherpaOnnxRuntime::shared,
                                   SherpaSpeakerDiarizerOptions options = {});

    QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> makeLiveDiarizer() override;
    std::unique_ptr<OfflineSpeakerDiarizing> makeOfflineDiarizer() override;

private:
    std::shared_ptr<SpeakerModelSource> m_models;
    SpeechRuntimeLoader m_runtime;
    SherpaSpeakerDiarizerOptions m_options;
};

} // namespace kelvra
