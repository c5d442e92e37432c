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
//
// Answers are read as they arrive and only up to a size: a server that sends more (a runaway
// answer, a stream without line breaks) ends the exchange with NetworkError answerTooLarge or
// lineTooLong as soon as the size is passed, so memory never holds more than the limit. Files
// (model downloads) are not answers: their downloads stream to disk and have no such limit.
namespace Http {

// A written text: a recap, a chat answer, a document.
inline constexpr qint64 textAnswerLimit = 8LL * 1024 * 1024;
// Every other answer: availability checks, model lists, tokens, statuses, errors.
inline constexpr qint64 answerLimit = 2LL * 1024 * 1024;
// One line of a streamed answer (a download's progress line is a few hundred bytes).
inline constexpr qint64 streamedLineLimit = 256LL * 1024;

// `url` as it may be shown and logged: no user information, no query.
QString displayUrl(const QUrl& url);

// Sends the request (GET when `method` is "GET", else with `body`) and waits for the whole answer,
// of at most `limit` bytes.
QCoro::Task<Result<HttpAnswer>> exchange(QNetworkAccessManager& network, QByteArray method, QNetworkRequest request, QByteArray body,
                                         std::chrono::milliseconds timeout, qint64 limit = answerLimit);

// Sends a POST and, when the answer's status is 200, hands its body to `onLine` one line at a time
// as the lines arrive (without the line break), waiting for each call before reading on. An
// error from `onLine` ends the exchange with that error, and so does a line longer than
// `lineLimit` bytes. Returns the status (the body of any other status is not read).
using LineHandler = std::function<QCoro::Task<Status<>>(QByteArray line)>;
QCoro::Task<Result<int>> postStreamingLines(QNetworkAccessManager& network, QNetworkRequest request, QByteArray body,
                                            std::chrono::milliseconds timeout, LineHandler onLine,
                                            qint64 lineLimit = streamedLineLimit);

} // namespace Http
} // namespace kelvra
