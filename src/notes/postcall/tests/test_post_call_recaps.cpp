// The note pipeline with each real recap back end against a fake of its service: a recap note when
// the service answers well, and otherwise the transcript note with the reason in the log.
#include "base/logger.h"
#include "base/paths.h"
#include "fake_http_server.h"
#include "in_memory_credential_store.h"
#include "notes/postcall/post_call_pipeline.h"
#include "notes/postcall/text_generation_client_factory.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace kelvra;
using testing::FakeHttpServer;

namespace {

// Runs one table of cases through a single data-driven test. Each row arranges a Fixture with fake
// HTTP routes, a stored key or a shell script in place of the codex tool; then a pipeline, with
// its client from makeTextGenerationClient, processes the same two-line transcript. The test reads
// back the note and the log and compares them with what the row expects. Order matters: the home
// folder is set up before a row is arranged, and the settings are filled only afterwards, since a
// row may change the host. This JSON is the good answer that the three successful rows share.
const QByteArray recapJSON =
    R"({"title":"Budget review: Q3","topicLabel":"Budget","sections":[{"heading":"Outcome","paragraphs":[{"id":"p1","text":"The budget was approved.","refs":[]}],"bullets":[{"id":"b1","text":"Hire two engineers","refs":[],"children":[]}]}],"reconRequests":[]})";
const QString secretKey = QStringLiteral("sk-test-4f9c2e7d1b");

// Nests the text as output, message, content, output_text. An empty text still gives a well-formed
// envelope, which is how the empty-answer row differs from the malformed one.
QByteArray openAIAnswer(const QString& text)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                              {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                                                                 {QStringLiteral("text"), text}}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("output"), QJsonArray{message}}}).toJson(QJsonDocument::Compact);
}

QByteArray ollamaAnswer(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), text}, {QStringLiteral("done"), true}}).toJson(QJsonDocument::Compact);
}

