/*
 * Trades a refresh token or an authorization code for the token asked for, with one form POST to
 * the token endpoint per call. The public methods copy the members into free coroutines, which
 * assemble the fields and share tokenRequest(); that one sends the form, sorts error answers and
 * decodes a successful one. Each coroutine then checks that its own token is there, because the
 * decoder accepts an answer without it.
 */
#include "google/client/google_oauth.h"

#include "google/google_docs_error.h"
#include "google/google_oauth_error.h"
#include "network/network_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kelvra {
namespace {

// The fields of the token endpoint's answer that are used; other keys are ignored.
struct TokenResponse {
    // Absent and null keys both leave a field unset; the decoder does not treat that as an error,
    // since each caller needs just one of the two.
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
};

Result<TokenResponse> decodeTokenResponse(const HttpAnswer& answer, const QUrl& endpoint)
{
    auto document = parseJsonAnswer(answer, endpoint);
    if (!document) {
        return document.error();
    }
    if (!document->isObject()) {
        return NetworkError(NetworkError::Kind::malformedAnswer, Http::displayUrl(endpoint), QStringLiteral("the token answer is not a JSON object"));
    }
    const QJsonObject object = document->object();
    TokenResponse response;
    // Each key is paired with the address of the field it fills, so both go through the same type
    // check.
    for (const auto& [key, field] : {std::pair{"access_token", &response.accessToken}, std::pair{"refresh_token", &response.refreshToken}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString()) {
            *field = value.toString();
        } else if (!value.isUndefined() && !value.isNull()) {
            // A used key of another type makes the whole answer malformed: {"access_token": 42}
            // fails here and does not count as a missing token.
            return NetworkError(NetworkError::Kind::malformedAnswer, Http::displayUrl(endpoint), QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
        }
    }
    return response;
}

// The client's fields of a token request: its id and, when it has one, its secret.
QList<std::pair<QString, QString>> clientFields(const GoogleOAuthClient& client)
{
    QList<std::pair<QString, QString>> fields{{QStringLiteral("client_id"), client.id}};
    // An empty secret is left out altogether, not sent as an empty field; the secretSent flag
    // passed to tokenRequest() has to follow the same test.
    if (!client.secret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), client.secret});
    }
    return fields;
}

// `secretSent` must tell whether `fields` holds a client_secret. It changes nothing in the request
// and only decides which error a refused client gets.
QCoro::Task<Result<TokenResponse>> tokenRequest(QPointer<QNetworkAccessManager> network, QUrl endpoint, std::chrono::milliseconds timeout,
                                                QList<std::pair<QString, QString>> fields, bool secretSent)
{
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray post = QByteArrayLiteral("POST");
    const QByteArray body = GoogleOAuth::formBody(fields);
    const Result<HttpAnswer> answer = co_await exchangeHttp(network, request, post, body, timeout);
    if (!answer) {
        co_return answer.error();
    }
    if (!answer->isSuccess()) {
        // The refusal is looked for first because the error below covers all other statuses
        // outside 200-299: invalid_client becomes a GoogleOAuthError, while invalid_grant falls
        // through to tokenRefreshFailed.
        if (const std::optional<GoogleOAuthError::Kind> refusal = GoogleOAuth::clientRefusal(*answer, secretSent)) {
            co_return GoogleOAuthError(*refusal);
        }
        co_return GoogleDocsError(GoogleDocsError::Kind::tokenRefreshFailed);
    }
    co_return decodeTokenResponse(*answer, endpoint);
}

// The coroutines take everything by value: the caller's GoogleOAuth may be gone when they resume.
QCoro::Task<Result<QString>> accessTokenFor(QPointer<QNetworkAccessManager> network, QUrl endpoint, std::chrono::milliseconds timeout,
                                            QString refreshToken, GoogleOAuthClient client)
{
    const QList<std::pair<QString, QString>> fields =
        QList<std::pair<QString, QString>>{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}, {QStringLiteral("refresh_token"), refreshToken}} +
        clientFields(client);
    const Result<TokenResponse> response = co_await tokenRequest(network, endpoint, timeout, fields, !client.secret.isEmpty());
    if (!response) {
        co_return response.error();
    }
    // A 200 answer can still lack the token; an empty string counts as lacking, so callers get a
    // non-empty token or an error.
    if (!response->accessToken || response->accessToken->isEmpty()) {
        co_return GoogleDocsError(GoogleDocsError::Kind::tokenRefreshFailed);
    }
    co_return *response->accessToken;
}

QCoro::Task<Result<QString>> refreshTokenFor(QPointer<QNetworkAccessManager> network, QUrl endpoint, std::chrono::milliseconds timeout,
                                             QList<std::pair<QString, QString>> fields, bool secretSent)
{
    const Result<TokenResponse> response = co_await tokenRequest(network, endpoint, timeout, fields, secretSent);
    if (!response) {
        co_return response.error();
    }
    // The same check as for access tokens, but reported as a failed exchange, since here a code
    // was being traded in and no refresh token came back.
    if (!response->refreshToken || response->refreshToken->isEmpty()) {
        co_return GoogleOAuthError(GoogleOAuthError::Kind::tokenExchangeFailed);
    }
    co_return *response->refreshToken;
}

} // namespace

GoogleOAuth::GoogleOAuth(QNetworkAccessManager* network, GoogleEndpoints endpoints, std::chrono::milliseconds timeout)
    : m_network(network), m_endpoints(std::move(endpoints)), m_timeout(timeout)
{
}

QByteArray GoogleOAuth::formBody(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Each field adds at least its "=", so an empty body here means the first field, which
        // takes no "&" before it.
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

std::optional<GoogleOAuthError::Kind> GoogleOAuth::clientRefusal(const HttpAnswer& answer, bool secretSent)
{
    // A body that is not JSON, or not an object, yields an empty object; `error` is then empty and
    // the answer is not taken for a refusal of the client.
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    const QString error = object.value(QStringLiteral("error")).toString();
    const bool refused = error == QLatin1String("invalid_client") ||
                         (error == QLatin1String("invalid_request") &&
                          object.value(QStringLiteral("error_description")).toString().contains(QLatin1String("client_secret")));
    if (!refused) {
        return std::nullopt;
    }
    return secretSent ? GoogleOAuthError::Kind::clientRejected : GoogleOAuthError::Kind::clientSecretMissing;
}

QCoro::Task<Result<QString>> GoogleOAuth::accessToken(QString refreshToken, GoogleOAuthClient client) const
{
    // This is a plain function, not a coroutine: the members are copied into the arguments before
    // it returns, so the running task does not refer to `this`.
    return accessTokenFor(m_network, m_endpoints.token, m_timeout, std::move(refreshToken), std::move(client));
}

QCoro::Task<Result<QString>> GoogleOAuth::refreshToken(QString code, GoogleOAuthClient client, QString redirectUri, QString codeVerifier) const
{
    // Uses the same test as clientFields(), so the flag agrees with the fields that are sent.
    const bool secretSent = !client.secret.isEmpty();
    return refreshTokenFor(m_network, m_endpoints.token, m_timeout,
                           QList<std::pair<QString, QString>>{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                              {QStringLiteral("code"), code}} +
                               clientFields(client) +
                               QList<std::pair<QString, QString>>{{QStringLiteral("redirect_uri"), redirectUri},
                                                                  {QStringLiteral("code_verifier"), codeVerifier}},
                           secretSent);
}

} // namespace kelvra
