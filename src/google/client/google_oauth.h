#pragma once

#include "base/result.h"
#include "google/client/google_endpoints.h"
#include "google/client/google_http.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>



namespace kelvra {

// The token endpoint of Google's OAuth 2.0 service, for a public client: no client secret is ever
// sent; the authorization code is bound to its PKCE verifier. A cheap value; each call copies
// what it needs, so it may be dropped while a call runs.
class GoogleOAuth {
public:
    GoogleOAuth(QNetworkAccessManager* network, GoogleEndpoints endpoints, std::chrono::milliseconds timeout = googleRequestTimeout);

    // A fresh access token for the refresh token (access tokens are never cached). The endpoint
    // answering outside 200-299, or without an access token: GoogleDocsError::tokenRefreshFailed.
    QCoro::Task<Result<QString>> accessToken(QString refreshToken, QString clientId) const;

    // The refresh token for an authorization code. Outside 200-299: tokenRefreshFailed; an answer
    // without a refresh token: GoogleOAuthError::tokenExchangeFailed.
    QCoro::Task<Result<QString>> refreshToken(QString code, QString clientId, QString redirectUri, QString codeVerifier) const;

    // The form body of a token request: each name and value percent-encoded (only letters, digits
    // and "-._~" stay as they are, so "+" and "/" in a token survive the trip).
    static QByteArray formBody(const QList<std::pair<QString, QString>>& fields);

private:
    QPointer<QNetworkAccessManager> m_network;
    GoogleEndpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
};

} // namespace kelvra
