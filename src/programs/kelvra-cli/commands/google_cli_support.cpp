#include "google_cli_support.h"

#include "app/runtime/google_docs_connection.h"
#include "cli_command.h"
#include "google/google_oauth_error.h"

namespace kelvra::cli {

std::optional<QString> googleClientIdOrSay(const KelvraConfig& config)
{
    std::optional<QString> id = GoogleDocsConnection::clientId(config);
    if (!id) {
        printError(GoogleOAuthError(GoogleOAuthError::Kind::clientIDMissing).description() +
                   QStringLiteral(" Set googleClientId in ~/kelvra/config.json to your own OAuth client ID (a desktop client)."));
    }
    return id;
}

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
