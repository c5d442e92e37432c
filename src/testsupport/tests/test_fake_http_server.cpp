// The fake server that network tests rely on: routes, late and streamed answers, dropped and
// unanswered requests, as a real HTTP client sees them.
#include "fake_http_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using kelvra::testing::FakeHttpServer;

// The cases share one network manager, but each starts its own server, so routes and recorded
// requests don't carry over from one case to the next.
class FakeHttpServerTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;

    // The caller takes ownership of the reply; the tests hold it in a unique_ptr declared after
    // the server, so it is destroyed first.
    QNetworkReply* get(const FakeHttpServer& server, const QString& path)
    {
        return m_network.get(QNetworkRequest(QUrl(server.url(path))));
    }
    static bool finished(QNetworkReply* reply, int timeoutMs = 10'000)
    {
        // A reply that is already done will not emit the signal again, so waiting for it would run
        // into the timeout. Otherwise the spy runs the event loop until the signal or the timeout,
        // and false means the reply is still open.
        if (reply->isFinished()) return true;
        QSignalSpy spy(reply, &QNetworkReply::finished);
        return spy.wait(timeoutMs);
    }

private Q_SLOTS:
    void answersRoutesAndRecordsRequests()
    {
        FakeHttpServer server;
        QVERIFY(server.isListening());
        server.route("POST", QStringLiteral("/echo"), [](const FakeHttpServer::Request& request) {
            return FakeHttpServer::Reply::json(request.json(), 201);
        });
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/echo?x=1"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer abc");
        std::unique_ptr<QNetworkReply> posted(m_network.post(request, R"({"a":1})"));
        QVERIFY(finished(posted.get()));
        QCOMPARE(posted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(posted->readAll(), QByteArray(R"({"a":1})"));

        // No route matches this path, yet the request is still recorded. `path` is
        // percent-decoded, so %2F becomes a slash like any other, and only `encodedPath` still
        // tells the two apart.
        std::unique_ptr<QNetworkReply> missing(get(server, QStringLiteral("/nothing/a%20b%2Fc")));
        QVERIFY(finished(missing.get()));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QCOMPARE(server.requests().last().path, QStringLiteral("/nothing/a b/c"));
        QCOMPARE(server.requests().last().encodedPath, QStringLiteral("/nothing/a%20b%2Fc"));

        QCOMPARE(server.requests().size(), 2);
        const FakeHttpServer::Request& first = server.requests().first();
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.path, QStringLiteral("/echo"));
        QCOMPARE(first.query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
        // Sent as "Authorization" and looked up in lower case: the lookup must not depend on case.
        QCOMPARE(first.header("authorization"), QByteArray("Bearer abc"));
        QCOMPARE(server.requests(QStringLiteral("/nothing/a b/c")).size(), 1);
    }

    void streamsPiecesInOrderWithPauses()
    {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/stream"),
                     FakeHttpServer::Reply::stream({{"one\n"}, {"two\n", 300ms}, {"three\n", 300ms}}).after(100ms));
        std::unique_ptr<QNetworkReply> reply(get(server, QStringLiteral("/stream")));
        QElapsedTimer clock;
        clock.start();
        QByteArray received;
        QList<qint64> arrivals;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
            received += reply->readAll();
            arrivals << clock.elapsed();
        });
        QVERIFY(finished(reply.get()));
        // Picks up bytes that no readyRead handler has taken yet; they count as content, not as an
        // arrival.
        received += reply->readAll();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received, QByteArray("one\ntwo\nthree\n"));
        QVERIFY(arrivals.size() >= 3);
        // The two 300 ms pauses put about 600 ms between first and last arrival; 500 leaves room
        // for timer jitter. The initial 100 ms falls before the first arrival and so doesn't
        // count.
        QVERIFY(arrivals.last() - arrivals.first() >= 500);
    }

    void dropsAndHangsWhenTold()
    {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/drop"), FakeHttpServer::Reply::text("partial").droppingConnection());
        server.route("GET", QStringLiteral("/hang"), FakeHttpServer::Reply::never());
        std::unique_ptr<QNetworkReply> dropped(get(server, QStringLiteral("/drop")));
        QVERIFY(finished(dropped.get()));
        // A dropped connection still finishes the reply, so the error is what sets it apart from a
        // complete answer.
        QVERIFY(dropped->error() != QNetworkReply::NoError);

        std::unique_ptr<QNetworkReply> hanging(get(server, QStringLiteral("/hang")));
        // Here the timeout is the expected result, so this case takes at least a second.
        QVERIFY(!finished(hanging.get(), 1'000));
        hanging->abort();
    }
};

// Runs on a QCoreApplication: networking needs an event loop but no display.
QTEST_GUILESS_MAIN(FakeHttpServerTest)
#include "test_fake_http_server.moc"
