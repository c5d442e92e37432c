#pragma once

#include "base/result.h"
#include "network/http_exchange.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>

namespace kelvra {

// Every Google token and API request waits at most this long and is never retried by itself.
inline constexpr std::chrono::milliseconds googleRequestTimeout{60'000};

// One Google request and its whole answer, whatever its status (see Http::exchange: redirects are
// not followed, no answer in time is NetworkError timedOut, no or a broken connection is
// NetworkError transport, an answer over `limit` bytes is NetworkError answerTooLarge). A network
// manager that is already gone is a transport failure.
QCoro::Task<Result<HttpAnswer>> exchangeHttp(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray verb,
                                             QByteArray body, std::chrono::milliseconds timeout, qint64 limit = Http::answerLimit);

// The answer's body as JSON, or NetworkError malformedAnswer naming the request.
Result<QJsonDocument> parseJsonAnswer(const HttpAnswer& answer, const QUrl& requested);

} // namespace kelvra
