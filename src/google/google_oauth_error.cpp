#include "google/google_oauth_error.h"

namespace kelvra {

QString GoogleOAuthError::description() const
{
    switch (m_kind) {
    case Kind::clientIDMissing:
        return QStringLiteral("This build does not include a Google OAuth client ID.");
    case Kind::authorizationFailed:
        return QStringLiteral("Google authorization was cancelled or failed.");
    case Kind::callbackMalformed:
        return QStringLiteral("Google returned an invalid authorization response.");
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Google did not return a refresh token.");
    }
    return {};
}

} // namespace kelvra
