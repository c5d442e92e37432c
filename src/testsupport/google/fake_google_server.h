#pragma once

#include "fake_google_docs_model.h"
#include "fake_http_server.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace kelvra::testing {

// Google's OAuth 2.0 service and the Docs and Drive REST APIs, as far as this application uses
// them, on 127.0.0.1 with a random port. Point every endpoint at baseUrl().
//
// OAuth: the authorization page ("/o/oauth2/v2/auth") checks the request (known client, loopback
// redirect, response_type, the drive.file scope, S256 challenge, offline access) and answers with
// a redirect back to the application carrying the code and state, or error=access_denied when
// the user is set to refuse. The token endpoint ("/token") redeems each code once, only with the
// matching client, redirect address and PKCE verifier, and refreshes tokens until they are
// revoked. Like Google with a "Desktop app" client, it wants the client's secret with every token
// request (401 invalid_client without it or with another one); a client set up without a secret
// takes none. Answers look like Google's (error objects, status codes).
//
// Docs and Drive: documents are created, read, renamed, moved into folders and edited by batch
// updates applied to a real document model (FakeDocsModel), all or nothing, so what a test reads
// back is what the document would hold. Every API request needs a live access token.
//
// Any answer can be replaced for the next request(s) of a route, and every request is recorded.
// Built on FakeHttpServer (each answer closes its connection). Main thread; one per test.
class FakeGoogleServer {
public:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;

    enum class Route { authorization, token, createDocument, readDocument, batchUpdate, driveFile, other };

    struct Recorded {
        Route route = Route::other;
        Request request;
        // The decoded form fields of a token request, in order.
        QList<std::pair<QString, QString>> form;
    };

    struct Document {
        QString title;
        QStringList parents;
        FakeDocsModel body;
    };

    FakeGoogleServer();

    bool isListening() const { return m_http.isListening(); }
    QUrl baseUrl() const { return m_http.baseUrl(); }

    // The one OAuth client that exists, and its secret (empty: the client has none).
    QString clientId() const { return m_clientId; }
    void setClientId(const QString& clientId) { m_clientId = clientId; }
    QString clientSecret() const { return m_clientSecret; }
    void setClientSecret(const QString& clientSecret) { m_clientSecret = clientSecret; }

    // Whether the user at the authorization page grants access (default) or refuses.
    void setUserRefuses(bool refuses) { m_userRefuses = refuses; }

    // A refresh token granted without the browser leg, for tests of the API client.
    QString grantRefreshToken();
    void revokeRefreshToken(const QString& refreshToken);
    // Every token and code handed out so far, to search logs and files for them.
    QStringList issuedTokens() const { return m_issued; }
    QStringList liveRefreshTokens() const { return m_refreshTokens.values(); }

    // The next `times` requests of `route` get this reply (which may also come late, break off or
    // never come) instead of the real answer.
    void answerNext(Route route, Reply reply, int times = 1);

    // Drive folders that documents may be moved into.
    void addFolder(const QString& folderId) { m_folders.insert(folderId); }

    // A document that already exists, e.g. one a person has written in.
    QString addDocument(const QString& title, const QStringList& paragraphs);
    void deleteDocument(const QString& documentId) { m_documents.remove(documentId); }
    // What someone typing into the document leaves: its body becomes these paragraphs.
    void editDocument(const QString& documentId, const QStringList& paragraphs) { m_documents[documentId].body.setPlainText(paragraphs); }
    QStringList documentIds() const { return m_documents.keys(); }
    std::optional<Document> document(const QString& documentId) const;

    const QList<Recorded>& requests() const { return m_requests; }
    QList<Recorded> requests(Route route) const;

private:
    Reply handle(const Request& request);
    Reply answer(const Recorded& recorded);
    Reply authorize(const QUrlQuery& query);
    Reply token(const Recorded& recorded);
    Reply docs(const Recorded& recorded);
    Reply drive(const Recorded& recorded);
    bool authorized(const Request& request) const;
    QString newToken(const char* prefix);

    struct PendingCode {
        QString clientId;
        QString redirectUri;
        QString challenge;
        bool offline = false;
    };

    FakeHttpServer m_http;
    QString m_clientId = QStringLiteral("kelvra-test-client.apps.googleusercontent.com");
    QString m_clientSecret = QStringLiteral("GOCSPX-kelvra-test-secret_1");
    bool m_userRefuses = false;
    QHash<QString, PendingCode> m_codes;
    QSet<QString> m_refreshTokens;
    QSet<QString> m_accessTokens;
    QStringList m_issued;
    QSet<QString> m_folders;
    QMap<QString, Document> m_documents;
    QMap<Route, QList<Reply>> m_scripted;
    QList<Recorded> m_requests;
};

} // namespace kelvra::testing
