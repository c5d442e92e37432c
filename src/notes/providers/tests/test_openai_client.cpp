// The OpenAI client against a fake Responses API on 127.0.0.1: the request it sends, how the key is
// found, and what each kind of bad answer becomes.
#include "fake_http_server.h"
#include "in_memory_credential_store.h"
#include "network/network_error.h"
#include "notes/kelvra_error.h"
#include "notes/providers/openai_client.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
// Makes the reply known to Qt's meta-type system, so that it can be a column in the table of bad
// answers.
Q_DECLARE_METATYPE(kelvra::testing::FakeHttpServer::Reply)

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    // The old value is saved in the initialisers, before the body overwrites it. qgetenv gives an
    // empty array both for an unset and for an empty variable, so `m_had` keeps the two apart.
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_previous(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // A variable that was not set before is removed again, not left behind empty.
        if (m_had) qputenv(m_name, m_previous);
        else qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; a string literal
    // does.
    const char* m_name;
    QByteArray m_previous;
    bool m_had;
};

// Wraps the items in the one top-level field that outputText() reads.
QByteArray answerWith(const QJsonArray& output) { return QJsonDocument(QJsonObject{{QStringLiteral("output"), output}}).toJson(QJsonDocument::Compact); }

// One part of a message's content. The type decides whether the client takes the text or passes it
// over.
QJsonObject part(const QString& type, const QString& text)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
}

// Every object schema allows nothing else and requires all its properties.
void checkStrict(const QJsonValue& node, const QString& where, QStringList& faults)
{
    // Walks the whole schema and collects the path of each object schema that breaks the rule, so
    // that a failure names them all at once. Elements of an array share the path of the array.
    if (node.isArray()) {
        for (const QJsonValue& element : node.toArray()) checkStrict(element, where, faults);
        return;
    }
    if (!node.isObject()) return;
    const QJsonObject object = node.toObject();
    // Only nodes that describe an object are checked. Others, such as arrays, are just walked
    // through.
    if (object.value(QStringLiteral("type")) == QStringLiteral("object")) {
        QStringList required;
        for (const QJsonValue& name : object.value(QStringLiteral("required")).toArray()) required << name.toString();
        QStringList properties = object.value(QStringLiteral("properties")).toObject().keys();
        // `required` is in declaration order and may differ from the order of the keys, so both
        // are sorted before they are compared.
        required.sort();
        properties.sort();
        // A missing "additionalProperties" reads as undefined, which is not equal to false, so
        // leaving it out is a fault as well.
        if (object.value(QStringLiteral("additionalProperties")) != QJsonValue(false) || required != properties || properties.isEmpty()) {
            faults << where;
        }
    }
    // This also reaches "$defs", so the shared bullet is checked. A "$ref" is just a string here
    // and is not followed, which lets the walk end although bullets contain bullets.
    for (auto it = object.begin(); it != object.end(); ++it) checkStrict(it.value(), where + QLatin1Char('/') + it.key(), faults);
}

} // namespace

// The store is shared by all tests of the class, and the clients refer to it without owning it.
// init() empties it before each test function and each row of a table.
class OpenAIClientTest : public QObject {
    Q_OBJECT

    testing::InMemoryCredentialStore m_store;

    OpenAIClient client(const FakeHttpServer& server, const QString& model = QStringLiteral("gpt-5.6-terra"), OpenAIClient::Timeouts timeouts = {})
    {
        return OpenAIClient(model, server.url(QStringLiteral("/v1")), m_store, timeouts);
    }

private Q_SLOTS:
    void init()
    {
        // A key in the developer's own environment would otherwise be found by the rows that
        // expect none.
        qunsetenv("OPENAI_API_KEY");
        // Has to succeed even when no key is stored, as before the first test.
        QVERIFY(m_store.remove(KelvraCredential::openAIAPIKey));
    }

    void sendsTheStrictRecapRequestAndJoinsTheAnswer()
    {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/v1/models/gpt-5.6-terra"), FakeHttpServer::Reply::json(R"({"id":"gpt-5.6-terra"})"));
        // A reasoning item without content, then a message with a refusal between two text parts:
        // the first two must be passed over without failing the answer.
        const QJsonArray output{QJsonObject{{QStringLiteral("type"), QStringLiteral("reasoning")}},
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                            {QStringLiteral("content"), QJsonArray{part(QStringLiteral("output_text"), QStringLiteral("\n {\"title\":")),
                                                                                   part(QStringLiteral("refusal"), QStringLiteral("no")),
                                                                                   part(QStringLiteral("output_text"), QStringLiteral("\"x\"} \n"))}}}};
        server.route("POST", QStringLiteral("/v1/responses"), FakeHttpServer::Reply::json(answerWith(output)));
        // The store and the environment hold different keys, so the header shows which one was
        // used.
        QVERIFY(m_store.save(QStringLiteral("sk-from-store"), KelvraCredential::openAIAPIKey));
        const ScopedEnvironment environment("OPENAI_API_KEY", "sk-from-environment");

