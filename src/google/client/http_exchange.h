#pragma once

#include "app/base/result.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QNetworkAccessManager>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>



namespace kelvra {

// Every Google token and API request waits at most this long and is never retried by itself.
inline constexpr std::chrono::milliseconds googleRequestTimeout{60'000};

struct HttpAnswer {
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// One HTTP request and its whole answer, whatever its status. Redirects are not followed (an
// answer carrying credentials' results must come from the address asked). A request without an
// answer within `timeout` is aborted: NetworkError::timedOut; no connection or a broken one:
// NetworkError::transportFailed.
QCoro::Task<Result<HttpAnswer>> exchangeHttp(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray verb,
                                             QByteArray body, std::chrono::milliseconds timeout);

// The answer's body as JSON, or NetworkError::unreadableAnswer naming the request's host.
Result<QJsonDocument> parseJsonAnswer(const HttpAnswer& answer, const QUrl& requested);

} // namespace kelvra
