#pragma once

#include "transcription/whisper_transcribing.h"

#include <functional>
#include <memory>

namespace kelvra::cli {

// Empty in the program users run. The test build of the command line sets it (at start-up) to a
// speech engine that stands in for the downloadable models.
using SpeechServiceMaker = std::function<std::shared_ptr<WhisperTranscribing>()>;
SpeechServiceMaker& speechServiceOverride();

} // namespace kelvra::cli
