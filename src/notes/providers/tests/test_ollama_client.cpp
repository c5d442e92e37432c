// The Ollama client against a fake Ollama server on 127.0.0.1: recap, unload, model list, and the
// streamed model download with its progress.
#include "fake_http_server.h"
#include "network/network_error.h"
#include "notes/kelvra_error.h"
#include "notes/providers/ollama_client.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
// Makes the types known to Qt's meta-type system, through which QTest stores the cells of a data
// table. The list of pieces is the type of the "pieces" column below.
Q_DECLARE_METATYPE(kelvra::testing::FakeHttpServer::Reply)
Q_DECLARE_METATYPE(QList<kelvra::testing::FakeHttpServer::Piece>)

namespace {

// One call of the progress function. The comparison is exact, which suits the fractions used here:
// 0, 0.25 and 1 have exact binary values.
struct ProgressCall {
    std::optional<double> fraction;
    QString status;
    friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

} // namespace

// Each test builds its own server and client, so routes and recorded requests do not carry over.
// QCoro::waitFor runs an event loop until the task has ended, which lets timers and sockets work
// while the test function stays a plain one.
class OllamaClientTest : public QObject {
    Q_OBJECT

    static OllamaClient client(const FakeHttpServer& server, OllamaClient::Timeouts timeouts = {})
    {
        // The address is given with a slash at its end, so the client has to cope with one when it
        // adds paths such as "/api/tags".
        return OllamaClient(server.baseUrl().toString() + QLatin1Char('/'), QStringLiteral("qwen3.5:4b"), timeouts);
    }

    // Progress calls that each take a while, recorded in the order they ran.
    static OllamaClient::PullProgress recorder(QList<ProgressCall>& calls, bool& overlapped)
    {
        // Shared, because the flag must outlive this function and stay one and the same when the
        // std::function is copied.
        auto running = std::make_shared<bool>(false);
        // `calls` and `overlapped` are held by reference and must outlive the download. The
        // coroutine reads its captures from the closure, so the closure must also stay alive until
        // each call has finished.
        return [&calls, &overlapped, running](std::optional<double> fraction, QString status) -> QCoro::Task<> {
            // A call that starts while another is still in its pause finds the flag set.
            // `overlapped` then stays true, whatever later calls do.
            overlapped = overlapped || *running;
            *running = true;
            QTimer pause;
            // The pause hands control back to the event loop. Lines that arrive in one piece would
            // overlap here if the download did not wait for each call.
            pause.start(20ms);
            co_await pause;
            // Recorded after the pause, so the list shows the order in which calls finished and a
            // call cut short would be missing from it.
            calls.append({fraction, status});
            *running = false;
        };
    }

private Q_SLOTS:
    void writesARecapAndUnloadsTheModel()
    {
        FakeHttpServer server;
        // The list holds a model other than the client's own, which the availability check below
        // must not mind.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"other:1b"}]})"));
        // Recap and unload go to the same path; the missing prompt is what marks a request as an
        // unload.
        server.route("POST", QStringLiteral("/api/generate"), [](const FakeHttpServer::Request& request) {
            if (!request.json().contains(QStringLiteral("prompt"))) return FakeHttpServer::Reply::json(R"({"done":true})");
            // The response has white space at both ends, to show that generate() hands the text on
            // untrimmed. The additional "total_duration" field must do no harm.
            return FakeHttpServer::Reply::json(QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen3.5:4b")},
                                                           {QStringLiteral("response"), QStringLiteral("  {\"sections\":[]}\n")},
                                                           {QStringLiteral("done"), true},
                                                           {QStringLiteral("total_duration"), 1}});
        });
        OllamaClient ollama = client(server);
        // Available as soon as the server answers, whether or not the model is installed.
        QVERIFY(QCoro::waitFor(ollama.isAvailable()));
        QCOMPARE(QCoro::waitFor(ollama.availabilityIssue()), std::nullopt);

        const Result<QString> answer = QCoro::waitFor(ollama.generate(QStringLiteral("Recap \u00e9")));
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
        QCOMPARE(answer.value(), QStringLiteral("  {\"sections\":[]}\n"));
        QCoro::waitFor(ollama.shutdown());

