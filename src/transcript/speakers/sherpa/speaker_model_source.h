#pragma once

#include "base/result.h"
#include "transcript/speakers/sherpa/speaker_models.h"

#include <QCoro/QCoroTask>

namespace kelvra {

// Where the diarizer's models come from.
class SpeakerModelSource {
public:
    virtual ~SpeakerModelSource() = default;
    // The model files, ready to load (checked), downloading what is missing first.
    virtual QCoro::Task<Result<SpeakerModelFiles>> fetch() = 0;
};

// Models already on disk at fixed paths (tests, tools); nothing is downloaded.
class FixedSpeakerModels : public SpeakerModelSource {
public:
    explicit FixedSpeakerModels(SpeakerModelFiles files) : m_files(std::move(files)) {}
    QCoro::Task<Result<SpeakerModelFiles>> fetch() override;

private:
    SpeakerModelFiles m_files;
};

} // namespace kelvra