// The script's first line walks the arguments and remembers the previous one, so out becomes
// whatever follows --output-last-message: for "--output-last-message /tmp/r" it is /tmp/r. It then
// reads standard input to the end, so the process writing the prompt does not meet a closed pipe,
// and only then runs the body, which decides the output and the exit code.
void installCodex(const QString& body)
{
    const QString path = QDir::homePath() + QStringLiteral("/.local/bin/codex");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\ncat > /dev/null\n" +
               body.toUtf8() + "\n");
    file.close();
    // A newly created file has no execute permission, so without this the script could not be
    // started.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString readAll(const QString& path)
{
    // A file that cannot be opened reads as empty text, so the checks on its content fail with a
    // message.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The services one case sees.
struct Fixture {
    // Must stay above ollamaHost: members are initialised in the order they are declared, and that
    // default asks the server for its address.
    FakeHttpServer server;
    testing::InMemoryCredentialStore store;
    QString ollamaHost = server.baseUrl().toString();
};

// One back end and what its fake does.
struct Case {
    const char* name;
    PostProcessingProvider provider;
    // Runs once the home folder and the fixture exist, and before the client is built.
    std::function<void(Fixture&)> arrange;
    bool recap;                // a recap note is expected; else the transcript note
    QString logged;            // the pipeline's line about the recap, up to a stable prefix
};

QList<Case> cases()
{
    // Returns a function that holds its own copy of the reply, since the parameter is gone by the
    // time the row is arranged.
    const auto openAI = [](FakeHttpServer::Reply reply) {
        return [reply](Fixture& fixture) {
            QVERIFY(fixture.store.save(secretKey, KelvraCredential::openAIAPIKey));
            FakeHttpServer& server = fixture.server;
            // Answered the same way in each row that stores a key, so those rows differ only in
            // the reply to /v1/responses.
            server.route("GET", QStringLiteral("/v1/models/gpt-5.6-terra"), FakeHttpServer::Reply::json(R"({"id":"gpt-5.6-terra"})"));
            server.route("POST", QStringLiteral("/v1/responses"), reply);
        };
    };
    const auto ollama = [](FakeHttpServer::Reply reply) {
        return [reply](Fixture& fixture) {
            FakeHttpServer& server = fixture.server;
            server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})"));
            // Two kinds of request reach this path: the recap, which has a prompt, and the unload
            // from OllamaClient::shutdown(), which has none. Only the first gets the row's reply,
            // so an error 500 there does not spoil the unload.
            server.route("POST", QStringLiteral("/api/generate"), [reply](const FakeHttpServer::Request& request) {
                return request.json().contains(QStringLiteral("prompt")) ? reply : FakeHttpServer::Reply::json(R"({"done":true})");
            });
        };
    };
    const auto codex = [](QString body) { return [body](Fixture&) { installCodex(body); }; };
    // The counts follow from recapJSON: one section holding one paragraph and one bullet without
    // children.
    const QString finished = QStringLiteral("Adaptive note finished sections=1 paragraphs=1 topLevelBullets=1");
    const QString failed = QStringLiteral("Adaptive note build failed; preserving raw transcript error=");
    // For rows where the client reports an issue before any text is requested; the "failed" prefix
    // is for those where generate() itself returns the error. With Ollama, a 500 from
    // /api/generate counts as failed because /api/tags still answers 200, while a closed port is
    // skipped.
    const QString skipped = QStringLiteral("Adaptive note build skipped because provider unavailable issue=");
    const QString malformed = QStringLiteral("The post-processing model did not return valid structured notes.");
    return {
        {"Ollama recap", PostProcessingProvider::offline, ollama(FakeHttpServer::Reply::json(ollamaAnswer(QString::fromUtf8(recapJSON)))), true, finished},
        {"OpenAI recap", PostProcessingProvider::openAI, openAI(FakeHttpServer::Reply::json(openAIAnswer(QString::fromUtf8(recapJSON)))), true, finished},
        {"Codex recap with prose around it", PostProcessingProvider::agentCLI,
         codex(QStringLiteral("printf 'Here is the recap:\\n%s\\nDone.\\n' '") + QString::fromUtf8(recapJSON) + QStringLiteral("' > \"$out\"")), true, finished},
        {"Ollama server error", PostProcessingProvider::offline, ollama(FakeHttpServer::Reply::empty(500)), false,
         failed + QStringLiteral("Offline post-processing is unavailable.")},
        {"Ollama not running", PostProcessingProvider::offline,
         [](Fixture& fixture) {
             QTcpServer closed; // a port where nothing answers once it is closed
             QVERIFY(closed.listen(QHostAddress::LocalHost));
             // The port has to be read while the server listens, as serverPort() is 0 otherwise.
             // The server closes when this function returns, before the client tries the address.
             fixture.ollamaHost = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
         },
         false,
         skipped + QStringLiteral("Ollama is not reachable at http://127.0.0.1:")},
        {"Ollama recap without sections", PostProcessingProvider::offline,
         ollama(FakeHttpServer::Reply::json(ollamaAnswer(QStringLiteral(R"({"title":"T","sections":[],"reconRequests":[]})")))), false, failed + malformed},
        {"Ollama answer not JSON", PostProcessingProvider::offline, ollama(FakeHttpServer::Reply::text("Internal error")), false,
         failed + QStringLiteral("The answer from http://127.0.0.1:")},
        {"OpenAI without a key", PostProcessingProvider::openAI, [](Fixture&) {}, false,
         skipped + QStringLiteral("OPENAI_API_KEY is not visible to the app")},
        {"OpenAI refuses the key", PostProcessingProvider::openAI, openAI(FakeHttpServer::Reply::json(R"({"error":{}})", 401)), false,
         failed + QStringLiteral("OpenAI is unavailable.")},
        {"OpenAI rate limit", PostProcessingProvider::openAI, openAI(FakeHttpServer::Reply::json(R"({"error":{}})", 429)), false,
         failed + QStringLiteral("OpenAI is unavailable.")},
        {"OpenAI malformed JSON", PostProcessingProvider::openAI, openAI(FakeHttpServer::Reply::json("{\"output\": [")), false,
         failed + QStringLiteral("The answer from http://127.0.0.1:")},
        {"OpenAI answer against the schema", PostProcessingProvider::openAI,
         openAI(FakeHttpServer::Reply::json(openAIAnswer(QStringLiteral(R"({"title":"T","topicLabel":"x"})")))), false, failed + malformed},
        {"OpenAI empty answer", PostProcessingProvider::openAI, openAI(FakeHttpServer::Reply::json(openAIAnswer(QString()))), false,
         failed + QStringLiteral("OpenAI returned an unexpected response.")},
        {"Codex not installed", PostProcessingProvider::agentCLI, [](Fixture&) {}, false,
         skipped + QStringLiteral("Install and authenticate the Codex CLI")},
        {"Codex writes to standard error only", PostProcessingProvider::agentCLI,
         codex(QStringLiteral("echo 'error: unexpected status 401 Unauthorized' >&2; exit 1")), false,
         failed + QStringLiteral("Codex CLI failed: error: unexpected status 401 Unauthorized")},
        {"Codex answers nothing", PostProcessingProvider::agentCLI, codex(QStringLiteral("exit 0")), false,
         failed + QStringLiteral("Codex CLI returned no result.")},
    };
}

TranscriptSegment segment(Speaker speaker, const char* text, double start, double end)
{
    return {speaker, QString::fromUtf8(text), start, end, std::nullopt, std::nullopt, false};
}

} // namespace

class PostCallRecapsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with the test by its _data suffix and runs the test once for each
    // row. A row carries only an index, so Case needs no metatype; the test calls cases() again,
    // which therefore has to give the same order each time.
    void writesARecapOrKeepsTheTranscript_data()
    {
        QTest::addColumn<int>("index");
        const QList<Case> all = cases();
        for (int i = 0; i < all.size(); ++i) QTest::newRow(all.at(i).name) << i;
    }
    void writesARecapOrKeepsTheTranscript()
    {
        QFETCH(int, index);
        const Case scenario = cases().at(index);
        // Constructed ahead of the fixture and of arrange, because installCodex writes beneath
        // QDir::homePath().
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()));
        QTemporaryDir temp;
        const QByteArray previousTemp = qgetenv("TMPDIR");
        // Points temporary files at a folder that starts empty, so the check for leftover
        // kelvra-agent-* entries below sees only what this row made.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        Fixture fixture;
        // A key in the environment of whoever runs the tests could otherwise keep the row without
        // a key from reaching its expected message.
        qunsetenv("OPENAI_API_KEY");
        scenario.arrange(fixture);
        // A failed QVERIFY inside arrange leaves only that function, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed()) return;
        const FakeHttpServer& server = fixture.server;

        RecapProviderSettings settings;
        settings.provider = scenario.provider;
        settings.openAIModel = QStringLiteral("gpt-5.6-terra");
        settings.ollamaModel = QStringLiteral("qwen3.5:4b");
        settings.agentCLIBackend = AgentCLIBackend::codex;
        // Read after arrange, since the row for a stopped Ollama replaces the host there.
        settings.ollamaHost = fixture.ollamaHost;
        NoteSettings config;
        config.postProcessingProvider = scenario.provider;
        // The store and the address are passed in, so the factory uses neither the shared keyring
        // store nor KELVRA_OPENAI_BASE_URL. The provider is given twice, to the pipeline through
        // config and to the client through settings, and the two must agree.
        PostCallPipeline pipeline(config, makeTextGenerationClient(settings, {&fixture.store, server.url(QStringLiteral("/v1")), QString()}));
        const QDateTime start(QDate(2026, 3, 3), QTime(14, 5));
        // waitFor keeps the event loop running until the task ends. The names in RecordingFiles
        // match start: 3 March 2026 at 14:05 gives 260303-1405.
        const std::optional<QString> note = QCoro::waitFor(pipeline.process(
            MergedTranscript::of({segment(Speaker::you, "Can we approve the budget?", 1, 3)}, {segment(Speaker::other, "Yes, and hire two engineers.", 4, 6)}),
            QStringLiteral("Budget review"), RecordingFiles{StorageFolder::standard(), QStringLiteral("260303-1405"), QStringLiteral("260303-140500"), start}, 12));
        qputenv("TMPDIR", previousTemp);
        // The log has to be flushed before it is read, or its latest lines could be missing.
        KelvraLogger::flush();
        const QString log = readAll(Paths::appLog());

        QVERIFY(note);
        const QString text = readAll(*note);
        QVERIFY2(log.contains(QStringLiteral("[pipeline] ") + scenario.logged), qPrintable(log));
        if (scenario.recap) {
            // The name comes from the recap's own title, with the colon replaced: "Budget review:
            // Q3" becomes "Budget review – Q3.md", while the heading inside the note keeps the
            // colon.
            QCOMPARE(QFileInfo(*note).fileName(), QStringLiteral("Budget review \u2013 Q3.md"));
            QVERIFY2(text.startsWith(QStringLiteral("# Budget review: Q3\n")), qPrintable(text));
            for (const char* part : {"## Outcome", "The budget was approved.", "- Hire two engineers", "\n## Transcript\n\n"}) {
                QVERIFY2(text.contains(QString::fromUtf8(part)), part);
            }
        } else {
            // Without a recap the file takes the recording's time as its name, and the heading
            // starts with the title given to process(). The transcript heading is also one level
            // deeper than in a recap note.
            QCOMPARE(QFileInfo(*note).fileName(), QStringLiteral("260303-1405.md"));
            QVERIFY2(text.startsWith(QStringLiteral("## Budget review \u2014 ")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("\n### Transcript\n")));
        }
        // Both utterances must be present in either kind of note: a recap is added to the
        // transcript and does not replace it.
        QVERIFY(text.contains(QStringLiteral("Can we approve the budget?")));
        QVERIFY(text.contains(QStringLiteral("Yes, and hire two engineers.")));
        // Checked for every row, including those where the service refuses the key.
        QVERIFY(!log.contains(secretKey));
        QVERIFY(QDir(temp.path()).entryList({QStringLiteral("kelvra-agent-*")}, QDir::AllEntries).isEmpty());
        // Ollama's model is unloaded after every recap request.
        if (scenario.provider == PostProcessingProvider::offline && !server.requests(QStringLiteral("/api/generate")).isEmpty()) {
            // Compares the whole body, so a stray field such as a prompt would fail it. The row
            // with a stopped Ollama sends nothing to this fake, hence the test for an empty list.
            QCOMPARE(server.requests(QStringLiteral("/api/generate")).last().json(),
                     (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen3.5:4b")}, {QStringLiteral("keep_alive"), 0}}));
        }
    }
};

// Provides a QCoreApplication, and so an event loop, without needing a display. The .moc include
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PostCallRecapsTest)
#include "test_post_call_recaps.moc"
