#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace kelvra {

// One HTTP answer: its status and, when read, its body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Requests with a wall-clock limit for the whole exchange, on the calling (main) thread. A
// connection failure or a missing answer is a NetworkError; any HTTP status is an answer. Nothing
// is retried.
namespace Http {

// `url` as it may be shown and logged: no user information, no query.
QString displayUrl(const QUrl& url);

// Sends the request (GET when `method` is "GET", else with `body`) and waits for the whole answer.
QCoro::Task<Result<HttpAnswer>> exchange(QNetworkAccessManager& network, QByteArray method, QNetworkRequest request, QByteArray body,
                                         std::chrono::milliseconds timeout);

// Sends a POST and, when the answer's status is 200, hands its body to `onLine` one line at a time
// as the lines arrive (without the line break), waiting for each call before reading on. An
// error from `onLine` ends the exchange with that error. Returns the status (the body of any
// other status is not read).
using LineHandler = std::function<QCoro::Task<Status<>>(QByteArray line)>;
QCoro::Task<Result<int>> postStreamingLines(QNetworkAccessManager& network, QNetworkRequest request, QByteArray body,
                                            std::chrono::milliseconds timeout, LineHandler onLine);

} // namespace Http
} // namespace kelvra
