// The size limits of HTTP answers against a fake server on 127.0.0.1: an answer, and each line of a
// streamed one, is read up to its limit and no further, whether or not the server says its length.
#include "fake_http_server.h"
#include "network/http_exchange.h"
#include "network/network_error.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
// Lets a reply travel inside a QVariant, which is how QTest keeps the columns of a data table. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kelvra::testing::FakeHttpServer::Reply)

namespace {

// Serves as the answer limit in one test and the line limit in the other; the expected messages
// spell it out as "1000 bytes", so they change with it.
constexpr qint64 limit = 1000;

// `sizes` bytes in pieces without a length; with `endless`, the end comes only a minute later.
FakeHttpServer::Reply inPieces(const QList<qsizetype>& sizes, bool endless)
{
    QList<FakeHttpServer::Piece> pieces;
    for (const qsizetype size : sizes) pieces.append({QByteArray(size, 'x')});
    // The last piece is held back for 60 s, longer than the 30 s the exchanges may take. A reader
    // that waited for the end, or for this only line break, would run into its time-out.
    if (endless) pieces.append({"\n", 60s});
    return FakeHttpServer::Reply::stream(pieces);
}

} // namespace

class HttpExchangeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAnAnswerUpToItsLimit_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<qsizetype>("read"); // -1: refused as too large
        QTest::newRow("as long as the limit, its length said") << FakeHttpServer::Reply::text(QByteArray(limit, 'x')) << qsizetype(limit);
        QTest::newRow("one byte more, its length said") << FakeHttpServer::Reply::text(QByteArray(limit + 1, 'x')) << qsizetype(-1);
        QTest::newRow("as long as the limit, in pieces") << inPieces({600, 400}, false) << qsizetype(limit);
        // 600 + 401 = 1001 bytes pass the limit with the second piece, while the connection stays
        // open and no length was given: only counting what has arrived can refuse this answer in
        // time.
        QTest::newRow("one byte more, in pieces, never ended") << inPieces({600, 401}, true) << qsizetype(-1);
        // The limit holds for error bodies too: the caller gets `answerTooLarge`, not an answer
        // with status 500.
        QTest::newRow("an error status too") << FakeHttpServer::Reply::text(QByteArray(limit + 1, 'x'), 500) << qsizetype(-1);
    }
    void readsAnAnswerUpToItsLimit()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(qsizetype, read);
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/answer"), reply);
        QNetworkAccessManager network;
        QElapsedTimer clock;
        clock.start();
        const Result<HttpAnswer> answer =
            QCoro::waitFor(Http::exchange(network, "GET", QNetworkRequest(QUrl(server.url(QStringLiteral("/answer")))), {}, 30s, limit));
        // 20 s lies below the 30 s time-out and the 60 s delay, so passing shows that the size
        // itself ended the exchange.
        QVERIFY2(clock.elapsed() < 20'000, qPrintable(QString::number(clock.elapsed())));
        if (read < 0) {
            QVERIFY(!answer);
            QVERIFY(answer.error().is<NetworkError>(NetworkError::Kind::answerTooLarge));
            QCOMPARE(answer.error().description(),
                     QStringLiteral("The answer from %1 is larger than 1000 bytes; it was not read.").arg(server.url(QStringLiteral("/answer"))));
        } else {
            QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
            QCOMPARE(answer->body.size(), read);
        }
    }

    void readsStreamedLinesUpToTheirLimit_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<int>("lines"); // handed on before the end
        QTest::addColumn<bool>("tooLong");
        const QByteArray full(limit, 'a');
        // Three lines of exactly 1000 bytes: the first ends in "\r\n", whose carriage return must
        // neither count nor be handed on; the second's break comes 20 ms later in the next piece;
        // the third has no break and is handed on when the answer ends.
        QTest::newRow("lines as long as the limit") << FakeHttpServer::Reply::stream({{full + "\r\n" + full}, {"\n" + full, 20ms}}) << 3 << false;
        // The middle line has 1001 bytes and arrives complete with its break, so the limit must
        // also be checked on finished lines. The line before it is still handed on, the one after
        // it is not.
        QTest::newRow("a longer line, whole") << FakeHttpServer::Reply::stream({{full + "\n" + full + "b\n" + full + "\n"}}) << 1 << true;
        // 3 × 400 = 1200 bytes without a break: refused while the line is still incomplete.
        QTest::newRow("a line that never ends") << inPieces({400, 400, 400}, true) << 0 << true;
    }
    void readsStreamedLinesUpToTheirLimit()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(int, lines);
        QFETCH(bool, tooLong);
        FakeHttpServer server;
        server.route("POST", QStringLiteral("/stream"), reply);
        QNetworkAccessManager network;
        int handed = 0;
        const Http::LineHandler onLine = [&handed](QByteArray line) -> QCoro::Task<Status<>> {
            // A line that was cut, joined or left with its carriage return becomes an error here,
            // which ends the exchange and shows its first 20 bytes in the failure text.
            if (line != QByteArray(limit, 'a')) co_return NetworkError(NetworkError::Kind::malformedAnswer, QString(), QString::fromLatin1(line.left(20)));
            ++handed;
            co_return Ok{};
        };
        QElapsedTimer clock;
        clock.start();
        const Result<int> streamed =
            QCoro::waitFor(Http::postStreamingLines(network, QNetworkRequest(QUrl(server.url(QStringLiteral("/stream")))), {}, 30s, onLine, limit));
        QVERIFY2(clock.elapsed() < 20'000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(streamed || tooLong, qPrintable(streamed ? QString() : streamed.error().description()));
        QCOMPARE(handed, lines);
        if (tooLong) {
            QVERIFY(!streamed);
            QCOMPARE(streamed.error().description(),
                     QStringLiteral("A line of the answer from %1 is longer than 1000 bytes; it was not read.").arg(server.url(QStringLiteral("/stream"))));
        } else {
            QVERIFY2(streamed, qPrintable(streamed ? QString() : streamed.error().description()));
            QCOMPARE(streamed.value(), 200);
        }
    }
};

QTEST_GUILESS_MAIN(HttpExchangeTest)
#include "test_http_exchange.moc"
