/*
 * Wraps the two lookups behind the Google sub-commands so that a failure is printed here and the
 * caller only has to test an optional and return 1.
 */
#include "google_cli_support.h"

#include "app/runtime/google_docs_connection.h"
#include "cli_command.h"
#include "google/google_oauth_error.h"

namespace kelvra::cli {

std::optional<GoogleOAuthClient> googleClientOrSay(const NoteSettings& settings)
{
    std::optional<GoogleOAuthClient> client = GoogleDocsConnection::oauthClient(settings);
    if (!client) {
        printError(GoogleOAuthError(GoogleOAuthError::Kind::clientIDMissing).description() +
                   QStringLiteral(" Give your own \"Desktop app\" OAuth client: kelvra-cli google signin --client-id ID --client-secret SECRET"));
    }
    return client;
}

// The optional cannot carry the error text, so it has to be printed before the result is dropped.
std::optional<GoogleEndpoints> googleEndpointsOrSay()
{
    const Result<GoogleEndpoints> endpoints = GoogleDocsConnection::endpoints();
    if (!endpoints) {
        printError(endpoints.error().description());
        return std::nullopt;
    }
    return endpoints.value();
}

} // namespace kelvra::cli
