/*
 * Builds the address a browser opens to ask for consent, then reads the redirect that answers it.
 * Both halves need the same field values, because the state put into the address is what the
 * callback is compared with. The methods change nothing in the request, so a callback can be
 * examined more than once.
 */
#include "google/google_authorization_request.h"

#include "google/google_oauth_error.h"

#include <QUrlQuery>

namespace kelvra {

QUrl GoogleAuthorizationRequest::url(const QUrl& authorizationEndpoint) const
{
    const std::pair<const char*, QString> items[] = {
        {"client_id", clientId},
        {"redirect_uri", redirectUri},
        {"response_type", QStringLiteral("code")},
        {"scope", QString::fromLatin1(googleDriveFileScope)},
        {"access_type", QStringLiteral("offline")},
        {"prompt", QStringLiteral("consent")},
        {"code_challenge", codeChallenge},
        {"code_challenge_method", QStringLiteral("S256")},
        {"state", state},
    };
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += name;
        query += '=';
        // Encoding keeps a separator inside a value from splitting the query: the scope's ':'
        // becomes %3A and its '/' becomes %2F.
        query += QUrl::toPercentEncoding(value);
    }
    QUrl url = authorizationEndpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool GoogleAuthorizationRequest::carriesState(const QUrl& callback) const
{
    const QUrlQuery query(callback);
    // An empty state of our own matches nothing, so a bare "state=" is not accepted by a request
    // whose state was left unset.
    return !state.isEmpty() && query.hasQueryItem(QStringLiteral("state")) && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state;
}

Result<QString> GoogleAuthorizationRequest::authorizationCode(const QUrl& callback) const
{
    const QUrlQuery query(callback);
    const auto malformed = GoogleOAuthError(GoogleOAuthError::Kind::callbackMalformed);
    if (query.isEmpty() || !query.hasQueryItem(QStringLiteral("state"))) {
        return malformed;
    }
    const QString returnedState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Checked before "error", so a redirect from another sign-in that reports an error counts as
    // malformed, not as a failure of this one.
    if (returnedState.isEmpty() || returnedState != state) {
        return malformed;
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        return GoogleOAuthError(GoogleOAuthError::Kind::authorizationFailed);
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        return malformed;
    }
    return code;
}

} // namespace kelvra
