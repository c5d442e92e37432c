#pragma once

#include "base/result.h"

#include <QAbstractHttpServer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvra {

// The address the browser returns to at the end of a sign-in (RFC 8252 loopback redirect): an
// HTTP listener on 127.0.0.1 with a port chosen by the system, reachable only from this machine.
//
// It takes exactly one callback: the first GET of the redirect path that the reader takes for its
// own is handed to it, the browser gets a short page saying whether that worked, and the listener
// stops listening at once. Anything else is answered and changes nothing, so that no other program
// on this machine can end the sign-in: a request whose Host is not this listener's address (a web
// page's DNS rebinding) gets 400, a callback the reader does not take for its own (another sign-in's
// state) 400, other paths (a browser's icon request) 404; any request that still arrives on an open
// connection after the callback gets 410. Main thread.
class LoopbackRedirectListener : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Reads the callback address into the sign-in's result (an authorization code or why not);
    // absent for a callback that is not this sign-in's.
    using Reader = std::function<std::optional<Result<QString>>(const QUrl& callback)>;

    explicit LoopbackRedirectListener(Reader reader, QObject* parent = nullptr);

    // Starts listening; false when no port could be opened.
    bool start();
    // "http://127.0.0.1:<port>/oauth2redirect".
    QString redirectUri() const;

    // The reader's result for the one callback; absent when none came within `timeout` or the
    // wait was cancelled. Either way the listener no longer listens afterwards.
    QCoro::Task<std::optional<Result<QString>>> result(std::chrono::milliseconds timeout);
    void cancel();

    static constexpr auto redirectPath = "/oauth2redirect";

Q_SIGNALS:
    void finished();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void stopListening();

    Reader m_reader;
    quint16 m_port = 0;
    bool m_done = false;
    std::optional<Result<QString>> m_result;
};

} // namespace kelvra
