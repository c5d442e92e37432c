/*
 * Provides two clients that produce no text, and a factory that chooses between them by the
 * configured provider. Both report themselves unavailable and fail in generate(); they differ in
 * what they tell the caller. UnavailableProviderClient gives its stored text both as the
 * availability issue and in the error from generate().
 */
#include "notes/postcall/text_generation_client.h"

#include "notes/structured_review_error.h"

namespace kelvra {

QCoro::Task<bool> NoPolishClient::isAvailable() { co_return false; }
// Unavailable, yet with no issue to report: choosing no provider is a setting, not a problem the
// user has to solve.
QCoro::Task<std::optional<QString>> NoPolishClient::availabilityIssue() { co_return std::nullopt; }
QCoro::Task<Result<QString>> NoPolishClient::generate(QString) { co_return Error(StructuredReviewError(StructuredReviewError::Kind::malformedResponse)); }
QCoro::Task<> NoPolishClient::shutdown() { co_return; }

QCoro::Task<bool> UnavailableProviderClient::isAvailable() { co_return false; }
QCoro::Task<std::optional<QString>> UnavailableProviderClient::availabilityIssue()
{
    const std::optional<QString> issue = m_issue; // QCoro 0.8 moves from a plain member named in co_return
    co_return issue;
}
QCoro::Task<Result<QString>> UnavailableProviderClient::generate(QString) { co_return Error(QStringLiteral("TextGeneration"), 0, m_issue); }
QCoro::Task<> UnavailableProviderClient::shutdown() { co_return; }

std::unique_ptr<TextGenerationClient> makeTextGenerationClient(const NoteSettings& config)
{
    switch (config.postProcessingProvider) {
    case PostProcessingProvider::none:
        return std::make_unique<NoPolishClient>();
    case PostProcessingProvider::openAI:
        return std::make_unique<UnavailableProviderClient>(QStringLiteral("OpenAI recaps are not available in this version yet."));
    case PostProcessingProvider::agentCLI:
        return std::make_unique<UnavailableProviderClient>(QStringLiteral("Agent CLI recaps are not available in this version yet."));
    case PostProcessingProvider::offline:
        return std::make_unique<UnavailableProviderClient>(QStringLiteral("Local AI (Ollama) recaps are not available in this version yet."));
    }
    // Reached only by a value outside the enumerators above, so that the caller still gets a
    // client.
    return std::make_unique<NoPolishClient>();
}

} // namespace kelvra
