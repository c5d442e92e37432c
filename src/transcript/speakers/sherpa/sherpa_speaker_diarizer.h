#pragma once

#include "transcript/speakers/sherpa/sherpa_speaker_engines.h"
#include "transcript/speakers/sherpa/speaker_model_source.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/speakers/speaker_identity_tracker.h"

#include <functional>
#include <memory>

namespace kelvra {

using SpeechRuntimeLoader = std::function<Result<std::shared_ptr<const SherpaOnnxRuntime>>()>;

struct SherpaSpeakerDiarizerOptions {
    SpeakerDiarizationSettings live{.numThreads = 1};    // beside two live transcribers
    SpeakerDiarizationSettings offline{.numThreads = 2};
    double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold;
};

// The whole-file diarizer on the sherpa-onnx runtime. Speaker identifiers are the library's
// speaker numbers ("0", "1", …).
class SherpaOfflineSpeakerDiarizer : public OfflineSpeakerDiarizing {
public:
    SherpaOfflineSpeakerDiarizer(std::shared_ptr<SpeakerModelSource> models, SpeechRuntimeLoader runtime, SpeakerDiarizationSettings settings);

    QCoro::Task<Status<>> prepareModels() override;
    QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> process(QString wavPath) override;

private:
    std::shared_ptr<SpeakerModelSource> m_models;
    SpeechRuntimeLoader m_runtime;
    SpeakerDiarizationSettings m_settings;
    std::shared_ptr<SherpaDiarizationEngine> m_engine;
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
