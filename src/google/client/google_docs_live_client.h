#pragma once

#include "base/result.h"
#include "google/client/google_endpoints.h"
#include "google/client/google_http.h"
#include "google/google_oauth_client.h"
#include "notes/live_note_state.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>



namespace kelvra {

// What the settings say about Google Docs, as this client needs it.
struct GoogleDocsSettings {
    bool createGoogleDoc = false;         // export notes to Google Docs
    std::optional<GoogleOAuthClient> client; // resolved by GoogleOAuthConfiguration::client
    std::optional<QString> folderId;      // googleDocsFolderId; blank means none
};

// A small client of the Google Docs and Drive REST APIs: creates a document (in a chosen Drive
// folder), renames it, reads its text back, and rewrites its body to show a structured note.
//
// Each operation first exchanges the refresh token for an access token (one token request, never
// cached), then makes one or two API requests, each bounded by the request time-out; nothing is
// retried. Ids are checked (letters, digits, "-", "_") before an address is built from them. The
// client holds no mutable state: copies share it, and an operation keeps what it needs alive, so
// the client may be dropped while an operation runs. Calls are not serialised: two overlapping
// renders of one document may interleave their read and write. Main thread (Qt networking).
class GoogleDocsLiveClient {
public:
    struct Document {
        QString id;
        QUrl url; // the document in the Docs web application
    };

    GoogleDocsLiveClient(QString refreshToken, GoogleOAuthClient client, std::optional<QString> folderId, QNetworkAccessManager* network,
                         GoogleEndpoints endpoints, std::chrono::milliseconds timeout = googleRequestTimeout);

    // A client only when export is switched on and both a refresh token and an OAuth client exist.
    static std::optional<GoogleDocsLiveClient> make(const GoogleDocsSettings& settings, const std::optional<QString>& refreshToken,
                                                    QNetworkAccessManager* network, GoogleEndpoints endpoints);

    // A new empty document with this title, moved into the folder when one is set (a failed move is
    // logged and leaves the document where Drive put it). An answer without a document id:
    // createFailed; an answer that is not JSON: NetworkError::Kind::malformedAnswer.
    QCoro::Task<Result<Document>> createDocument(QString title) const;

    // Renames the Drive file (not the title line inside the body). Outside 200-299: batchUpdateFailed.
    QCoro::Task<Status<>> renameDocument(QString docId, QString title) const;

    // The document's paragraph text (GoogleDocsDocument::extractText). The status is not examined:
    // an error answer that is a JSON object reads as "". JSON that is not an object: readFailed.
    QCoro::Task<Result<QString>> readPlainText(QString docId) const;

    // Afterwards the body shows `state`: the body is read for its end, then emptied and written in
    // one batch update, applied whole or not at all. A state that writes nothing sends nothing and
    // leaves the document as it is.
    QCoro::Task<Status<>> render(LiveNoteState state, QString docId) const;

    // What every copy shares (defined with the operations).
    struct Shared;

private:
    std::shared_ptr<const Shared> m_shared;
};

} // namespace kelvra
