#pragma once

#include "google/client/google_docs_live_client.h"
#include "notes/live/live_note_documents.h"

namespace kelvra {

// The live notes session's collaborative documents, kept in Google Docs.
class GoogleDocsLiveDocuments final : public LiveNoteDocuments {
public:
    explicit GoogleDocsLiveDocuments(GoogleDocsLiveClient client) : m_client(std::move(client)) {}

    QCoro::Task<Result<Created>> createDocument(QString title) override;
    QCoro::Task<Status<>> renameDocument(QString docId, QString title) override;
    QCoro::Task<Status<>> render(LiveNoteState state, QString docId) override;
    QCoro::Task<Result<QString>> readPlainText(QString docId) override;

private:
    GoogleDocsLiveClient m_client;
};

} // namespace kelvra
