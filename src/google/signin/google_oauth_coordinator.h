#pragma once

#include "base/result.h"
#include "google/client/google_endpoints.h"
#include "google/google_oauth_client.h"
#include "google/signin/system_browser.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace kelvra {

class LoopbackRedirectListener;

// Connecting a Google account: OAuth 2.0 authorization code with PKCE (S256) in the user's own
// browser, returning to a loopback address on this machine (RFC 8252), then the code exchanged
// for a refresh token. The browser keeps its Google session, so a signed-in user only confirms.
// Main thread; one sign-in at a time (a new one cancels the one still waiting).
class GoogleOAuthCoordinator {
public:
    GoogleOAuthCoordinator(QNetworkAccessManager* network, GoogleEndpoints endpoints, BrowserOpener openBrowser = openInSystemBrowser);

    // The refresh token of the account the user chose, for `client` (its id and secret are
    // trimmed; the secret goes only to the token endpoint, never into the browser's address). An
    // empty client id: clientIDMissing; no listener or no browser: authorizationFailed; the
    // browser does not come back within `signInTimeout` or the sign-in is cancelled:
    // authorizationFailed; the redirect refused by the user or Google: authorizationFailed; a
    // redirect with a missing or different state or without a code: callbackMalformed; the token
    // endpoint turning the client away: clientSecretMissing or clientRejected; failing otherwise:
    // GoogleDocsError::tokenRefreshFailed (or the transport's error); its answer without a
    // refresh token: tokenExchangeFailed.
    QCoro::Task<Result<QString>> connect(GoogleOAuthClient client);

    // Ends a sign-in that waits for the browser (it fails with authorizationFailed).
    void cancel();

    // How long the user has to finish in the browser.
    void setSignInTimeout(std::chrono::milliseconds timeout) { m_signInTimeout = timeout; }
    static constexpr std::chrono::minutes defaultSignInTimeout{10};

private:
    QPointer<QNetworkAccessManager> m_network;
    GoogleEndpoints m_endpoints;
    BrowserOpener m_openBrowser;
    std::chrono::milliseconds m_signInTimeout = defaultSignInTimeout;
    // The running sign-in's listener, kept so that it can be cancelled.
    QPointer<LoopbackRedirectListener> m_session;
};

} // namespace kelvra
