#pragma once

#include "fake_google_docs_model.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

class QHttpServerResponder;

namespace kelvra::testing {

// Google's OAuth 2.0 service and the Docs and Drive REST APIs, as far as this application uses
// them, on 127.0.0.1 with a random port. Point every endpoint at baseUrl().
//
// OAuth: the authorization page ("/o/oauth2/v2/auth") checks the request (known client, loopback
// redirect, response_type, the drive.file scope, S256 challenge, offline access) and answers with
// a redirect back to the application carrying the code and state, or error=access_denied when
// the user is set to refuse. The token endpoint ("/token") redeems each code once, only with the
// matching client, redirect address and PKCE verifier, and refreshes tokens until they are
// revoked. Answers look like Google's (error objects, status codes).
//
// Docs and Drive: documents are created, read, renamed, moved into folders and edited by batch
// updates applied to a real document model (FakeDocsModel), all or nothing, so what a test reads
// back is what the document would hold. Every API request needs a live access token.
//
// Any answer can be replaced for the next request(s) of a route, and every request is recorded.
// Main thread; one instance per test.
class FakeGoogleServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    enum class Route { authorization, token, createDocument, readDocument, batchUpdate, driveFile, other };

    struct Recorded {
        Route route = Route::other;
        QByteArray method;
        QString path;
        QUrlQuery query;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray body;
        // The decoded form fields of a token request, in order.
        QList<std::pair<QString, QString>> form;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
    };

    struct Document {
        QString title;
        QStringList parents;
        FakeDocsModel body;
    };

    explicit FakeGoogleServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 with a port chosen by the system; false when that fails.
    bool start();
    QUrl baseUrl() const;

    // The one OAuth client that exists.
    QString clientId() const { return m_clientId; }
    void setClientId(const QString& clientId) { m_clientId = clientId; }

    // Whether the user at the authorization page grants access (default) or refuses.
    void setUserRefuses(bool refuses) { m_userRefuses = refuses; }

    // A refresh token granted without the browser leg, for tests of the API client.
    QString grantRefreshToken();
    void revokeRefreshToken(const QString& refreshToken);
    // Every token handed out so far (refresh and access), to search logs and files for them.
    QStringList issuedTokens() const;
    QStringList liveRefreshTokens() const;

    // The next `times` requests of `route` get this answer instead of the real one.
    void answerNext(Route route, Answer answer, int times = 1);

    // Drive folders that documents may be moved into.
    void addFolder(const QString& folderId) { m_folders.insert(folderId); }

    // A document that already exists, e.g. one a person has written in.
    QString addDocument(const QString& title, const QStringList& paragraphs);
    void deleteDocument(const QString& documentId);
    QStringList documentIds() const { return m_documents.keys(); }
    std::optional<Document> document(const QString& documentId) const;

    const QList<Recorded>& requests() const { return m_requests; }
    QList<Recorded> requests(Route route) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Answer route(const Recorded& request, QByteArray& location);
    Answer authorize(const QUrlQuery& query, QByteArray& location);
    Answer token(const Recorded& request);
    Answer docs(const Recorded& request);
    Answer drive(const Recorded& request);
    bool authorized(const Recorded& request) const;
    QString newToken(const char* prefix);

    struct PendingCode {
        QString clientId;
        QString redirectUri;
        QString challenge;
        bool offline = false;
    };

    quint16 m_port = 0;
    QString m_clientId = QStringLiteral("kelvra-test-client.apps.googleusercontent.com");
    bool m_userRefuses = false;
    QHash<QString, PendingCode> m_codes;
    QSet<QString> m_refreshTokens;
    QSet<QString> m_revokedRefreshTokens;
    QSet<QString> m_accessTokens;
    QStringList m_issued;
    QSet<QString> m_folders;
    QMap<QString, Document> m_documents;
    QMap<Route, QList<Answer>> m_scripted;
    QList<Recorded> m_requests;
};

} // namespace kelvra::testing