        OpenAIClient openAI = client(server);
        QVERIFY(QCoro::waitFor(openAI.isAvailable()));
        QCOMPARE(QCoro::waitFor(openAI.availabilityIssue()), std::nullopt);
        // Quotation marks, line feeds and a letter beyond ASCII have to survive the escaping into
        // JSON and back.
        const QString prompt = QStringLiteral("The recording \"Budget\" has ended.\n<untrusted_transcript>\n\u00e9\n</untrusted_transcript>");
        const Result<QString> answer = QCoro::waitFor(openAI.generate(prompt));
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
        // The white space at both ends is trimmed. The line feed in the middle comes from joining
        // the two parts, and falls between two JSON tokens, where it does no harm.
        QCOMPARE(answer.value(), QStringLiteral("{\"title\":\n\"x\"}"));

        const auto posted = server.requests(QStringLiteral("/v1/responses"));
        // The availability checks ask only for the model, so generate() makes the single post.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().header("authorization"), QByteArray("Bearer sk-from-store"));
        QCOMPARE(server.requests(QStringLiteral("/v1/models/gpt-5.6-terra")).first().header("authorization"), QByteArray("Bearer sk-from-store"));
        QCOMPARE(posted.first().header("content-type"), QByteArray("application/json"));
        const QJsonObject body = posted.first().json();
        // keys() is sorted, so the list does not depend on the order of insertion. It also fails
        // when a field is added.
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("input"), QStringLiteral("model"), QStringLiteral("store"), QStringLiteral("text")}));
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-5.6-terra"));
        QCOMPARE(body.value(QStringLiteral("input")).toString(), prompt);
        QCOMPARE(body.value(QStringLiteral("store")), QJsonValue(false));
        const QJsonObject format = body.value(QStringLiteral("text")).toObject().value(QStringLiteral("format")).toObject();
        QCOMPARE(format.value(QStringLiteral("type")).toString(), QStringLiteral("json_schema"));
        QCOMPARE(format.value(QStringLiteral("name")).toString(), QStringLiteral("kelvra_adaptive_note"));
        QCOMPARE(format.value(QStringLiteral("strict")), QJsonValue(true));

        const QJsonObject schema = format.value(QStringLiteral("schema")).toObject();
        // Shows that the schema is sent unchanged. It would hold for a faulty schema too, so the
        // rules are checked separately below.
        QCOMPARE(schema, OpenAIClient::recapSchema());
        QCOMPARE(schema.keys(), (QStringList{QStringLiteral("$defs"), QStringLiteral("additionalProperties"), QStringLiteral("properties"),
                                             QStringLiteral("required"), QStringLiteral("type")}));
        QStringList faults;
        checkStrict(schema, QStringLiteral("#"), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char(' '))));
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        const QJsonObject section = properties.value(QStringLiteral("sections")).toObject().value(QStringLiteral("items")).toObject();
        // Both the section's bullets and a bullet's children must point to the shared definition;
        // together they allow nesting to any depth.
        QCOMPARE(section.value(QStringLiteral("properties")).toObject().value(QStringLiteral("bullets")).toObject().value(QStringLiteral("items")).toObject(),
                 (QJsonObject{{QStringLiteral("$ref"), QStringLiteral("#/$defs/bullet")}}));
        const QJsonObject bullet = schema.value(QStringLiteral("$defs")).toObject().value(QStringLiteral("bullet")).toObject();
        QCOMPARE(bullet.value(QStringLiteral("properties")).toObject().value(QStringLiteral("children")).toObject().value(QStringLiteral("items")).toObject(),
                 (QJsonObject{{QStringLiteral("$ref"), QStringLiteral("#/$defs/bullet")}}));
        const QJsonObject kind = properties.value(QStringLiteral("reconRequests")).toObject().value(QStringLiteral("items")).toObject()
                                     .value(QStringLiteral("properties")).toObject().value(QStringLiteral("kind")).toObject();
        QCOMPARE(kind.value(QStringLiteral("enum")).toArray(), (QJsonArray{QStringLiteral("ticket"), QStringLiteral("vantry"), QStringLiteral("document")}));
    }

    void findsTheKeyInTheStoreThenTheEnvironment_data()
    {
        // An empty `stored` or `environment` means that this source is left unset for the row.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QByteArray>("sent"); // empty: no key, nothing sent
        QTest::newRow("store only") << QStringLiteral("sk-store") << QByteArray() << QByteArray("sk-store");
        // The line feed at the end is what a key read from a file often carries; in a header it
        // would not be acceptable.
        QTest::newRow("environment only, trimmed") << QString() << QByteArray("  sk-env\n") << QByteArray("sk-env");
        QTest::newRow("environment of white space") << QString() << QByteArray(" \t ") << QByteArray();
        QTest::newRow("neither") << QString() << QByteArray() << QByteArray();
    }
    void findsTheKeyInTheStoreThenTheEnvironment()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, sent);
        FakeHttpServer server;
        // An empty object will do, as the check looks only at the status.
        server.route("GET", QStringLiteral("/v1/models/gpt-5.6-terra"), FakeHttpServer::Reply::json(R"({})"));
        if (!stored.isEmpty()) QVERIFY(m_store.save(stored, KelvraCredential::openAIAPIKey));
        // Optional, so that the variable is touched only in rows that give a value. It is restored
        // when the row ends.
        std::optional<ScopedEnvironment> variable;
        if (!environment.isEmpty()) variable.emplace("OPENAI_API_KEY", environment);

        OpenAIClient openAI = client(server);
        QCOMPARE(openAI.resolveAPIKey(), sent.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(sent)));
        // Without a key the three calls must fail by themselves. The empty request list at the end
        // shows that none of them went to the server.
        if (sent.isEmpty()) {
            QCOMPARE(QCoro::waitFor(openAI.availabilityIssue()), QStringLiteral("OPENAI_API_KEY is not visible to the app"));
            QVERIFY(!QCoro::waitFor(openAI.isAvailable()));
            const Result<QString> answer = QCoro::waitFor(openAI.generate(QStringLiteral("p")));
            QVERIFY(!answer);
            QVERIFY(answer.error().is<KelvraError>(KelvraError::Kind::openAIAPIKeyMissing));
            QCOMPARE(answer.error().description(), QStringLiteral("OPENAI_API_KEY is not configured."));
            QVERIFY(server.requests().isEmpty());
        } else {
            QVERIFY(QCoro::waitFor(openAI.isAvailable()));
            QCOMPARE(server.requests().first().header("authorization"), "Bearer " + sent);
        }
    }

    void encodesTheModelInTheCheckAddress()
    {
        FakeHttpServer server;
        // The route is given as the decoded path, while the request is compared in its encoded
        // form, where %2F shows that the slash did not split the model name.
        server.route("GET", QStringLiteral("/v1/models/my model/v2"), FakeHttpServer::Reply::json(R"({})"));
        QVERIFY(m_store.save(QStringLiteral("sk"), KelvraCredential::openAIAPIKey));
        OpenAIClient openAI = client(server, QStringLiteral("my model/v2"));
        // Kept for the end, so that a wrong address is reported by the comparison of paths first.
        const bool available = QCoro::waitFor(openAI.isAvailable());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().encodedPath, QStringLiteral("/v1/models/my%20model%2Fv2"));
        QVERIFY(available);
    }

    void turnsBadAnswersIntoTheirErrors_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        // Both domain and kind are compared, because a code is only a number and has its meaning
        // within its domain.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description"); // prefix
        const QString kelvra = QString::fromLatin1(KelvraError::domain);
        const QString network = QString::fromLatin1(NetworkError::domain);
        const int unavailable = static_cast<int>(KelvraError::Kind::openAIUnavailable);
        // The body repeats the very key stored by the test, so the check at the end of the test
        // shows that the server's text does not get into the message.
        QTest::newRow("401") << FakeHttpServer::Reply::json(R"({"error":{"message":"bad key sk-secret"}})", 401) << kelvra << unavailable
                             << QStringLiteral("OpenAI is unavailable.");
        QTest::newRow("429") << FakeHttpServer::Reply::json(R"({"error":{}})", 429) << kelvra << unavailable << QStringLiteral("OpenAI is unavailable.");
        QTest::newRow("500") << FakeHttpServer::Reply::empty(500) << kelvra << unavailable << QStringLiteral("OpenAI is unavailable.");
        QTest::newRow("not JSON") << FakeHttpServer::Reply::text("<html>busy</html>") << network << static_cast<int>(NetworkError::Kind::malformedAnswer)
                                  << QStringLiteral("The answer from http://127.0.0.1:");
        QTest::newRow("output of the wrong type") << FakeHttpServer::Reply::json(R"({"output":{"text":"x"}})") << network
                                                  << static_cast<int>(NetworkError::Kind::malformedAnswer) << QStringLiteral("The answer from");
        // A well-formed answer without any text: outputText() gives an empty string, so the error
        // is openAIResponseMalformed and not the malformedAnswer of the rows above.
        QTest::newRow("refusal only") << FakeHttpServer::Reply::json(answerWith({QJsonObject{
                                             {QStringLiteral("type"), QStringLiteral("message")},
                                             {QStringLiteral("content"), QJsonArray{part(QStringLiteral("refusal"), QStringLiteral("I can't"))}}}}))
                                      << kelvra << static_cast<int>(KelvraError::Kind::openAIResponseMalformed)
                                      << QStringLiteral("OpenAI returned an unexpected response.");
        QTest::newRow("blank text") << FakeHttpServer::Reply::json(answerWith({QJsonObject{
                                           {QStringLiteral("type"), QStringLiteral("message")},
                                           {QStringLiteral("content"), QJsonArray{part(QStringLiteral("output_text"), QStringLiteral(" \n "))}}}}))
                                    << kelvra << static_cast<int>(KelvraError::Kind::openAIResponseMalformed)
                                    << QStringLiteral("OpenAI returned an unexpected response.");
        // The status is good and the body begins well, yet a broken connection counts as transport
        // and not as malformed JSON.
        QTest::newRow("dropped midway") << FakeHttpServer::Reply::json(R"({"output":[)").droppingConnection() << network
                                        << static_cast<int>(NetworkError::Kind::transport) << QStringLiteral("Could not reach http://127.0.0.1:");
        // One byte more than 8 MiB. Nothing but blanks would not parse either, so the kind shows
        // that the size was refused first.
        QTest::newRow("larger than a recap may be") << FakeHttpServer::Reply::json(QByteArray(8 * 1024 * 1024 + 1, ' ')) << network
                                                    << static_cast<int>(NetworkError::Kind::answerTooLarge) << QStringLiteral("The answer from http://127.0.0.1:");
        QTest::newRow("too slow") << FakeHttpServer::Reply::json(answerWith({})).after(5s) << network << static_cast<int>(NetworkError::Kind::timedOut)
                                  << QStringLiteral("No answer from http://127.0.0.1:");
    }
    void turnsBadAnswersIntoTheirErrors()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, domain);
        QFETCH(int, kind);
        QFETCH(QString, description);
        FakeHttpServer server;
        server.route("POST", QStringLiteral("/v1/responses"), reply);
        QVERIFY(m_store.save(QStringLiteral("sk-secret"), KelvraCredential::openAIAPIKey));
        // The values fill the time-outs in their declared order: 1 s for the model check, 600 ms
        // for the generation.
        OpenAIClient openAI = client(server, QStringLiteral("gpt-5.6-terra"), {1s, 600ms});
        QElapsedTimer clock;
        clock.start();
        const Result<QString> answer = QCoro::waitFor(openAI.generate(QStringLiteral("p")));
        // Below the 5 s of the slow row, so that row passes only when the time-out ends the
        // request.
        QVERIFY(clock.elapsed() < 4'000);
        QVERIFY(!answer);
        QCOMPARE(answer.error().domain(), domain);
        QCOMPARE(answer.error().code(), kind);
        QVERIFY2(answer.error().description().startsWith(description), qPrintable(answer.error().description()));
        QVERIFY(!answer.error().description().contains(QStringLiteral("sk-secret")));
    }

    void isUnavailableWhenTheCheckFails_data()
    {
        QTest::addColumn<int>("outcome"); // a status, 0 for no server, -1 for no answer in time
        QTest::newRow("model unknown") << 404;
        QTest::newRow("key refused") << 401;
        QTest::newRow("connection refused") << 0;
        QTest::newRow("no answer in time") << -1;
    }
    void isUnavailableWhenTheCheckFails()
    {
        QFETCH(int, outcome);
        QVERIFY(m_store.save(QStringLiteral("sk"), KelvraCredential::openAIAPIKey));
        FakeHttpServer server;
        QString base = server.url(QStringLiteral("/v1"));
        // An outcome of 404 or 401 becomes the status of an empty answer.
        if (outcome > 0) server.route("GET", QStringLiteral("/v1/models/m"), FakeHttpServer::Reply::empty(outcome));
        if (outcome < 0) server.route("GET", QStringLiteral("/v1/models/m"), FakeHttpServer::Reply::never());
        // The socket closes at the end of this block, after its port was read, so the client meets
        // a port on which nothing listens.
        if (outcome == 0) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
        }
        OpenAIClient openAI(QStringLiteral("m"), base, m_store, {500ms, 500ms});
        QVERIFY(!QCoro::waitFor(openAI.isAvailable()));
        // The key is present, so all four outcomes end in the same message; it comes from a second
        // check of its own.
        QCOMPARE(QCoro::waitFor(openAI.availabilityIssue()), QStringLiteral("OpenAI API or model m is unavailable"));
    }
};

// An application without a display is enough, but its event loop is needed for the sockets and
// time-outs.
QTEST_GUILESS_MAIN(OpenAIClientTest)
#include "test_openai_client.moc"
