#pragma once

#include <QString>

namespace kelvra {

// Why connecting a Google account did not give a refresh token.
class GoogleOAuthError {
public:
    static constexpr const char* domain = "GoogleOAuthError";
    enum class Kind { clientIDMissing, authorizationFailed, callbackMalformed, tokenExchangeFailed };

    explicit GoogleOAuthError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

} // namespace kelvra
