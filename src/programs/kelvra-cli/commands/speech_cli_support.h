#pragma once

// Shared by the speech commands of kelvra-cli (models, transcribe).

#include "base/result.h"
#include "transcription/speech_engine_values.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kelvra::cli {

// A model named on the command line: a Whisper or Parakeet raw value ("tiny", "english", ...) or a
// package name.
using NamedModel = std::variant<WhisperModel, ParakeetModel>;
std::optional<NamedModel> modelNamed(const QString& name);

// "mm:ss.ss"
QString clockTime(double seconds);

} // namespace kelvra::cli
