#pragma once

#include "base/raw_values.h"
#include "transcription/speech_engine_values.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace kelvra {

// Who writes the recap after a call, and how the agent tool and live notes run.
enum class PostProcessingProvider { none, openAI, agentCLI, offline };
enum class AgentCLIBackend { codex, claude };
enum class LiveNotesMode { live, oneShot };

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
    static constexpr std::array<std::pair<AgentCLIBackend, const char*>, 2> table{{
        {AgentCLIBackend::codex, "Codex"},
        {AgentCLIBackend::claude, "Claude"},
    }};
};

template <>
struct RawValues<LiveNotesMode> {
    static constexpr std::array<std::pair<LiveNotesMode, const char*>, 2> table{{
        {LiveNotesMode::live, "live"},
        {LiveNotesMode::oneShot, "oneShot"},
    }};
};

// The settings the notes of one recording are made with: a copy taken when the recording stops,
// so that later changes do not affect a meeting already being processed. The application's settings
// record is built on it, so these fields and defaults are declared here only.
struct NoteSettings {
    PostProcessingProvider postProcessingProvider = PostProcessingProvider::none;
    QString ollamaHost = QStringLiteral("http://127.0.0.1:11434");
    QString ollamaModel = QStringLiteral("qwen3.5:4b");
    QString openAIModel = QStringLiteral("gpt-5.6-terra");
    AgentCLIBackend agentCLIBackend = AgentCLIBackend::codex;
    // The engine the recording was made with: bilingual passes and the "not loaded" error follow it.
    TranscriptionEngine transcriptionEngine = TranscriptionEngine::parakeet;
    bool anonymousSpeakerAttributionEnabled = true;
    LiveNotesMode liveNotesMode = LiveNotesMode::oneShot;
    bool createGoogleDoc = false;
    bool hasGoogleDocsAuthorization = false;
    std::optional<QString> googleDocsFolderId;
    // The user's own Google OAuth client ("Desktop app"); the secret belongs to that identifier.
    std::optional<QString> googleClientId;
    std::optional<QString> googleClientSecret;
    bool deleteRecordingsAfterProcessing = true;
    std::int64_t recordingRetentionDays = 7;
    bool developerMode = false;

    friend bool operator==(const NoteSettings&, const NoteSettings&) = default;
};

} // namespace kelvra
