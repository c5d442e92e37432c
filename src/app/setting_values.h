/*
 * Maps the setting enumerations to the strings they are stored as and back again. Each enumeration
 * has one RawValues table, and three templates read it: rawValue looks up the string for a value,
 * fromRawValue the value for a string, and allCases lists the values in table order. The table is
 * the only source for all three, so an enumerator left out of it can be neither written, read back
 * nor listed.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace kelvra {

// The enumerations stored in config.json, each with its stored string. The order of each table is
// the order of its cases.

enum class PostProcessingProvider { none, openAI, agentCLI, offline };
enum class AgentCLIBackend { codex, claude };
enum class TranscriptionEngine { whisper, parakeet };
enum class WhisperModel { tiny, base, small, distilLargeV3Turbo, largeTurbo };
enum class ParakeetModel { english, europeanMultilingual, japanese };
enum class LiveNotesMode { live, oneShot };

// Declared but not defined, so using the templates below with an enumeration that has no table
// fails to compile.
template <typename E>
struct RawValues;

template <>
struct RawValues<PostProcessingProvider> {
    static constexpr std::array<std::pair<PostProcessingProvider, const char*>, 4> table{{
        {PostProcessingProvider::none, "none"},
        {PostProcessingProvider::openAI, "openAI"},
        {PostProcessingProvider::agentCLI, "agentCLI"},
        {PostProcessingProvider::offline, "offline"},
    }};
};

template <>
struct RawValues<AgentCLIBackend> {
    // These strings start with a capital, unlike the enumerator names, and fromRawValue compares
    // exactly: "Codex" is found, "codex" is not.
    static constexpr std::array<std::pair<AgentCLIBackend, const char*>, 2> table{{
        {AgentCLIBackend::codex, "Codex"},
        {AgentCLIBackend::claude, "Claude"},
    }};
};

template <>
struct RawValues<TranscriptionEngine> {
    static constexpr std::array<std::pair<TranscriptionEngine, const char*>, 2> table{{
        {TranscriptionEngine::whisper, "whisper"},
        {TranscriptionEngine::parakeet, "parakeet"},
    }};
};

template <>
struct RawValues<WhisperModel> {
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

template <>
struct RawValues<LiveNotesMode> {
    static constexpr std::array<std::pair<LiveNotesMode, const char*>, 2> table{{
        {LiveNotesMode::live, "live"},
        {LiveNotesMode::oneShot, "oneShot"},
    }};
};

template <typename E>
QString rawValue(E value)
{
    for (const auto& [item, raw] : RawValues<E>::table) {
        if (item == value) {
            return QString::fromLatin1(raw);
        }
    }
    // Reached for a value missing from the table, such as one cast from an out-of-range integer;
    // the caller gets a null string.
    return {};
}

template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto& [item, text] : RawValues<E>::table) {
        if (raw == QLatin1String(text)) {
            return item;
        }
    }
    // Unknown text gives no value instead of a default, so the caller chooses the fallback.
    return std::nullopt;
}

template <typename E>
constexpr auto allCases()
{
    // The size comes from the table, so a new row lengthens the result without a change here.
    std::array<E, RawValues<E>::table.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = RawValues<E>::table[i].first;
    }
    return cases;
}

} // namespace kelvra
