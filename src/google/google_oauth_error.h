#pragma once

#include <QString>

namespace kelvra {

// Why connecting a Google account did not give a refresh token, or why Google's token endpoint
// turned the OAuth client away (on a sign-in or on a later refresh).
class GoogleOAuthError {
public:
    static constexpr const char* domain = "GoogleOAuthError";
    enum class Kind {
        clientIDMissing,
        authorizationFailed,
        callbackMalformed,
        tokenExchangeFailed,
        clientSecretMissing, // the client was sent without a secret, and Google wants one
        clientRejected,      // Google does not know the client, or its secret is wrong
    };

    explicit GoogleOAuthError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

} // namespace kelvra
