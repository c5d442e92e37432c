/*
 * Lists the speech engines and their models as enums and pairs each value with its stored text in
 * a compile-time table. The text is separate from the enumerator, so renaming an enumerator leaves
 * stored values readable, while changing a string does not.
 */
#pragma once

#include "base/raw_values.h"

#include <array>
#include <utility>

namespace kelvra {

// The speech engine and the model of each engine, as the settings store them.
enum class TranscriptionEngine { whisper, parakeet };
enum class WhisperModel { tiny, base, small, distilLargeV3Turbo, largeTurbo };
enum class ParakeetModel { english, europeanMultilingual, japanese };

template <>
struct RawValues<TranscriptionEngine> {
    static constexpr std::array<std::pair<TranscriptionEngine, const char*>, 2> table{{
        {TranscriptionEngine::whisper, "whisper"},
        {TranscriptionEngine::parakeet, "parakeet"},
    }};
};

template <>
struct RawValues<WhisperModel> {
    // The size is written by hand: a row too many fails to compile, while a missing row leaves a
    // last entry with a null string.
    static constexpr std::array<std::pair<WhisperModel, const char*>, 5> table{{
        {WhisperModel::tiny, "tiny"},
        {WhisperModel::base, "base"},
        {WhisperModel::small, "small"},
        {WhisperModel::distilLargeV3Turbo, "distilLargeV3Turbo"},
        {WhisperModel::largeTurbo, "largeTurbo"},
    }};
};

template <>
struct RawValues<ParakeetModel> {
    static constexpr std::array<std::pair<ParakeetModel, const char*>, 3> table{{
        {ParakeetModel::english, "english"},
        {ParakeetModel::europeanMultilingual, "europeanMultilingual"},
        {ParakeetModel::japanese, "japanese"},
    }};
};

} // namespace kelvra
