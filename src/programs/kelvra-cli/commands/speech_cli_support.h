#pragma once

// Shared by the speech commands of kelvra-cli (models, transcribe).

#include "base/result.h"
#include "transcription/speech_engine_values.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kelvra::cli {

// 16-bit PCM mono WAV at 16 kHz, as samples in [-1, 1].
Result<std::vector<float>> readWav16kMono(const QString& path);

// A model named on the command line: a Whisper or Parakeet raw value ("tiny", "english", ...) or a
// package name.
using NamedModel = std::variant<WhisperModel, ParakeetModel>;
std::optional<NamedModel> modelNamed(const QString& name);

// "mm:ss.ss"
QString clockTime(double seconds);

} // namespace kelvra::cli
