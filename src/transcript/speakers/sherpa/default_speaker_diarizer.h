#pragma once

#include "transcript/speakers/speaker_diarizing.h"

#include <memory>

namespace kelvra {

// The speaker diarizer the application uses: the pinned sherpa-onnx runtime and the models in
// ~/kelvra/models, downloaded on first use. Every diarizer alive at a time shares one model
// source, so a live recording and the pass after an earlier one never download at once.
// Main thread only.
std::shared_ptr<SpeakerDiarizer> makeDefaultSpeakerDiarizer();

} // namespace kelvra
