#include "google/google_oauth_configuration.h"

namespace kelvra::GoogleOAuthConfiguration {

std::optional<QString> clientID(const std::optional<QString>& configured, const QString& builtIn)
{
    if (configured) {
        const QString trimmed = configured->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    const QString trimmed = builtIn.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace kelvra::GoogleOAuthConfiguration
