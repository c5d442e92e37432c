/*
 * Builds the error for a failed step and turns each kind into its text for users; a step failure
 * also carries the underlying error's own description.
 */
#include "notes/kelvra_error.h"

namespace kelvra {

KelvraError KelvraError::pipelineFailed(QString step, Error underlying)
{
    KelvraError error(Kind::pipelineFailed);
    error.m_step = std::move(step);
    error.m_underlying = std::move(underlying);
    return error;
}

QString KelvraError::description() const
{
    switch (m_kind) {
    case Kind::pipelineFailed:
        // Step "recap" with an underlying "timeout" reads "recap failed: timeout".
        return m_step + QStringLiteral(" failed: ") + m_underlying.description();
    case Kind::ollamaUnavailable:
        return QStringLiteral("Offline post-processing is unavailable.");
    case Kind::openAIUnavailable:
        return QStringLiteral("OpenAI is unavailable.");
    case Kind::openAIAPIKeyMissing:
        return QStringLiteral("OPENAI_API_KEY is not configured.");
    case Kind::openAIResponseMalformed:
        return QStringLiteral("OpenAI returned an unexpected response.");
    case Kind::ollamaDownloadCancelled:
        return QStringLiteral("Model download cancelled.");
    }
    // Not reached for the enumerators above; with no default label, compilers can warn when a new
    // kind lacks a case.
    return {};
}

} // namespace kelvra
