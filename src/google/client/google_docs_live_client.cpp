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
    QString clientId;
    std::optional<QString> folderId;
    QPointer<QNetworkAccessManager> network;
    GoogleEndpoints endpoints;
    std::chrono::milliseconds timeout;

    QCoro::Task<Result<QString>> accessToken() const
    {
        return GoogleOAuth(network, endpoints, timeout).accessToken(refreshToken, clientId);
    }

    QCoro::Task<Result<HttpAnswer>> send(QUrl url, QByteArray verb, QString accessToken, std::optional<QJsonObject> body) const
    {
        QNetworkRequest request(url);
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8());
        QByteArray bytes;
        if (body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        return exchangeHttp(network, request, verb, bytes, timeout);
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
    const Result<HttpAnswer> created = co_await shared->send(createUrl, post, *token, createBody);
    if (!created) {
        co_return created.error();
    }
    const Result<QJsonDocument> answer = parseJsonAnswer(*created, createUrl);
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
    auto id = GoogleIdentifier::checked(docId);
    if (!id) {
        co_return id.error();
    }
    const Result<QString> token = co_await shared->accessToken();
    if (!token) {
        co_return token.error();
    }
    const QUrl url = shared->driveUrl(QStringLiteral("/drive/v3/files/") + *id);
    const QJsonObject renameBody{{QStringLiteral("name"), title}};
    const Result<HttpAnswer> answer = co_await shared->send(url, patch, *token, renameBody);
    if (!answer) {
        co_return answer.error();
    }
    co_return checkStatus(*answer);
}

// The document resource, parsed; the status is not examined.
QCoro::Task<Result<QJsonDocument>> readDocument(const Shared& shared, QString id, QString token)
{
    const QUrl url = shared.docsUrl(QStringLiteral("/v1/documents/") + id);
    const Result<HttpAnswer> answer = co_await shared.send(url, get, token, std::nullopt);
    if (!answer) {
        co_return answer.error();
    }
    co_return parseJsonAnswer(*answer, url);
}

QCoro::Task<Result<QString>> readPlainTextWith(std::shared_ptr<const Shared> shared, QString docId)
{
    auto id = GoogleIdentifier::checked(docId);
    if (!id) {
        co_return id.error();
    }
    const Result<QString> token = co_await shared->accessToken();
    if (!token) {
        co_return token.error();
    }
    const Result<QJsonDocument> document = co_await readDocument(*shared, *id, *token);
    if (!document) {
        co_return document.error();
    }
    if (!document->isObject()) {
        co_return GoogleDocsError(GoogleDocsError::Kind::readFailed);
    }
    co_return GoogleDocsDocument::extractText(document->object());
}

QCoro::Task<Status<>> renderWith(std::shared_ptr<const Shared> shared, LiveNoteState state, QString docId)
{
    auto id = GoogleIdentifier::checked(docId);
    if (!id) {
        co_return id.error();
    }
    const Result<QString> token = co_await shared->accessToken();
    if (!token) {
        co_return token.error();
    }
    const Result<QJsonDocument> document = co_await readDocument(*shared, *id, *token);
    if (!document) {
        co_return document.error();
    }
    const Result<int> end = GoogleDocsDocument::bodyEndIndex(document->isObject() ? QJsonValue(document->object()) : QJsonValue(document->array()));
    if (!end) {
        co_return end.error();
    }
    const std::optional<QJsonArray> requests = GoogleDocsDocument::rewriteRequests(state, *end);
    if (!requests) {
        co_return Ok{};
    }
    const QUrl url = shared->docsUrl(QStringLiteral("/v1/documents/") + *id + QStringLiteral(":batchUpdate"));
    const QJsonObject batch{{QStringLiteral("requests"), *requests}};
    const Result<HttpAnswer> answer = co_await shared->send(url, post, *token, batch);
    if (!answer) {
        co_return answer.error();
    }
    co_return checkStatus(*answer);
}

} // namespace

GoogleDocsLiveClient::GoogleDocsLiveClient(QString refreshToken, QString clientId, std::optional<QString> folderId,
                                           QNetworkAccessManager* network, GoogleEndpoints endpoints, std::chrono::milliseconds timeout)
{
    if (folderId && folderId->trimmed().isEmpty()) {
        folderId.reset();
    }
    m_shared = std::make_shared<const Shared>(
        Shared{std::move(refreshToken), std::move(clientId), std::move(folderId), network, std::move(endpoints), timeout});
}

std::optional<GoogleDocsLiveClient> GoogleDocsLiveClient::make(const GoogleDocsSettings& settings, const std::optional<QString>& refreshToken,
                                                               QNetworkAccessManager* network, GoogleEndpoints endpoints)
{
    if (!settings.createGoogleDoc || !refreshToken || refreshToken->isEmpty() || !settings.clientId || settings.clientId->isEmpty()) {
        return std::nullopt;
    }
    return GoogleDocsLiveClient(*refreshToken, *settings.clientId, settings.folderId, network, std::move(endpoints));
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
