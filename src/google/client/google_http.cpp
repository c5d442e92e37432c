/*
 * Wraps Http::exchange for the Google requests: a network manager that is gone becomes an error
 * value, and one time limit covers the whole exchange. parseJsonAnswer() turns the body of such an
 * answer into JSON without judging its status.
 */
#include "google/client/google_http.h"

#include "network/network_error.h"

namespace kelvra {

QCoro::Task<Result<HttpAnswer>> exchangeHttp(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray verb,
                                             QByteArray body, std::chrono::milliseconds timeout, qint64 limit)
{
    // The QPointer turns null once the manager is destroyed, so this test must precede the
    // dereference below.
    if (!network) {
        co_return NetworkError(NetworkError::Kind::transport, Http::displayUrl(request.url()), QStringLiteral("the program is shutting down"));
    }
    // The whole exchange is bounded by `timeout`; Qt's own transfer time-out would restart on every byte.
    request.setTransferTimeout(0);
    Result<HttpAnswer> answer = co_await Http::exchange(*network, std::move(verb), std::move(request), std::move(body), timeout, limit);
    co_return answer;
}

Result<QJsonDocument> parseJsonAnswer(const HttpAnswer& answer, const QUrl& requested)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    // An empty body is a parse error too. A JSON array passes, so callers that need an object
    // check for one themselves.
    if (error.error != QJsonParseError::NoError) {
        return NetworkError(NetworkError::Kind::malformedAnswer, Http::displayUrl(requested),
                            QStringLiteral("not JSON (%1, HTTP status %2)").arg(error.errorString()).arg(answer.status));
    }
    return document;
}

} // namespace kelvra
