#include "google/client/google_docs_live_documents.h"

namespace kelvra {

// Each operation works on a copy of the client, which keeps what it needs alive, so the session
// may let go of this object while a request runs.

QCoro::Task<Result<LiveNoteDocuments::Created>> GoogleDocsLiveDocuments::createDocument(QString title)
{
    const GoogleDocsLiveClient client = m_client;
    const Result<GoogleDocsLiveClient::Document> created = co_await client.createDocument(std::move(title));
    if (!created) co_return created.error();
    co_return Created{created->id, created->url.toString()};
}

QCoro::Task<Status<>> GoogleDocsLiveDocuments::renameDocument(QString docId, QString title)
{
    const GoogleDocsLiveClient client = m_client;
    Status<> renamed = co_await client.renameDocument(std::move(docId), std::move(title));
    co_return renamed;
}

QCoro::Task<Status<>> GoogleDocsLiveDocuments::render(LiveNoteState state, QString docId)
{
    const GoogleDocsLiveClient client = m_client;
    Status<> rendered = co_await client.render(std::move(state), std::move(docId));
    co_return rendered;
}

QCoro::Task<Result<QString>> GoogleDocsLiveDocuments::readPlainText(QString docId)
{
    const GoogleDocsLiveClient client = m_client;
    Result<QString> text = co_await client.readPlainText(std::move(docId));
    co_return text;
}

} // namespace kelvra
