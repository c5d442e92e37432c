/*
 * Runs a browser sign-in up to the refresh token. connect() checks the client, ends a sign-in that
 * still waits, starts a loopback listener and completes the authorization request with the
 * listener's address. signIn() then opens the browser, waits for the answer and exchanges the code
 * for the token. Failures come back as errors in the Result.
 */
#include "google/signin/google_oauth_coordinator.h"

#include "base/logger.h"
#include "google/client/google_oauth.h"
#include "google/google_authorization_request.h"
#include "google/google_oauth_error.h"
#include "google/pkce.h"
#include "google/signin/loopback_redirect_listener.h"

#include <memory>

namespace kelvra {
namespace {

void log(const QString& message) { KelvraLogger::log(QStringLiteral("app"), message); }

// Several causes share one error kind; the log line keeps the reason that the returned error
// cannot carry.
GoogleOAuthError failed(const QString& why)
{
    log(QStringLiteral("Google sign-in failed reason=") + why);
    return GoogleOAuthError(GoogleOAuthError::Kind::authorizationFailed);
}

// Everything by value: the coordinator may be gone when the browser comes back.
QCoro::Task<Result<QString>> signIn(std::unique_ptr<LoopbackRedirectListener> listener, std::shared_ptr<GoogleAuthorizationRequest> request,
                                    GoogleOAuthClient client, QString verifier, QPointer<QNetworkAccessManager> network,
                                    GoogleEndpoints endpoints, BrowserOpener openBrowser, std::chrono::milliseconds timeout)
{
    // The listener is already running, so even an immediate redirect finds it.
    if (!openBrowser(request->url(endpoints.authorization))) {
        co_return failed(QStringLiteral("the browser could not be opened"));
    }
    // There are two layers: no value means the wait ended without a callback, while an error
    // inside means a callback came and was refused.
    const std::optional<Result<QString>> code = co_await listener->result(timeout);
    if (!code) {
        co_return failed(QStringLiteral("no answer from the browser (cancelled or timed out)"));
    }
    if (!code->hasValue()) {
        log(QStringLiteral("Google sign-in callback refused error=") + code->error().description());
        co_return code->error();
    }
    // The token endpoint compares the redirect address with the one the browser was sent with, and
    // the verifier's hash with the challenge, so both must belong to this sign-in.
    const Result<QString> refreshToken =
        co_await GoogleOAuth(network, endpoints).refreshToken(code->value(), client, request->redirectUri, verifier);
    if (!refreshToken) {
        log(QStringLiteral("Google sign-in token exchange failed error=") + refreshToken.error().description());
        co_return refreshToken.error();
    }
    log(QStringLiteral("Google sign-in finished"));
    co_return refreshToken;
}

} // namespace

GoogleOAuthCoordinator::GoogleOAuthCoordinator(QNetworkAccessManager* network, GoogleEndpoints endpoints, BrowserOpener openBrowser)
    : m_network(network), m_endpoints(std::move(endpoints)), m_openBrowser(std::move(openBrowser))
{
}

void GoogleOAuthCoordinator::cancel()
{
    // The QPointer becomes null when the listener is destroyed, so cancelling a finished sign-in
    // does nothing.
    if (m_session) {
        m_session->cancel();
    }
}

QCoro::Task<Result<QString>> GoogleOAuthCoordinator::connect(GoogleOAuthClient client)
{
    client = GoogleOAuthClient{client.id.trimmed(), client.secret.trimmed()};
    if (client.id.isEmpty()) {
        co_return GoogleOAuthError(GoogleOAuthError::Kind::clientIDMissing);
    }
    // Follows the id check, so a call with an empty id leaves a waiting sign-in alone.
    cancel();

    const Pkce::Secrets secrets = Pkce::generate();
    // Created empty because the listener's reader needs it before the port, and so the redirect
    // address, is known. It is filled once the listener has started.
    auto request = std::make_shared<GoogleAuthorizationRequest>();
    // The listener reads the callback with the request it belongs to; the request outlives it.
    auto listener = std::make_unique<LoopbackRedirectListener>([request](const QUrl& callback) -> std::optional<Result<QString>> {
        if (!request->carriesState(callback)) return std::nullopt; // not this sign-in's: it waits on
        return request->authorizationCode(callback);
    });
    if (!listener->start()) {
        co_return failed(QStringLiteral("no loopback port could be opened"));
    }
    *request = GoogleAuthorizationRequest{client.id, listener->redirectUri(), secrets.challenge, secrets.state};
    // Only observes the listener; ownership moves into signIn() below.
    m_session = listener.get();
    log(QStringLiteral("Google sign-in started redirect=") + request->redirectUri);
    co_return co_await signIn(std::move(listener), request, std::move(client), secrets.verifier, m_network, m_endpoints, m_openBrowser,
                              m_signInTimeout);
}

} // namespace kelvra
