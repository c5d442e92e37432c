/*
 * Serves one address on the loopback interface and waits for the redirect that ends a sign-in.
 * start() must come before redirectUri(), which contains the port. handleRequest() screens each
 * request and passes the fitting ones to m_reader, whose first answer is stored in m_result.
 * m_done marks the end, be it an answer, cancel() or a timeout, and finished() wakes a waiting
 * result().
 */
#include "google/signin/loopback_redirect_listener.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace kelvra {
namespace {

// Both texts are escaped, since an error description may contain characters that mean something in
// HTML. The two-argument arg() fills both places at once, so a "%2" inside the heading stays text.
QByteArray page(const QString& heading, const QString& text)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>lumra.</title></head>"
                          "<body style=\"font-family: sans-serif; margin: 3em\"><h1>%1</h1><p>%2</p></body></html>")
        .arg(heading.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(Reader reader, QObject* parent) : QAbstractHttpServer(parent), m_reader(std::move(reader)) {}

bool LoopbackRedirectListener::start()
{
    // Port 0 lets the system choose a free port; listen() returns the chosen one, or 0 on failure.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QString LoopbackRedirectListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + QLatin1String(redirectPath);
}

bool LoopbackRedirectListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray html = QByteArrayLiteral("text/html; charset=utf-8");
    // A connection accepted before the end can still deliver a request here.
    if (m_done) {
        responder.write(page(QStringLiteral("This sign-in has ended"), QStringLiteral("You can close this tab.")), html,
                        QHttpServerResponder::StatusCode::Gone);
        return true;
    }
    // The Host header must match the address in redirectUri() exactly: "localhost" with the right
    // port gets a 400.
    if (request.value(QByteArrayLiteral("Host")) != QStringLiteral("127.0.0.1:%1").arg(m_port).toLatin1()) {
        responder.write(QHttpServerResponder::StatusCode::BadRequest);
        return true;
    }
    if (request.url().path() != QLatin1String(redirectPath)) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(QHttpServerResponder::StatusCode::MethodNotAllowed);
        return true;
    }
    // No value means the callback belongs to another sign-in. m_done stays false, so the wait goes
    // on.
    std::optional<Result<QString>> read = m_reader(request.url());
    if (!read) {
        responder.write(page(QStringLiteral("Not this sign-in"), QStringLiteral("lumra. is waiting for another answer from Google.")), html,
                        QHttpServerResponder::StatusCode::BadRequest);
        return true;
    }

    m_done = true;
    stopListening();
    // Must be stored before finished() is emitted, because the resumed result() returns it.
    m_result = std::move(read);
    if (m_result->hasValue()) {
        responder.write(page(QStringLiteral("Google answered"), QStringLiteral("You can close this tab and return to lumra.")), html);
    } else {
        responder.write(page(QStringLiteral("Google sign-in did not complete"),
                             m_result->error().description() + QStringLiteral(" You can close this tab and try again in lumra.")),
                        html, QHttpServerResponder::StatusCode::BadRequest);
    }
    // The page is small and the browser is on this machine: it leaves now, before the sign-in
    // ends and takes this listener and its connections with it.
    socket->flush();
    Q_EMIT finished();
    return true;
}

void LoopbackRedirectListener::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// Closing a server stops new connections but keeps accepted ones, so the answer page can still be
// written afterwards.
void LoopbackRedirectListener::stopListening()
{
    for (QTcpServer* server : servers()) {
        server->close();
    }
}

void LoopbackRedirectListener::cancel()
{
    if (m_done) {
        return;
    }
    m_done = true;
    stopListening();
    // m_result is still empty here, which result() passes on as "no answer".
    Q_EMIT finished();
}

QCoro::Task<std::optional<Result<QString>>> LoopbackRedirectListener::result(std::chrono::milliseconds timeout)
{
    // If the end came before anyone waited, the signal has already passed, and waiting for it
    // would last until the timeout.
    if (!m_done) {
        co_await qCoro(this, &LoopbackRedirectListener::finished, timeout);
    }
    // Needed for the timeout, which arrives without handleRequest() or cancel() having set it.
    m_done = true;
    stopListening();
    co_return m_result;
}

} // namespace kelvra
