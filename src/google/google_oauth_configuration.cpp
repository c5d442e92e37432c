/*
 * Picks the OAuth client by precedence: the configured one, then the environment's, then the one
 * compiled in. The shorter client() overload only fetches the built-in client and leaves the
 * choice to the longer one.
 */
#include "google/google_oauth_configuration.h"

// Set by the build (CMake options KELVRA_GOOGLE_CLIENT_ID and KELVRA_GOOGLE_CLIENT_SECRET).
#ifndef KELVRA_GOOGLE_CLIENT_ID
#define KELVRA_GOOGLE_CLIENT_ID ""
#endif
#ifndef KELVRA_GOOGLE_CLIENT_SECRET
// Some definition must exist, because builtInClient() passes the macro to QStringLiteral(), which
// takes only a string literal.
#define KELVRA_GOOGLE_CLIENT_SECRET ""
#endif

namespace kelvra::GoogleOAuthConfiguration {

std::optional<GoogleOAuthClient> client(const std::optional<QString>& configuredId, const std::optional<QString>& configuredSecret,
                                        const GoogleOAuthClient& builtIn)
{
    // A setting of blanks counts as none: it trims to nothing and the built-in client is used.
    if (configuredId) {
        const QString id = configuredId->trimmed();
        if (!id.isEmpty()) {
            return GoogleOAuthClient{id, configuredSecret.value_or(QString()).trimmed()};
        }
    }
    const QString id = builtIn.id.trimmed();
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return GoogleOAuthClient{id, builtIn.secret.trimmed()};
}

std::optional<GoogleOAuthClient> client(const std::optional<QString>& configuredId, const std::optional<QString>& configuredSecret)
{
    return client(configuredId, configuredSecret, builtInClient());
}

GoogleOAuthClient builtInClient()
{
    const QString fromEnvironment = qEnvironmentVariable("KELVRA_GOOGLE_CLIENT_ID").trimmed();
    if (!fromEnvironment.isEmpty()) {
        // When the secret's variable is unset the secret stays empty; the compiled-in one is not
        // consulted.
        return {fromEnvironment, qEnvironmentVariable("KELVRA_GOOGLE_CLIENT_SECRET").trimmed()};
    }
    return {QStringLiteral(KELVRA_GOOGLE_CLIENT_ID), QStringLiteral(KELVRA_GOOGLE_CLIENT_SECRET)};
}

} // namespace kelvra::GoogleOAuthConfiguration
