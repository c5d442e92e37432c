#pragma once

#include "credentials/credential_storing.h"
#include "notes/note_settings.h"
#include "notes/providers/text_generation_client.h"

#include <QString>

#include <chrono>
#include <memory>

namespace kelvra {

// The settings that pick and configure the recap back end.
struct RecapProviderSettings {
    PostProcessingProvider provider = PostProcessingProvider::none;
    QString ollamaHost;
    QString ollamaModel;
    QString openAIModel;
    AgentCLIBackend agentCLIBackend = AgentCLIBackend::codex;

    static RecapProviderSettings from(const NoteSettings& config);
};

// Where the clients find their secrets, services and files; empty fields take the defaults: the
// keyring's shared store, openAIBaseURL(), and the agent tool's private folder to work in.
struct RecapProviderEnvironment {
    CredentialStoring* credentials = nullptr;
    QString openAIBaseURL;
    // The folder the agent tool runs in: the storage folder.
    QString agentWorkingFolder;
};

// The agent tool's limit for one post-call recap.
inline constexpr std::chrono::seconds agentRecapTimeout{600};

// The OpenAI API address with its version path: KELVRA_OPENAI_BASE_URL when it is set, else the
// public API. The key travels with every request, so a set address must be https (or http on this
// machine, for local test servers and proxies) without a user name; any other is refused, with no
// fall-back to the public service.
Result<QString> openAIBaseURL();

// The client for the configured provider: none → NoPolishClient, openAI → OpenAIClient,
// agentCLI → AgentCLIClient (600 s), offline → OllamaClient.
std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const RecapProviderSettings& settings, const RecapProviderEnvironment& environment = {});
std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const NoteSettings& config, const RecapProviderEnvironment& environment = {});

} // namespace kelvra
