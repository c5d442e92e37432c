#pragma once

#include "base/result.h"
#include "google/client/google_endpoints.h"
#include "google/client/google_http.h"
#include "google/google_oauth_client.h"
#include "google/google_oauth_error.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kelvra {

// The token endpoint of Google's OAuth 2.0 service for an installed application: the
// authorization code is bound to its PKCE verifier, and the client's secret, when it has one,
// goes with every request (as "client_secret", after "client_id"); Google requires it of
// "Desktop app" clients. A cheap value; each call copies what it needs, so it may be dropped
// while a call runs.
class GoogleOAuth {
public:
    GoogleOAuth(QNetworkAccessManager* network, GoogleEndpoints endpoints, std::chrono::milliseconds timeout = googleRequestTimeout);

    // A fresh access token for the refresh token (access tokens are never cached). The endpoint
    // turning the client away: see clientRefusal; answering otherwise outside 200-299, or without
    // an access token: GoogleDocsError::tokenRefreshFailed.
    QCoro::Task<Result<QString>> accessToken(QString refreshToken, GoogleOAuthClient client) const;

    // The refresh token for an authorization code. The client turned away: see clientRefusal;
    // otherwise outside 200-299: tokenRefreshFailed; an answer without a refresh token:
    // GoogleOAuthError::tokenExchangeFailed.
    QCoro::Task<Result<QString>> refreshToken(QString code, GoogleOAuthClient client, QString redirectUri, QString codeVerifier) const;

    // Whether a token endpoint's error answer turns the client itself away: "invalid_client" (any
    // status), or "invalid_request" whose description names the client secret. Then
    // GoogleOAuthError::clientSecretMissing when the client was sent without a secret, else
    // clientRejected. Absent for every other answer.
    static std::optional<GoogleOAuthError::Kind> clientRefusal(const HttpAnswer& answer, bool secretSent);

    // The form body of a token request: each name and value percent-encoded (only letters, digits
    // and "-._~" stay as they are, so "+" and "/" in a token survive the trip).
    static QByteArray formBody(const QList<std::pair<QString, QString>>& fields);

private:
    QPointer<QNetworkAccessManager> m_network;
    GoogleEndpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
};

} // namespace kelvra
