#include "google/client/google_docs_live_client.h"

#include "base/logger.h"
#include "google/client/google_oauth.h"
#include "google/google_docs_document.h"
#include "google/google_docs_error.h"
#include "google/google_identifier.h"
#include "network/network_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace kelvra {

struct GoogleDocsLiveClient::Shared {
    QString refreshToken;
    GoogleOAuthClient client;
    std::optional<QString> folderId;
    QPointer<QNetworkAccessManager> network;
    GoogleEndpoints endpoints;
    std::chrono::milliseconds timeout;

    QCoro::Task<Result<QString>> accessToken() const
    {
        return GoogleOAuth(network, endpoints, timeout).accessToken(refreshToken, client);
    }

    // `limit`: a whole document's resource is a written text; every other answer is small.
    QCoro::Task<Result<HttpAnswer>> send(QUrl url, QByteArray verb, QString accessToken, std::optional<QJsonObject> body,
                                         qint64 limit = Http::answerLimit) const
    {
        QNetworkRequest request(url);
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8());
        QByteArray bytes;
        if (body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        return exchangeHttp(network, request, verb, bytes, timeout, limit);
    }

    QUrl docsUrl(const QString& path) const { return withPath(endpoints.docsApi, path); }
    QUrl driveUrl(const QString& path) const { return withPath(endpoints.driveApi, path); }

    static QUrl withPath(QUrl base, const QString& path)
    {
        QString basePath = base.path();
        while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
        base.setPath(basePath + path);
        return base;
    }
};

namespace {

using Shared = GoogleDocsLiveClient::Shared;

// Named, not literals: g++ 12 rejects string literals inside co_await expressions.
const QByteArray get = QByteArrayLiteral("GET");
const QByteArray post = QByteArrayLiteral("POST");
const QByteArray patch = QByteArrayLiteral("PATCH");

void log(const QString& message) { KelvraLogger::log(QStringLiteral("app"), message); }

// The text of a refused change: the body as UTF-8, or "status " and the code when it is not UTF-8.
QString refusalText(const HttpAnswer& answer)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(answer.body);
    if (decoder.hasError()) {
        return QStringLiteral("status ") + QString::number(answer.status);
    }
    return text;
}

Status<> checkStatus(const HttpAnswer& answer)
{
    if (!answer.isSuccess()) {
        return GoogleDocsError::batchUpdateFailed(refusalText(answer));
    }
    return Ok{};
}

// A request whose answer is read as JSON, whatever its status.
QCoro::Task<Result<QJsonDocument>> requestJson(const Shared& shared, QUrl url, QByteArray verb, QString token, std::optional<QJsonObject> body,
                                               qint64 limit = Http::answerLimit)
{
    const Result<HttpAnswer> answer = co_await shared.send(url, verb, token, std::move(body), limit);
    if (!answer) {
        co_return answer.error();
    }
    co_return parseJsonAnswer(*answer, url);
}

// A request that changes a document: an answer outside 200-299 is batchUpdateFailed.
QCoro::Task<Status<>> requestChange(const Shared& shared, QUrl url, QByteArray verb, QString token, QJsonObject body)
{
    const Result<HttpAnswer> answer = co_await shared.send(url, verb, token, std::move(body));
    if (!answer) {
        co_return answer.error();
    }
    co_return checkStatus(*answer);
}

// What every operation on an existing document starts with: its id, checked before an address is
// built from it, and a fresh access token.
struct DocumentAccess {
    QString id;
    QString token;
};

QCoro::Task<Result<DocumentAccess>> accessDocument(const Shared& shared, QString docId)
{
    auto id = GoogleIdentifier::checked(docId);
    if (!id) {
        co_return id.error();
    }
    const Result<QString> token = co_await shared.accessToken();
    if (!token) {
        co_return token.error();
    }
    co_return DocumentAccess{*id, *token};
}

// A document reached and read: its resource parsed, whatever the status of the answer.
struct FetchedDocument {
    DocumentAccess access;
    QJsonDocument resource;
};

QCoro::Task<Result<FetchedDocument>> fetchDocument(const Shared& shared, QString docId)
{
    const Result<DocumentAccess> access = co_await accessDocument(shared, docId);
    if (!access) {
        co_return access.error();
    }
    const QUrl url = shared.docsUrl(QStringLiteral("/v1/documents/") + access->id);
    const Result<QJsonDocument> resource = co_await requestJson(shared, url, get, access->token, std::nullopt, Http::textAnswerLimit);
    if (!resource) {
        co_return resource.error();
    }
    co_return FetchedDocument{*access, *resource};
}

