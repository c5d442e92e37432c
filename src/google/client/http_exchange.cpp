#include "google/client/http_exchange.h"

#include "google/client/network_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace kelvra {

QCoro::Task<Result<HttpAnswer>> exchangeHttp(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray verb,
                                             QByteArray body, std::chrono::milliseconds timeout)
{
    const QString host = request.url().host();
    if (!network) {
        co_return NetworkError::transportFailed(host, QStringLiteral("the program is shutting down"));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The whole exchange is bounded below; Qt's own transfer time-out would restart on every byte.
    request.setTransferTimeout(0);
    QPointer<QNetworkReply> reply = network->sendCustomRequest(request, verb, body);

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeout);
    co_await qCoro(reply.data()).waitForFinished();
    timer.stop();
    if (!reply) {
        co_return NetworkError::transportFailed(host, QStringLiteral("the request was dropped"));
    }
    reply->deleteLater();

    if (timedOut) {
        co_return NetworkError::timedOut(host, timeout);
    }
    // Errors of the connection itself (refused, closed before the whole answer arrived, TLS, proxy)
    // leave no usable answer even when a status line came; HTTP statuses are Qt errors too, but
    // those answers are whole.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    const bool connectionFailed = (error > 0 && error < 200) || reply->error() == QNetworkReply::ProtocolUnknownError ||
                                  reply->error() == QNetworkReply::ProtocolFailure;
    if (!status.isValid() || connectionFailed) {
        co_return NetworkError::transportFailed(host, reply->errorString());
    }
    co_return HttpAnswer{status.toInt(), reply->readAll()};
}

Result<QJsonDocument> parseJsonAnswer(const HttpAnswer& answer, const QUrl& requested)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    if (error.error != QJsonParseError::NoError) {
        return NetworkError::unreadableAnswer(requested.host(), QStringLiteral("not JSON (%1, HTTP status %2)").arg(error.errorString()).arg(answer.status));
    }
    return document;
}

} // namespace kelvra
