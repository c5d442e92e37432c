/*
 * Builds the recap client that the settings ask for, with secrets and addresses taken from the
 * environment argument or from defaults. The NoteSettings overload narrows its input to
 * RecapProviderSettings and hands over to the other one, which does the choosing. A refused OpenAI
 * address does not make the factory fail: the caller gets a RefusedClient and learns the reason
 * from availabilityIssue() or generate().
 */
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

Result<QString> openAIBaseURL()
{
    QString configured = qEnvironmentVariable("KELVRA_OPENAI_BASE_URL").trimmed();
    if (configured.isEmpty()) return QString::fromLatin1(OpenAIClient::publicBaseURL);
    while (configured.endsWith(QLatin1Char('/'))) configured.chop(1);
    const QUrl url(configured, QUrl::StrictMode);
    const bool local = url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
        (url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && local))) {
        return configured;
    }
    return Error(QStringLiteral("OpenAI"), 1,
                 QStringLiteral("KELVRA_OPENAI_BASE_URL is refused: the API key may go only to an https address, or to http on this computer, "
                                "without a user name in it."));
}

namespace {

// A back end that cannot be used at all, for the reason it carries.
class RefusedClient final : public TextGenerationClient {
public:
    explicit RefusedClient(Error reason) : m_reason(std::move(reason)) {}
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QString>> availabilityIssue() override;
    QCoro::Task<Result<QString>> generate(QString prompt) override;
    QCoro::Task<> shutdown() override;

private:
    Error m_reason;
};

QCoro::Task<bool> RefusedClient::isAvailable() { co_return false; }

QCoro::Task<std::optional<QString>> RefusedClient::availabilityIssue()
{
    // Put in a named local first, because g++ 12 mishandles temporaries in a co_return expression.
    std::optional<QString> issue = m_reason.description();
    co_return issue;
}

QCoro::Task<Result<QString>> RefusedClient::generate(QString)
{
    // A copy, so m_reason stays intact for later calls.
    Result<QString> refused = m_reason;
    co_return refused;
}

QCoro::Task<> RefusedClient::shutdown() { co_return; }

} // namespace

std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const RecapProviderSettings& settings, const RecapProviderEnvironment& environment)
{
    switch (settings.provider) {
    case PostProcessingProvider::none:
        return std::make_unique<NoPolishClient>();
    case PostProcessingProvider::openAI: {
        // The shared keyring store is touched only when the caller supplies no store of its own.
        CredentialStoring& credentials = environment.credentials != nullptr ? *environment.credentials : SecretServiceCredentialStore::shared();
        // An address from the caller takes precedence, and the environment variable is then not
        // read.
        const Result<QString> baseURL = environment.openAIBaseURL.isEmpty() ? openAIBaseURL() : Result<QString>(environment.openAIBaseURL);
        if (!baseURL) return std::make_unique<RefusedClient>(baseURL.error());
        return std::make_unique<OpenAIClient>(settings.openAIModel, baseURL.value(), credentials);
    }
    case PostProcessingProvider::agentCLI:
        return std::make_unique<AgentCLIClient>(agentRecapTimeout, settings.agentCLIBackend, environment.agentWorkingFolder);
    case PostProcessingProvider::offline:
        return std::make_unique<OllamaClient>(settings.ollamaHost, settings.ollamaModel);
    }
    // Only a value outside the enumerators gets here, and it is treated like none.
    return std::make_unique<NoPolishClient>();
}

std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const NoteSettings& config, const RecapProviderEnvironment& environment)
{
    return makeTextGenerationClient(RecapProviderSettings::from(config), environment);
}

} // namespace kelvra