QCoro::Task<Result<GoogleDocsLiveClient::Document>> createDocumentWith(std::shared_ptr<const Shared> shared, QString title)
{
    std::optional<QString> folder;
    if (shared->folderId) {
        auto checked = GoogleIdentifier::checked(*shared->folderId);
        if (!checked) {
            co_return checked.error();
        }
        folder = checked.value();
    }
    const Result<QString> token = co_await shared->accessToken();
    if (!token) {
        co_return token.error();
    }

    const QUrl createUrl = shared->docsUrl(QStringLiteral("/v1/documents"));
    const QJsonObject createBody{{QStringLiteral("title"), title}};
    const Result<QJsonDocument> answer = co_await requestJson(*shared, createUrl, post, *token, createBody);
    if (!answer) {
        co_return answer.error();
    }
    const QJsonValue documentId = answer->object().value(QStringLiteral("documentId"));
    if (!answer->isObject() || !documentId.isString()) {
        co_return GoogleDocsError(GoogleDocsError::Kind::createFailed);
    }
    auto id = GoogleIdentifier::checked(documentId.toString());
    if (!id) {
        co_return id.error();
    }

    if (folder) {
        QUrl moveUrl = shared->driveUrl(QStringLiteral("/drive/v3/files/") + *id);
        moveUrl.setQuery(QStringLiteral("addParents=") + *folder + QStringLiteral("&removeParents=root"));
        const Result<HttpAnswer> moved = co_await shared->send(moveUrl, patch, *token, QJsonObject());
        if (!moved) {
            log(QStringLiteral("Google Drive folder move failed; the document stays where Drive put it error=") + moved.error().description());
        } else if (!moved->isSuccess()) {
            log(QStringLiteral("Google Drive folder move failed; the document stays where Drive put it status=%1").arg(moved->status));
        }
    }

    QUrl url = Shared::withPath(shared->endpoints.docsWeb, QStringLiteral("/document/d/") + *id + QStringLiteral("/edit"));
    co_return GoogleDocsLiveClient::Document{*id, url};
}

QCoro::Task<Status<>> renameDocumentWith(std::shared_ptr<const Shared> shared, QString docId, QString title)
{
    const Result<DocumentAccess> access = co_await accessDocument(*shared, docId);
    if (!access) {
        co_return access.error();
    }
    const QUrl url = shared->driveUrl(QStringLiteral("/drive/v3/files/") + access->id);
    const QJsonObject renameBody{{QStringLiteral("name"), title}};
    const Status<> renamed = co_await requestChange(*shared, url, patch, access->token, renameBody);
    co_return renamed;
}

QCoro::Task<Result<QString>> readPlainTextWith(std::shared_ptr<const Shared> shared, QString docId)
{
    const Result<FetchedDocument> document = co_await fetchDocument(*shared, docId);
    if (!document) {
        co_return document.error();
    }
    if (!document->resource.isObject()) {
        co_return GoogleDocsError(GoogleDocsError::Kind::readFailed);
    }
    co_return GoogleDocsDocument::extractText(document->resource.object());
}

QCoro::Task<Status<>> renderWith(std::shared_ptr<const Shared> shared, LiveNoteState state, QString docId)
{
    const Result<FetchedDocument> document = co_await fetchDocument(*shared, docId);
    if (!document) {
        co_return document.error();
    }
    const QJsonDocument& resource = document->resource;
    const Result<int> end = GoogleDocsDocument::bodyEndIndex(resource.isObject() ? QJsonValue(resource.object()) : QJsonValue(resource.array()));
    if (!end) {
        co_return end.error();
    }
    const std::optional<QJsonArray> requests = GoogleDocsDocument::rewriteRequests(state, *end);
    if (!requests) {
        co_return Ok{};
    }
    const DocumentAccess& access = document->access;
    const QUrl url = shared->docsUrl(QStringLiteral("/v1/documents/") + access.id + QStringLiteral(":batchUpdate"));
    const QJsonObject batch{{QStringLiteral("requests"), *requests}};
    const Status<> rewritten = co_await requestChange(*shared, url, post, access.token, batch);
    co_return rewritten;
}

} // namespace

GoogleDocsLiveClient::GoogleDocsLiveClient(QString refreshToken, GoogleOAuthClient client, std::optional<QString> folderId,
                                           QNetworkAccessManager* network, GoogleEndpoints endpoints, std::chrono::milliseconds timeout)
{
    if (folderId && folderId->trimmed().isEmpty()) {
        folderId.reset();
    }
    m_shared = std::make_shared<const Shared>(
        Shared{std::move(refreshToken), std::move(client), std::move(folderId), network, std::move(endpoints), timeout});
}

std::optional<GoogleDocsLiveClient> GoogleDocsLiveClient::make(const GoogleDocsSettings& settings, const std::optional<QString>& refreshToken,
                                                               QNetworkAccessManager* network, GoogleEndpoints endpoints)
{
    if (!settings.createGoogleDoc || !refreshToken || refreshToken->isEmpty() || !settings.client || settings.client->id.isEmpty()) {
        return std::nullopt;
    }
    return GoogleDocsLiveClient(*refreshToken, *settings.client, settings.folderId, network, std::move(endpoints));
}

QCoro::Task<Result<GoogleDocsLiveClient::Document>> GoogleDocsLiveClient::createDocument(QString title) const
{
    return createDocumentWith(m_shared, std::move(title));
}

QCoro::Task<Status<>> GoogleDocsLiveClient::renameDocument(QString docId, QString title) const
{
    return renameDocumentWith(m_shared, std::move(docId), std::move(title));
}

QCoro::Task<Result<QString>> GoogleDocsLiveClient::readPlainText(QString docId) const
{
    return readPlainTextWith(m_shared, std::move(docId));
}

QCoro::Task<Status<>> GoogleDocsLiveClient::render(LiveNoteState state, QString docId) const
{
    return renderWith(m_shared, std::move(state), std::move(docId));
}

} // namespace kelvra
