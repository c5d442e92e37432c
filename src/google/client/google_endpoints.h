#pragma once

#include "base/result.h"

#include <QUrl>

namespace kelvra {

// $KELVRA_GOOGLE_BASE_URL is set to an address the client may not send tokens to.
class GoogleEndpointsError {
public:
    static constexpr const char* domain = "GoogleEndpointsError";
    enum class Kind { unusableBaseURL };

    GoogleEndpointsError(Kind kind, QString value) : m_kind(kind), m_value(std::move(value)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_value; // as it was set, trimmed
};

// Where the Google services are reached. The paths below each address are Google's and fixed;
// only the hosts change, so a stand-in server can serve all of them from one address.
struct GoogleEndpoints {
    QUrl authorization; // OAuth 2.0 authorization page, "/o/oauth2/v2/auth"
    QUrl token;         // OAuth 2.0 token endpoint, "/token"
    QUrl docsApi;       // Docs REST API, below which "/v1/documents"
    QUrl driveApi;      // Drive REST API, below which "/drive/v3/files"
    QUrl docsWeb;       // Docs web application, below which "/document/d/<id>/edit"

    static GoogleEndpoints google();

    // Every endpoint on one server, e.g. "http://127.0.0.1:PORT" for a local stand-in.
    static GoogleEndpoints at(const QUrl& base);

    // google(), or at($KELVRA_GOOGLE_BASE_URL) when that is set: an https address, or plain http
    // only to this machine (tokens never travel unencrypted over a network).
    static Result<GoogleEndpoints> fromEnvironment();

    static constexpr auto environmentVariable = "KELVRA_GOOGLE_BASE_URL";
};

} // namespace kelvra
