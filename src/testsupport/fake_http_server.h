#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 (a random free port) for tests of network clients: the
// real protocol over a real socket, answers chosen per test.
//
//   FakeHttpServer server;
//   server.route("GET", "/api/tags", FakeHttpServer::Reply::json(R"({"models":[]})"));
//   server.route("POST", "/api/pull", [](const FakeHttpServer::Request& request) {
//       return FakeHttpServer::Reply::stream({{"{\"status\":\"pulling\"}\n", 0ms}, {"{\"status\":\"success\"}\n", 50ms}});
//   });
//   client.setBaseUrl(server.baseUrl());           // "http://127.0.0.1:<port>"
//   ... server.requests() lists what arrived, with headers and body.
//
// A reply can come late (`delay`), come in pieces with a pause before each (chunked transfer
// encoding, as streaming servers send it), stop in the middle (`Ending::drop`: the connection is
// closed before the body is complete) or never come (`Ending::hang`). A request for a path without
// a route gets 404 unless a fallback handler takes it. Every answer closes its connection. Main
// thread only; the server stops when the object is destroyed.
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace kelvra::testing {

class FakeHttpServer {
public:
    struct Request {
        QByteArray method; // "GET", "POST", ...
        QString path;        // decoded; routes match on it
        QString encodedPath; // as sent, e.g. "/models/a%20b%2Fc"
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds pauseBefore{0};
    };

    struct Reply {
        enum class Ending { complete, drop, hang };

        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QList<Piece> body;
        bool chunked = false;                   // pieces as chunks; otherwise one body with its length
        std::chrono::milliseconds delay{0};     // before the status line
        Ending ending = Ending::complete;

        static Reply json(const QByteArray& body, int status = 200)
        {
            Reply reply;
            reply.status = status;
            reply.headers = {{"Content-Type", "application/json"}};
            reply.body = {{body}};
            return reply;
        }
        static Reply json(const QJsonObject& body, int status = 200) { return json(QJsonDocument(body).toJson(QJsonDocument::Compact), status); }
        static Reply text(const QByteArray& body, int status = 200)
        {
            Reply reply = json(body, status);
            reply.headers = {{"Content-Type", "text/plain"}};
            return reply;
        }
        static Reply empty(int status) { return text({}, status); }
        // Newline-delimited JSON or any other stream, sent in pieces.
        static Reply stream(QList<Piece> pieces, int status = 200)
        {
            Reply reply;
            reply.status = status;
            reply.headers = {{"Content-Type", "application/x-ndjson"}};
            reply.body = std::move(pieces);
            reply.chunked = true;
            return reply;
        }
        static Reply never()
        {
            Reply reply;
            reply.ending = Ending::hang;
            return reply;
        }
        Reply after(std::chrono::milliseconds wait) &&
        {
            delay = wait;
            return std::move(*this);
        }
        Reply droppingConnection() &&
        {
            ending = Ending::drop;
            return std::move(*this);
        }
    };

    using Handler = std::function<Reply(const Request&)>;

    FakeHttpServer() : m_server(std::make_unique<Server>(this)) { m_port = m_server->listen(QHostAddress::LocalHost, 0); }

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QString url(const QString& path) const { return baseUrl().toString() + path; }

    void route(const QByteArray& method, const QString& path, Handler handler) { m_routes[routeKey(method, path)] = std::move(handler); }
    void route(const QByteArray& method, const QString& path, Reply reply)
    {
        route(method, path, [reply](const Request&) { return reply; });
    }
    // Answers every request that no route matches (instead of 404), e.g. paths that carry ids.
    void fallback(Handler handler) { m_fallback = std::move(handler); }

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const QString& path) const
    {
        QList<Request> matching;
        for (const Request& request : m_requests) {
            if (request.path == path) matching.append(request);
        }
        return matching;
    }

private:
    static QString routeKey(const QByteArray& method, const QString& path) { return QString::fromLatin1(method) + QLatin1Char(' ') + path; }

    static QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        case QHttpServerRequest::Method::Options: return "OPTIONS";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        default: return "OTHER";
        }
    }

    class Server final : public QAbstractHttpServer {
    public:
        explicit Server(FakeHttpServer* owner) : m_owner(owner) {}

    protected:
        bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
        {
            m_owner->receive(request, socket);
            return true;
        }
        void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

    private:
        FakeHttpServer* m_owner;
    };

    void receive(const QHttpServerRequest& incoming, QTcpSocket* socket)
    {
        Request request;
        request.method = methodName(incoming.method());
        request.path = incoming.url().path();
        request.encodedPath = incoming.url().path(QUrl::FullyEncoded);
        request.query = incoming.query();
        for (const auto& [name, value] : incoming.headers()) request.headers.insert(name.toLower(), value);
        request.body = incoming.body();
        m_requests.append(request);

        const auto handler = m_routes.constFind(routeKey(request.method, request.path));
        const Reply reply = handler != m_routes.constEnd() ? (*handler)(request) : m_fallback ? m_fallback(request) : Reply::empty(404);
        if (reply.ending == Reply::Ending::hang) {
            return;
        }
        QPointer<QTcpSocket> target(socket);
        QTimer::singleShot(reply.delay, socket, [target, reply] {
            if (target) send(target, reply, 0);
        });
    }

    // Writes the head, then each piece after its pause, then ends the connection.
    static void send(const QPointer<QTcpSocket>& socket, const Reply& reply, qsizetype piece)
    {
        if (!socket) return;
        if (piece == 0) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\nConnection: close\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            if (reply.chunked) {
                head += "Transfer-Encoding: chunked\r\n";
            } else {
                qsizetype length = 0;
                for (const Piece& part : reply.body) length += part.bytes.size();
                if (reply.ending == Reply::Ending::drop) length += 1024; // announced, never sent
                head += "Content-Length: " + QByteArray::number(length) + "\r\n";
            }
            socket->write(head + "\r\n");
        }
        for (; piece < reply.body.size(); ++piece) {
            const Piece& part = reply.body.at(piece);
            if (part.pauseBefore.count() > 0 && piece > 0) {
                socket->flush();
                QTimer::singleShot(part.pauseBefore, socket, [socket, reply, piece] {
                    if (!socket) return;
                    writePiece(socket, reply, piece);
                    send(socket, reply, piece + 1);
                });
                return;
            }
            writePiece(socket, reply, piece);
        }
        if (reply.ending == Reply::Ending::complete && reply.chunked) socket->write("0\r\n\r\n");
        if (reply.ending == Reply::Ending::drop) {
            socket->flush();
            socket->abort();
            return;
        }
        socket->disconnectFromHost();
    }

    static void writePiece(QTcpSocket* socket, const Reply& reply, qsizetype piece)
    {
        const QByteArray& bytes = reply.body.at(piece).bytes;
        if (reply.chunked) {
            if (bytes.isEmpty()) return; // an empty chunk would end the stream
            socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        } else {
            socket->write(bytes);
        }
    }

    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    QHash<QString, Handler> m_routes;
    Handler m_fallback;
    QList<Request> m_requests;
};

} // namespace kelvra::testing
