#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>

namespace kelvra {

// The one scope asked for: Drive access limited to the files this application creates.
inline constexpr auto googleDriveFileScope = "https://www.googleapis.com/auth/drive.file";

// The browser leg of a Google sign-in (OAuth 2.0 authorization code with PKCE).
struct GoogleAuthorizationRequest {
    QString clientId;
    QString redirectUri;
    QString codeChallenge;
    QString state;

    // The authorization endpoint with, in this order: client_id, redirect_uri, response_type=code,
    // scope, access_type=offline, prompt=consent, code_challenge, code_challenge_method=S256 and
    // state; every value percent-encoded.
    QUrl url(const QUrl& authorizationEndpoint) const;

    // The authorization code carried by the redirect back to us. A redirect without query, without
    // "state", with an empty or different state, or without a code is callbackMalformed; one that
    // carries Google's "error" (the user said no, or Google refused) with the right state is
    // authorizationFailed.
    Result<QString> authorizationCode(const QUrl& callback) const;
    // The callback carries this request's state: it is the answer to this sign-in, not another's.
    bool carriesState(const QUrl& callback) const;
};

} // namespace kelvra