        const auto posts = server.requests(QStringLiteral("/api/generate"));
        // One post for the recap and one for the unload, in that order; the availability checks
        // add none to this path.
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(0).header("content-type"), QByteArray("application/json"));
        // Whole objects are compared, so an extra field fails the test too. With "stream" false
        // the answer is one object instead of a line per fragment.
        QCOMPARE(posts.at(0).json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen3.5:4b")},
                                                  {QStringLiteral("prompt"), QStringLiteral("Recap \u00e9")},
                                                  {QStringLiteral("stream"), false},
                                                  {QStringLiteral("keep_alive"), 0}}));
        QCOMPARE(posts.at(1).json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen3.5:4b")}, {QStringLiteral("keep_alive"), 0}}));
    }

    void listsInstalledModelsSorted()
    {
        FakeHttpServer server;
        OllamaClient ollama = client(server);
        // The names arrive out of order, so the result shows the sorting and not the server's
        // order.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"qwen3.5:4b","size":1},{"name":"llama3:8b"}]})"));
        QCOMPARE(QCoro::waitFor(ollama.installedModels()).valueOr({}), (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen3.5:4b")}));
        // Setting the route again replaces its answer. A server without models is a success with
        // an empty list, not an error.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})"));
        const Result<QStringList> none = QCoro::waitFor(ollama.installedModels());
        QVERIFY(none && none->isEmpty());
        // An entry without a name fails the whole list; it is not skipped.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"size":1}]})"));
        QVERIFY(!QCoro::waitFor(ollama.installedModels()));
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::empty(500));
        const Result<QStringList> failed = QCoro::waitFor(ollama.installedModels());
        QVERIFY(!failed && failed.error().is<KelvraError>(KelvraError::Kind::ollamaUnavailable));
    }

    void reportsAnUnreachableOrFailingServer()
    {
        // Listening without a port lets the system pick a free one. Once the socket is closed
        // nothing answers there, so a connection is refused at once. The port has to be read
        // before close(), which forgets it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        OllamaClient unreachable(host, QStringLiteral("m"));
        QVERIFY(!QCoro::waitFor(unreachable.isAvailable()));
        QCOMPARE(QCoro::waitFor(unreachable.availabilityIssue()), QStringLiteral("Ollama is not reachable at ") + host);
        const Result<QString> refused = QCoro::waitFor(unreachable.generate(QStringLiteral("p")));
        QVERIFY(!refused && refused.error().is<NetworkError>(NetworkError::Kind::transport));
        // Only the beginning is compared, because the rest is the system's own wording of the
        // refusal.
        QVERIFY2(refused.error().description().startsWith(QStringLiteral("Could not reach ") + host + QStringLiteral("/api/generate: ")),
                 qPrintable(refused.error().description()));
        // An empty progress function is enough here: the connection fails before any line could be
        // reported.
        const Status<> pullRefused = QCoro::waitFor(unreachable.pullModel(QStringLiteral("m"), {}));
        QVERIFY(!pullRefused && pullRefused.error().is<NetworkError>(NetworkError::Kind::transport));
        QCoro::waitFor(unreachable.shutdown()); // errors are swallowed

        // A password in the configured address is never shown or logged.
        const QString withPassword = QString(host).replace(QStringLiteral("http://"), QStringLiteral("http://ana:s3cret@"));
        OllamaClient guarded(withPassword, QStringLiteral("m"));
        // The expected text uses the plain host, so both the user name and the password must be
        // gone.
        QCOMPARE(QCoro::waitFor(guarded.availabilityIssue()), QStringLiteral("Ollama is not reachable at ") + host);
        const Result<QString> guardedRefused = QCoro::waitFor(guarded.generate(QStringLiteral("p")));
        QVERIFY(!guardedRefused);
        // The transport error builds its message from the request's address, a second way by which
        // the password could show.
        QVERIFY2(!guardedRefused.error().description().contains(QStringLiteral("s3cret")), qPrintable(guardedRefused.error().description()));

        // No request address can be made from this text, so the error is the client's own
        // ollamaUnavailable, not a transport error as for the refused connection.
        OllamaClient notAnAddress(QStringLiteral("not a host"), QStringLiteral("m"));
        QVERIFY(!QCoro::waitFor(notAnAddress.isAvailable()));
        QVERIFY(QCoro::waitFor(notAnAddress.generate(QStringLiteral("p"))).error().is<KelvraError>(KelvraError::Kind::ollamaUnavailable));

        FakeHttpServer server;
        // Short limits keep the test quick. The members not named keep their defaults.
        OllamaClient ollama = client(server, {.availability = 300ms, .generation = 500ms});
        // In order: an error status, whose text from the server is replaced by a general message;
        // a body that is not JSON; an object without "done", which counts as malformed although it
        // has a response; and a good answer that comes after 3 s against a limit of 500 ms.
        const QList<std::pair<FakeHttpServer::Reply, QString>> cases{
            {FakeHttpServer::Reply::json(R"({"error":"model 'qwen3.5:4b' not found"})", 404), QStringLiteral("Offline post-processing is unavailable.")},
            {FakeHttpServer::Reply::text("not json"), QStringLiteral("The answer from ")},
            {FakeHttpServer::Reply::json(R"({"response":"x"})"), QStringLiteral("The answer from ")},
            {FakeHttpServer::Reply::json(R"({"response":"x","done":true})").after(3s), QStringLiteral("No answer from ")},
        };
        for (const auto& [reply, expected] : cases) {
            server.route("POST", QStringLiteral("/api/generate"), reply);
            QElapsedTimer clock;
            clock.start();
            const Result<QString> answer = QCoro::waitFor(ollama.generate(QStringLiteral("p")));
            // Less than the 3 s of the delayed reply, so the last case can pass only if the
            // time-out ended the request.
            QVERIFY(clock.elapsed() < 2'500);
            QVERIFY(!answer);
            QVERIFY2(answer.error().description().startsWith(expected), qPrintable(answer.error().description()));
        }
        // The answer would be a good one, but its 2 s are beyond the 300 ms of the availability
        // check.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})").after(2s));
        QVERIFY(!QCoro::waitFor(ollama.isAvailable()));
    }

    void pullsAModelWithProgressInStreamOrder()
    {
        FakeHttpServer server;
        // The pieces do not follow the lines: one line spans two pieces, one piece holds several
        // lines, and a blank line, plain text and an array are mixed in. The client has to cut
        // lines at the line feeds, not at the pieces.
        server.route("POST", QStringLiteral("/api/pull"), FakeHttpServer::Reply::stream({
            {"{\"status\":\"pulling manifest\"}\n"},
            {"\n{\"status\":\"pulling 6a0746a1ec1a\",\"digest\":\"sha256:6a07\",\"total\":0,\"completed\":0}\n", 30ms},
            {"{\"status\":\"pulling 6a0746a1ec1a\",\"total\":4000,", 30ms}, // a line split across pieces
            {"\"completed\":1000}\nthis line is not JSON\n{\"status\":\"pulling 6a0746a1ec1a\",\"total\":4000,\"completed\":4000}\n", 30ms},
            {"[1,2]\n{\"status\":\"verifying sha256 digest\"}\n{\"status\":\"success\"}", 30ms}, // no line feed at the end
        }));
        OllamaClient ollama = client(server);
        QList<ProgressCall> calls;
        bool overlapped = false;
        const Status<> pulled = QCoro::waitFor(ollama.pullModel(QStringLiteral("llama3:8b"), recorder(calls, overlapped)));
        QVERIFY2(pulled, qPrintable(pulled ? QString() : pulled.error().description()));
        QVERIFY(!overlapped);
        // Six calls, as the blank line, the plain text and the array give none. A total of 0 is
        // raised to 1, so 0 / 1 gives 0.0; then 1000 / 4000 gives 0.25 and 4000 / 4000 gives 1.0.
        // Lines without numbers have no fraction, and the last line counts although no line feed
        // ends it.
        const QList<ProgressCall> expected{
            {std::nullopt, QStringLiteral("pulling manifest")},
            {0.0, QStringLiteral("pulling 6a0746a1ec1a")},
            {0.25, QStringLiteral("pulling 6a0746a1ec1a")},
            {1.0, QStringLiteral("pulling 6a0746a1ec1a")},
            {std::nullopt, QStringLiteral("verifying sha256 digest")},
            {std::nullopt, QStringLiteral("success")},
        };
        QCOMPARE(calls, expected);
        const FakeHttpServer::Request request = server.requests().first();
        // The pulled model is the one named in the call, not the one the client was built with.
        QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("llama3:8b")}, {QStringLiteral("stream"), true}}));
    }

    void endsAPullOnAnErrorLineOrABrokenStream_data()
    {
        // `dropped` cuts the connection after the last piece, `description` is the beginning of
        // the expected message, and `progressCalls` counts the calls made before the failure.
        QTest::addColumn<QList<FakeHttpServer::Piece>>("pieces");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("progressCalls");
        // The error wins over the status on the same line, so "x" is not reported. The "success"
        // after it must not be reported either, which leaves the one call for the manifest.
        QTest::newRow("error with a status") << QList<FakeHttpServer::Piece>{{"{\"status\":\"pulling manifest\"}\n"},
                                                                             {"{\"status\":\"x\",\"error\":\"disk full\"}\n{\"status\":\"success\"}\n"}}
                                             << false << 200 << QStringLiteral("Ollama model download failed: disk full") << 1;
        // A line with an error but no status must still be understood as a status object, or it
        // would be skipped like noise.
        QTest::newRow("error alone") << QList<FakeHttpServer::Piece>{{"{\"error\":\"pull model manifest: file does not exist\"}\n"}} << false << 200
                                     << QStringLiteral("Ollama model download failed: pull model manifest: file does not exist") << 0;
        // The half line left by the broken connection is not treated as a last line without a line
        // feed: it gives no call, and the download fails.
        QTest::newRow("connection lost") << QList<FakeHttpServer::Piece>{{"{\"status\":\"pulling manifest\"}\n"}, {"{\"status\":\"pull", 50ms}} << true << 200
                                         << QStringLiteral("Could not reach ") << 1;
        // With an error status the body is not read as progress, so its "boom" gives neither a
        // call nor the message.
        QTest::newRow("server error") << QList<FakeHttpServer::Piece>{{"{\"error\":\"boom\"}"}} << false << 500
                                      << QStringLiteral("Offline post-processing is unavailable.") << 0;
    }
    void endsAPullOnAnErrorLineOrABrokenStream()
    {
        QFETCH(QList<FakeHttpServer::Piece>, pieces);
        QFETCH(bool, dropped);
        QFETCH(int, status);
        QFETCH(QString, description);
        QFETCH(int, progressCalls);
        FakeHttpServer server;
        FakeHttpServer::Reply reply = FakeHttpServer::Reply::stream(pieces, status);
        if (dropped) reply = std::move(reply).droppingConnection();
        server.route("POST", QStringLiteral("/api/pull"), reply);
        OllamaClient ollama = client(server);
        QList<ProgressCall> calls;
        bool overlapped = false;
        const Status<> pulled = QCoro::waitFor(ollama.pullModel(QStringLiteral("m"), recorder(calls, overlapped)));
        QVERIFY(!pulled);
        QVERIFY2(pulled.error().description().startsWith(description), qPrintable(pulled.error().description()));
        QCOMPARE(calls.size(), progressCalls);
    }

    void aCancelledPullEndsBeforeTheNextLine()
    {
        FakeHttpServer server;
        server.route("POST", QStringLiteral("/api/pull"), FakeHttpServer::Reply::stream({
            {"{\"status\":\"pulling manifest\"}\n"},
            {"{\"status\":\"pulling a1\"}\n", 30ms},
            {"{\"status\":\"success\"}\n", 30ms},
        }));
        OllamaClient ollama = client(server);
        QList<ProgressCall> calls;
        bool overlapped = false;
        // Says no before the first line and yes from then on. This relies on the download waiting
        // for the progress call, since `calls` is filled only at the end of that call's pause.
        std::function<bool()> cancelled = [&calls] { return !calls.isEmpty(); };
        const Status<> pulled = QCoro::waitFor(ollama.pullModel(QStringLiteral("m"), recorder(calls, overlapped), cancelled));
        QVERIFY(!pulled && pulled.error().is<KelvraError>(KelvraError::Kind::ollamaDownloadCancelled));
        QCOMPARE(pulled.error().description(), QStringLiteral("Model download cancelled."));
        // The second line had its status ready, but the question comes before the report, so only
        // the first is recorded.
        QCOMPARE(calls, (QList<ProgressCall>{{std::nullopt, QStringLiteral("pulling manifest")}}));
    }

    // Answers are read only up to a size: a recap a few megabytes, a download's progress line a few
    // hundred kilobytes. Sent without a length and never ended, a larger one still ends the request
    // as soon as the size is passed, long before the time-out.
    void refusesAnswersLargerThanItReads()
    {
        constexpr qsizetype mebibyte = 1024 * 1024;
        // Builds an answer of `head`, then `size` bytes in quarter-mebibyte pieces, then a late
        // ending: 9 MiB makes 36 pieces, 1 MiB makes 4. `head` opens a JSON string that the x's go
        // on filling, so no line feed ends the line in between.
        const auto endless = [](const QByteArray& head, qsizetype size) {
            QList<FakeHttpServer::Piece> pieces{{head}};
            for (qsizetype sent = 0; sent < size; sent += mebibyte / 4) pieces.append({QByteArray(mebibyte / 4, 'x')});
            pieces.append({"\"}\n", 60s}); // the end, a minute later
            return FakeHttpServer::Reply::stream(pieces);
        };
        FakeHttpServer server;
        OllamaClient::Timeouts timeouts;
        // Shorter than the minute before the ending and longer than the 25 s allowed below, so
        // neither the ending nor a time-out can make the test pass.
        timeouts.generation = timeouts.download = 30s;
        OllamaClient ollama = client(server, timeouts);
        QElapsedTimer clock;
        clock.start();

        // A long recap is read whole.
        const QString longRecap(3 * mebibyte, QLatin1Char('r'));
        server.route("POST", QStringLiteral("/api/generate"),
                     FakeHttpServer::Reply::json(QJsonObject{{QStringLiteral("response"), longRecap}, {QStringLiteral("done"), true}}));
        QCOMPARE(QCoro::waitFor(ollama.generate(QStringLiteral("p"))).valueOr({}), longRecap);

        // 9 MiB is past the 8 MB limit, while the 3 MiB recap above is well within it.
        server.route("POST", QStringLiteral("/api/generate"), endless("{\"done\":true,\"response\":\"", 9 * mebibyte));
        const Result<QString> recap = QCoro::waitFor(ollama.generate(QStringLiteral("p")));
        QVERIFY(!recap);
        QCOMPARE(recap.error().description(), QStringLiteral("The answer from %1 is larger than 8 MB; it was not read.").arg(server.url(QStringLiteral("/api/generate"))));

        // The first line is short and complete; the second grows to 1 MiB without a line feed. The
        // limit is on a single line, as a download's whole stream may be far longer.
        server.route("POST", QStringLiteral("/api/pull"), endless("{\"status\":\"pulling manifest\"}\n{\"status\":\"", mebibyte));
        const Status<> pulled = QCoro::waitFor(ollama.pullModel(QStringLiteral("m"), {}));
        QVERIFY(!pulled);
        QCOMPARE(pulled.error().description(),
                 QStringLiteral("A line of the answer from %1 is longer than 256 KB; it was not read.").arg(server.url(QStringLiteral("/api/pull"))));
        // One clock runs over all three requests.
        QVERIFY2(clock.elapsed() < 25'000, qPrintable(QString::number(clock.elapsed())));
    }

    void decodesProgressLines()
    {
        // 5 / 10 gives 0.5. Without a total the line still decodes, but no fraction can be worked
        // out.
        QCOMPARE(OllamaPullStatus::decode(R"({"status":"pulling","total":10,"completed":5})")->fraction(), 0.5);
        QCOMPARE(OllamaPullStatus::decode(R"({"status":"pulling","completed":5})")->fraction(), std::nullopt);
        // A field of the wrong type rejects the whole line, even an optional one such as "total";
        // it is not treated as absent.
        QVERIFY(!OllamaPullStatus::decode(R"({"status":3})"));
        QVERIFY(!OllamaPullStatus::decode(R"({"status":"x","total":"many"})"));
        QVERIFY(!OllamaPullStatus::decode("{\"status\":"));
    }
};

// Gives the tests a QCoreApplication, whose event loop the network and the timers need, without a
// display. The .moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(OllamaClientTest)
#include "test_ollama_client.moc"
