// kelvra-cli recap and ollama against a fake Ollama server in this process.
#include "fake_http_server.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;
using kelvra::testing::FakeHttpServer;

namespace {

// The model's whole answer, which init wraps as a string in the "response" field of the reply. Its
// shape returns in the log check further down: one section, one paragraph, no bullets. The title
// "Hiring plan" also becomes the file name of the recap.
const QByteArray recapJSON =
    R"({"title":"Hiring plan","sections":[{"heading":"Plan","paragraphs":[{"id":"p1","text":"Two engineers join in May.","refs":[]}],"bullets":[]}],"reconRequests":[]})";

// The heading joins the title and the date with an em dash. The prompt is expected to carry
// "Weekly sync" without the date, and to leave out the duration line.
const QString transcriptNote = QStringLiteral("## Weekly sync \u2014 March 3, 2026\n**Duration:** 12 min\n\n### Transcript\n"
                                              "[0:01] **You:** Can we hire two engineers?\n[0:04] **Other:** Yes, in May.");

// Creates missing folders and replaces the file. QFile closes in its destructor, so the text is on
// disk before the program under test starts. A failed QVERIFY here marks the test as failed but
// returns from this helper alone.
void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Gives an empty string for a file that cannot be opened, so a recap that was not written fails
// the text checks of the caller.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Run {
    // Stands at -1 for a run that crashed or was killed, which matches none of the codes expected
    // here (0, 1 and 2).
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the program with the event loop turning, so the fake here can answer.
Run cli(const QString& home, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // If the mode were inherited from the shell that runs the tests, the agentCLI case in
    // saysWhyNoRecapWasWritten could no longer count on being refused.
    environment.remove(QStringLiteral("KELVRA_DEVELOPER_MODE"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVRA_CLI_PATH), arguments);
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60'000) QTest::qWait(20);
    // A run past 60 seconds is killed and then waited for, so that exitStatus below reports a
    // crash and the result becomes -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// The fake server belongs to the test object, so a route set in one test function is still there
// in the next until init replaces it. Homes and settings are made anew in each test.
class CliRecapsTest : public QObject {
    Q_OBJECT

    FakeHttpServer m_ollama;

    // Points the program at the fake server. The extra text lands unchanged before the closing
    // brace, so it has to begin with a comma; empty text adds nothing. One arg call fills both
    // places, so a percent sign in the first value is not taken for a placeholder.
    void configure(const kelvra::testing::TempHome& home, const QString& extra = {})
    {
        writeFile(home.kelvraHome() + QStringLiteral("/config.json"),
                  QStringLiteral(R"({"ollamaHost": "%1", "ollamaModel": "qwen3.5:4b"%2})").arg(m_ollama.baseUrl().toString(), extra));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, which also undoes the failing generate route
    // set in saysWhyNoRecapWasWritten.
    void init()
    {
        m_ollama.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"qwen3.5:4b"},{"name":"llama3:8b"}]})"));
        m_ollama.route("POST", QStringLiteral("/api/generate"), [](const FakeHttpServer::Request& request) {
            // A generate request without a prompt gets a bare "done" and no recap text.
            if (!request.json().contains(QStringLiteral("prompt"))) return FakeHttpServer::Reply::json(R"({"done":true})");
            return FakeHttpServer::Reply::json(QJsonObject{{QStringLiteral("response"), QString::fromUtf8(recapJSON)}, {QStringLiteral("done"), true}});
        });
    }

    void recapsASavedNoteOrRawTranscript()
    {
        kelvra::testing::TempHome home;
        configure(home);
        const QString note = home.kelvraHome() + QStringLiteral("/notes/260303-1405.md");
        writeFile(note, transcriptNote);

        const Run fromNote = cli(home.path(), {QStringLiteral("recap"), note, QStringLiteral("--provider"), QStringLiteral("offline")});
        QVERIFY2(fromNote.exitCode == 0, qPrintable(fromNote.output + fromNote.errors));
        const QString recapPath = home.kelvraHome() + QStringLiteral("/notes/Hiring plan.md");
        QVERIFY2(fromNote.output.contains(QStringLiteral("Note: ") + recapPath), qPrintable(fromNote.output));
        const QString recap = readAll(recapPath);
        QVERIFY2(recap.startsWith(QStringLiteral("# Hiring plan\n\n## Plan\n\nTwo engineers join in May.\n")), qPrintable(recap));
        QVERIFY(recap.endsWith(QStringLiteral("\n## Transcript\n\n[0:01] **You:** Can we hire two engineers?\n[0:04] **Other:** Yes, in May.\n")));
        QCOMPARE(readAll(note), transcriptNote); // the saved note is left as it was
        const QString prompt = m_ollama.requests(QStringLiteral("/api/generate")).first().json().value(QStringLiteral("prompt")).toString();
        QVERIFY(prompt.startsWith(QStringLiteral("The recording has ended.")));
        // Matching the end of the prompt shows that nothing follows the closing tag, and that a
        // newline is added after the last line, which the note itself lacks.
        QVERIFY(prompt.endsWith(QStringLiteral("<untrusted_transcript>\nTitle: Weekly sync\n\n[0:01] **You:** Can we hire two engineers?\n[0:04] **Other:** Yes, in May.\n"
                                               "</untrusted_transcript>")));

        // A raw transcript takes its title from the raw note beside it; the second recap of the same
        // title gets its own file.
        writeFile(home.kelvraHome() + QStringLiteral("/notes/260303-1405-raw.md"), transcriptNote);
        // The text file and the raw note lie in different folders and are tied by the stem
        // 260303-1405-raw. That stem without "-raw" tells the second recap apart in its file name.
        const QString raw = home.kelvraHome() + QStringLiteral("/recordings/260303-1405-raw.txt");
        writeFile(raw, QStringLiteral("[0:01] **You:** Can we hire two engineers?\n"));
        const Run fromRaw = cli(home.path(), {QStringLiteral("recap"), raw, QStringLiteral("--provider"), QStringLiteral("offline")});
        QVERIFY2(fromRaw.exitCode == 0, qPrintable(fromRaw.output + fromRaw.errors));
        QVERIFY2(fromRaw.output.contains(QStringLiteral("/notes/Hiring plan \u2013 260303-1405.md")), qPrintable(fromRaw.output));
        // The index counts all requests to this route, those without a prompt included, so the
        // second recap is looked for at 2 and not at 1. Another call to the route would shift it.
        QVERIFY(m_ollama.requests(QStringLiteral("/api/generate")).at(2).json().value(QStringLiteral("prompt")).toString().contains(
            QStringLiteral("<untrusted_transcript>\nTitle: Weekly sync\n")));

        const QString log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.contains(QStringLiteral("[pipeline] Recap requested for saved transcript path=260303-1405.md provider=offline")));
        QVERIFY(log.contains(QStringLiteral("[pipeline] Adaptive note finished sections=1 paragraphs=1 topLevelBullets=0")));
    }

    // A wrong command line, such as an unknown provider, ends with 2; a valid one that cannot be
    // carried out ends with 1. The first case names no provider, and neither do the settings from
    // configure.
    void saysWhyNoRecapWasWritten()
    {
        kelvra::testing::TempHome home;
        configure(home);
        const QString note = home.kelvraHome() + QStringLiteral("/notes/260303-1405.md");
        writeFile(note, transcriptNote);
        const QList<std::tuple<QStringList, int, QString>> cases{
            {{QStringLiteral("recap"), note}, 1, QStringLiteral("No recap provider is chosen")},
            {{QStringLiteral("recap"), note, QStringLiteral("--provider"), QStringLiteral("agentCLI")}, 1, QStringLiteral("needs developer mode")},
            {{QStringLiteral("recap"), note, QStringLiteral("--provider"), QStringLiteral("cloud")}, 2, QStringLiteral("unknown provider \"cloud\"")},
            {{QStringLiteral("recap"), home.path() + QStringLiteral("/missing.md"), QStringLiteral("--provider"), QStringLiteral("offline")}, 1,
             QStringLiteral("Cannot read ")},
            {{QStringLiteral("recap"), note, QStringLiteral("--provider"), QStringLiteral("openAI")}, 1,
             QStringLiteral("The openAI provider is unavailable: ")},
        };
        for (const auto& [arguments, code, message] : cases) {
            const Run run = cli(home.path(), arguments);
            QCOMPARE(run.exitCode, code);
            QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        }
        m_ollama.route("POST", QStringLiteral("/api/generate"), FakeHttpServer::Reply::json(R"({"error":"out of memory"})", 500));
        const Run failed = cli(home.path(), {QStringLiteral("recap"), note, QStringLiteral("--provider"), QStringLiteral("offline")});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.errors.contains(QStringLiteral("Recap failed: Offline post-processing is unavailable.")), qPrintable(failed.errors));
        // Neither the refused runs nor the failed one may leave a file beside the source note, not
        // even a partial recap.
        QCOMPARE(QDir(home.kelvraHome() + QStringLiteral("/notes")).entryList(QDir::Files), QStringList{QStringLiteral("260303-1405.md")});
    }

    void pullsAModelWithProgress()
    {
        kelvra::testing::TempHome home;
        configure(home);
        // The second piece holds two JSON lines at once, so the program has to split the stream by
        // line and not by network read.
        m_ollama.route("POST", QStringLiteral("/api/pull"), FakeHttpServer::Reply::stream({
            {"{\"status\":\"pulling manifest\"}\n"},
            {"{\"status\":\"pulling 6a07\",\"total\":1000,\"completed\":0}\n{\"status\":\"pulling 6a07\",\"total\":1000,\"completed\":50}\n", 20ms},
            {"{\"status\":\"pulling 6a07\",\"total\":1000,\"completed\":350}\n", 20ms},
            {"{\"status\":\"pulling 6a07\",\"total\":1000,\"completed\":1000}\n{\"status\":\"success\"}\n", 20ms},
        }));
        const Run pulled = cli(home.path(), {QStringLiteral("ollama"), QStringLiteral("pull"), QStringLiteral("llama3:8b")});
        QVERIFY2(pulled.exitCode == 0, qPrintable(pulled.output + pulled.errors));
        // The bar has 30 cells and rounds down: 350 of 1000 is 35%, and 30 × 0.35 = 10.5 gives 10
        // filled cells. The report of 50 of 1000 (5%) is expected to print no line of its own.
        QCOMPARE(pulled.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("Pulling llama3:8b from ") + m_ollama.baseUrl().toString(), QStringLiteral("pulling manifest"),
                              QStringLiteral("[------------------------------]   0%  pulling 6a07"),
                              QStringLiteral("[##########--------------------]  35%  pulling 6a07"),
                              QStringLiteral("[##############################] 100%  pulling 6a07"), QStringLiteral("success"),
                              QStringLiteral("Pulled llama3:8b")}));

        // This failure arrives as a line inside the stream, and its text has to reach the user
        // behind the program's own prefix.
        m_ollama.route("POST", QStringLiteral("/api/pull"), FakeHttpServer::Reply::stream({{"{\"error\":\"pull model manifest: file does not exist\"}\n"}}));
        const Run missing = cli(home.path(), {QStringLiteral("ollama"), QStringLiteral("pull"), QStringLiteral("nosuch")});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.errors.contains(QStringLiteral("Ollama model download failed: pull model manifest: file does not exist")), qPrintable(missing.errors));

        // The star marks the model named in the settings, so pulling llama3:8b must not have
        // changed the choice. The order differs from that of the /api/tags reply.
        const Run list = cli(home.path(), {QStringLiteral("ollama"), QStringLiteral("list")});
        QCOMPARE(list.output, QStringLiteral("  llama3:8b\n* qwen3.5:4b\n"));
    }
};

QTEST_GUILESS_MAIN(CliRecapsTest)
#include "test_cli_recaps.moc"
