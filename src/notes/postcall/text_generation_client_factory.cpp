#include "notes/postcall/text_generation_client_factory.h"

#include "credentials/secret_service_credential_store.h"
#include "notes/agent/agent_cli_client.h"
#include "notes/providers/ollama_client.h"
#include "notes/providers/openai_client.h"

#include <QHostAddress>
#include <QUrl>

namespace kelvra {

RecapProviderSettings RecapProviderSettings::from(const NoteSettings& config)
{
    return {config.postProcessingProvider, config.ollamaHost, config.ollamaModel, config.openAIModel, config.agentCLIBackend};
}

QString openAIBaseURL()
{
    QString configured = qEnvironmentVariable("KELVRA_OPENAI_BASE_URL").trimmed();
    while (configured.endsWith(QLatin1Char('/'))) configured.chop(1);
    const QUrl url(configured, QUrl::StrictMode);
    const bool local = url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    // The API key travels with every request: never in clear text off this machine.
    if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
        (url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && local))) {
        return configured;
    }
    return QString::fromLatin1(OpenAIClient::publicBaseURL);
}

std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const RecapProviderSettings& settings, const RecapProviderEnvironment& environment)
{
    switch (settings.provider) {
    case PostProcessingProvider::none:
        return std::make_unique<NoPolishClient>();
    case PostProcessingProvider::openAI: {
        CredentialStoring& credentials = environment.credentials != nullptr ? *environment.credentials : SecretServiceCredentialStore::shared();
        const QString baseURL = environment.openAIBaseURL.isEmpty() ? openAIBaseURL() : environment.openAIBaseURL;
        return std::make_unique<OpenAIClient>(settings.openAIModel, baseURL, credentials);
    }
    case PostProcessingProvider::agentCLI:
        return std::make_unique<AgentCLIClient>(agentRecapTimeout, settings.agentCLIBackend, environment.agentWorkingFolder);
    case PostProcessingProvider::offline:
        return std::make_unique<OllamaClient>(settings.ollamaHost, settings.ollamaModel);
    }
    return std::make_unique<NoPolishClient>();
}

std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const NoteSettings& config, const RecapProviderEnvironment& environment)
{
    return makeTextGenerationClient(RecapProviderSettings::from(config), environment);
}

} // namespace kelvra
