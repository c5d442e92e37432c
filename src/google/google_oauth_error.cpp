/*
 * Maps each kind of sign-in failure to one fixed sentence for the user; the class holds nothing
 * but the kind, so no detail of Google's answer can appear in it.
 */
#include "google/google_oauth_error.h"

namespace kelvra {

QString GoogleOAuthError::description() const
{
    switch (m_kind) {
    case Kind::clientIDMissing:
        return QStringLiteral("No Google OAuth client ID is set.");
    case Kind::authorizationFailed:
        return QStringLiteral("Google authorization was cancelled or failed.");
    case Kind::callbackMalformed:
        return QStringLiteral("Google returned an invalid authorization response.");
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Google did not return a refresh token.");
    case Kind::clientSecretMissing:
        return QStringLiteral("Google wants the client secret of this OAuth client: enter it beside the client ID.");
    case Kind::clientRejected:
        return QStringLiteral("Google refused the OAuth client: check its client ID and client secret in the Google Cloud console.");
    }
    // Each kind returns above, so only a value outside the enum gets this empty text.
    return {};
}

} // namespace kelvra
