#include "network/http_exchange.h"

#include "network/network_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>

namespace kelvra::Http {
namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QString secondsText(std::chrono::milliseconds timeout)
{
    const auto seconds = std::chrono::duration<double>(timeout).count();
    return QStringLiteral("%1 s").arg(seconds, 0, 'g', 4);
}

// Aborts the reply when the time is up and remembers that it did.
class Deadline {
public:
    Deadline(QNetworkReply* reply, std::chrono::milliseconds timeout)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, reply, [this, reply] {
            m_expired = true;
            reply->abort();
        });
        m_timer.start(timeout);
    }
    bool expired() const { return m_expired; }

private:
    QTimer m_timer;
    bool m_expired = false;
};

// Lets a coroutine wait until something tells it to look again. A call while it is not waiting is
// remembered; the waiting coroutine is resumed from the event loop, never inside the caller.
class Wakeup {
public:
    void wake()
    {
        if (!m_waiting) {
            m_pending = true;
            return;
        }
        if (m_scheduled) return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_scheduled = false;
                if (auto waiting = std::exchange(m_waiting, {})) waiting.resume();
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        Wakeup& wakeup;
        bool await_ready() const noexcept { return std::exchange(wakeup.m_pending, false); }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { wakeup.m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{*this}; }

private:
    QObject m_context; // queued resumptions die with it
    std::coroutine_handle<> m_waiting;
    bool m_pending = false;
    bool m_scheduled = false;
};

std::optional<int> statusOf(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

Error failure(QNetworkReply* reply, const Deadline& deadline, std::chrono::milliseconds timeout)
{
    const QString url = displayUrl(reply->url());
    if (deadline.expired()) {
        return NetworkError(NetworkError::Kind::timedOut, url, secondsText(timeout));
    }
    return NetworkError(NetworkError::Kind::transport, url, reply->errorString());
}

// "8 MB", "256 KB", or the bytes.
QString sizeText(qint64 bytes)
{
    constexpr qint64 kibibyte = 1024;
    constexpr qint64 mebibyte = 1024 * kibibyte;
    if (bytes % mebibyte == 0) return QStringLiteral("%1 MB").arg(bytes / mebibyte);
    if (bytes % kibibyte == 0) return QStringLiteral("%1 KB").arg(bytes / kibibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

Error tooLarge(QNetworkReply* reply, qint64 limit)
{
    return NetworkError(NetworkError::Kind::answerTooLarge, displayUrl(reply->url()), sizeText(limit));
}

// Whether the answer says ahead that its body is longer than `limit`.
bool announcesMoreThan(QNetworkReply* reply, qint64 limit)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > limit;
}

// Wakes `changed` whenever the reply has something new: headers, data or its end.
void wakeOnChanges(QNetworkReply* reply, Wakeup& changed)
{
    const auto poke = [&changed] { changed.wake(); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, poke);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, poke);
    QObject::connect(reply, &QNetworkReply::finished, reply, poke);
}

// Qt's own buffer of a reply's body, which it fills ahead of our reads: kept small, so that a
// server faster than our reading waits instead of filling memory.
constexpr qint64 replyBufferSize = 1024 * 1024;

QNetworkReply* send(QNetworkAccessManager& network, const QByteArray& method, const QNetworkRequest& request, const QByteArray& body)
{
    if (method == "GET") return network.get(request);
    if (method == "POST") return network.post(request, body);
    return network.sendCustomRequest(request, method, body);
}

} // namespace

QString displayUrl(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment); }

QCoro::Task<Result<HttpAnswer>> exchange(QNetworkAccessManager& network, QByteArray method, QNetworkRequest request, QByteArray body,
                                         std::chrono::milliseconds timeout, qint64 limit)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const ReplyPtr reply(send(network, method, request, body));
    reply->setReadBufferSize(std::min(limit + 1, replyBufferSize));
    const Deadline deadline(reply.get(), timeout);
    Wakeup changed;
    wakeOnChanges(reply.get(), changed);

    // The body as it arrives; one byte more than the limit is enough to know it is too large.
    QByteArray answer;
    while (true) {
        if (announcesMoreThan(reply.get(), limit)) {
            co_return tooLarge(reply.get(), limit);
        }
        answer += reply->read(limit + 1 - answer.size());
        if (answer.size() > limit) {
            co_return tooLarge(reply.get(), limit);
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            break;
        }
        co_await changed.next();
    }
    const std::optional<int> status = statusOf(reply.get());
    if (!status || deadline.expired()) {
        co_return failure(reply.get(), deadline, timeout);
    }
    // A connection that broke after the status line is a failed exchange, not an answer.
    // Qt reports HTTP statuses as errors too, but those answers are whole; errors of the connection
    // itself (refused, closed early, TLS, proxy) and of the protocol leave no usable answer.
    const QNetworkReply::NetworkError error = reply->error();
    const bool connectionFailed = error >= QNetworkReply::ConnectionRefusedError && error < QNetworkReply::ContentAccessDenied;
    const bool protocolFailed = error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
    if (connectionFailed || protocolFailed) {
        co_return failure(reply.get(), deadline, timeout);
    }
    co_return HttpAnswer{*status, answer};
}

QCoro::Task<Result<int>> postStreamingLines(QNetworkAccessManager& network, QNetworkRequest request, QByteArray body,
                                            std::chrono::milliseconds timeout, LineHandler onLine, qint64 lineLimit)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const ReplyPtr reply(network.post(request, body));
    reply->setReadBufferSize(std::min(lineLimit + 1, replyBufferSize));
    const Deadline deadline(reply.get(), timeout);

    // Woken when the reply changes: new data, new headers or the end. The state is checked before
    // every wait, so a change while a line is being handled is never lost.
    Wakeup changed;
    wakeOnChanges(reply.get(), changed);

    while (!statusOf(reply.get()) && !reply->isFinished()) {
        co_await changed.next();
    }
    const std::optional<int> status = statusOf(reply.get());
    if (!status) {
        co_return failure(reply.get(), deadline, timeout);
    }
    if (*status != 200) {
        co_return *status;
    }

    // What has come, read a bounded piece at a time; every whole line in it is handed on.
    const auto lineTooLong = [&reply, lineLimit] {
        return NetworkError(NetworkError::Kind::lineTooLong, displayUrl(reply->url()), sizeText(lineLimit));
    };
    QByteArray pending;
    while (true) {
        const QByteArray piece = reply->read(lineLimit + 1);
        if (piece.isEmpty()) {
            if (reply->isFinished() && reply->bytesAvailable() == 0) {
                break;
            }
            co_await changed.next();
            continue;
        }
        pending += piece;
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            QByteArray line = pending.mid(start, end - start);
            start = end + 1;
            if (line.endsWith('\r')) line.chop(1);
            if (line.size() > lineLimit) {
                co_return lineTooLong();
            }
            const Status<> handled = co_await onLine(std::move(line));
            if (!handled) {
                co_return handled.error();
            }
        }
        pending.remove(0, start);
        if (pending.size() > lineLimit + 1) { // (a line may still end with "\r\n")
            co_return lineTooLong();
        }
    }
    if (reply->error() != QNetworkReply::NoError || deadline.expired()) {
        co_return failure(reply.get(), deadline, timeout);
    }
    if (!pending.trimmed().isEmpty()) {
        const Status<> handled = co_await onLine(std::move(pending));
        if (!handled) {
            co_return handled.error();
        }
    }
    co_return *status;
}

} // namespace kelvra::Http
