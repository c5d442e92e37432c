// kelvra-cli record with each recap back end, against a fake OpenAI API and a fake Ollama server in
// this process and a fake codex program in the temporary home: a recap note when the back end
// answers, the transcript note and the reason when it fails. The OpenAI key goes through the real
// keyring and must not turn up in the log, the settings or any note. PocketSphinx stands in for
// the speech models.
#include "fake_http_server.h"
#include "temp_home.h"
#include "test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using kelvra::testing::FakeHttpServer;

namespace {

// One section, one paragraph and no bullets: the log line checked later counts exactly these. The
// colon in the title separates the note's heading, which keeps it, from the file name, which
// cannot be the same string. The text holds no single quote, and must not, because the fake codex
// script puts it between single quotes in a shell command.
const QByteArray recapJSON =
    R"({"title":"Budget review: Q3","topicLabel":"Budget","sections":[{"heading":"Outcome","paragraphs":[{"id":"p1","text":"The budget was approved.","refs":[]}],"bullets":[]}],"reconRequests":[]})";
// The same bytes serve three times: stored through the command line, expected in the Authorization
// header, and searched for in the files under the Kelvra home.
const QByteArray secretKey = "sk-proj-e2e-7c1f0a9b3d";

// An unreadable or missing file gives an empty string, so a note or log that was never written
// shows up as a failed content check in the caller.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY returns only from this helper. When the file cannot be opened the test is marked as
// failed, but the caller carries on with its next statement.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // QFile does not create missing directories, and the fake codex lies two levels down, in
    // .local/bin.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // This replaces the whole mode with read, write and execute for the owner, so the program
    // started under the same user can run the script.
    if (executable) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Builds the nesting output[0].content[0].text. The recap goes in as a string, not as an object,
// so its quotes are escaped here and the receiver has to parse JSON a second time to reach the
// title and sections.
QByteArray openAIAnswer(const QByteArray& text)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                              {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                                                                 {QStringLiteral("text"), QString::fromUtf8(text)}}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("output"), QJsonArray{message}}}).toJson(QJsonDocument::Compact);
}

// What one recording left behind. When the program printed no note path, notePath is empty and
// note is empty with it; exitCode is -1 after a timeout as well as before any run.
struct Outcome {
    int exitCode = -1;
    QString output;
    QString notePath;
    QString note;
    QString log;
};

} // namespace

class RecordRecapsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QString m_speech;

    // Runs a command of the program with the event loop turning, so the fakes here can answer.
    static std::pair<int, QString> runCli(const QString& home, const QStringList& arguments, const QByteArray& input = {},
                                          const QProcessEnvironment& extra = {}, int timeoutMs = 180'000)
    {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // A key in the developer's own environment would otherwise reach the program, and the case
        // that expects "OPENAI_API_KEY is not visible to the app" could not hold.
        environment.remove(QStringLiteral("OPENAI_API_KEY"));
        // Inserted last, so a value in extra wins over the inherited one, over HOME and over the
        // removal of the key.
        environment.insert(extra);
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), arguments);
        cli.write(input);
        // Closing gives the program end of file once the written bytes are through. With an empty
        // input it sees end of file at once instead of waiting for a terminal.
        cli.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (cli.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) QTest::qWait(50);
        if (cli.state() != QProcess::NotRunning) {
            // The wait after the kill lets the process end before the QProcess is destroyed. Its
            // partial output is dropped, and -1 fails the callers' checks for exit code 0.
            cli.kill();
            cli.waitForFinished();
            return {-1, QStringLiteral("(timed out)")};
        }
        // Standard output comes first and standard error after it, not in the order they were
        // printed. Callers may search for a text in either stream but not rely on the order
        // between them.
        return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()) + QString::fromUtf8(cli.readAllStandardError())};
    }

    // Records a few seconds in which the remote side says one sentence, and reads what came of it.
    Outcome record(const kelvra::testing::TempHome& home, const QByteArray& config, const QProcessEnvironment& extra = {})
    {
        writeFile(home.kelvraHome() + QStringLiteral("/config.json"), config);
        QProcess player;
        // The timer fires inside the waiting loop of runCli, so it must be set before that call.
        // Speech starts about 2.5 seconds after this point, which leaves some 4.5 of the 7
        // recorded seconds if the program starts at once. The player is the timer's context, so
        // the timer cannot fire after it is gone.
        QTimer::singleShot(2'500, &player, [&] {
            player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=100"), QStringLiteral("--device=sys_out"), m_speech});
        });
        Outcome outcome;
        std::tie(outcome.exitCode, outcome.output) = runCli(home.path(), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("7"),
                                                                           QStringLiteral("--title"), QStringLiteral("Budget review")}, {}, extra);
        // Lets the playback end before the player goes out of scope.
        player.waitForFinished(5'000);
        // The dot does not match a line break, so the capture stays on the "Note:" line, and
        // spaces in the path are kept, as in "Budget review – Q3.md".
        outcome.notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(outcome.output).captured(1);
        outcome.note = readAll(outcome.notePath);
        outcome.log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        return outcome;
    }

    // The extra text goes in raw right after the provider's closing quote, so it has to start with
    // a comma, as in `, "developerMode": true`. Both placeholders are filled by one arg call, so a
    // percent sign in extra is not taken for a placeholder.
    static QByteArray settings(const char* provider, const QString& extra = {})
    {
        return QStringLiteral(R"({"anonymousSpeakerAttributionEnabled": false, "postProcessingProvider": "%1"%2})")
            .arg(QString::fromLatin1(provider), extra)
            .toUtf8();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_AUDIO_SERVER();
        m_speech = m_fixtures.filePath(QStringLiteral("speech.wav"));
        QProcess flite;
        flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"),
                                              QStringLiteral("Let us approve the budget for the next quarter."), QStringLiteral("-o"), m_speech});
        // The sentence is synthesised once and reused by each recording. If this fails, Qt Test
        // does not run the test functions that need the file.
        QVERIFY(flite.waitForFinished(60'000) && flite.exitCode() == 0);
    }

    void openAIWritesTheRecapAndTheKeyStaysInTheKeyring()
    {
        kelvra::testing::TempHome home;
        // The spaces before the key and the newline after it are there on purpose: the header
        // check below expects the bare key, so the command has to trim what it reads.
        const auto [stored, storedOutput] = runCli(home.path(), {QStringLiteral("openai-key")}, "  " + secretKey + "\n");
        QVERIFY2(stored == 0, qPrintable(storedOutput));

        FakeHttpServer openAI;
        openAI.route("GET", QStringLiteral("/v1/models/gpt-5.6-terra"), FakeHttpServer::Reply::json(R"({"id":"gpt-5.6-terra"})"));
        openAI.route("POST", QStringLiteral("/v1/responses"), FakeHttpServer::Reply::json(openAIAnswer(recapJSON)));
        QProcessEnvironment extra;
        // Sends the program's OpenAI requests to the fake server, whose two routes above are the
        // model lookup and the answer itself.
        extra.insert(QStringLiteral("KELVRA_OPENAI_BASE_URL"), openAI.url(QStringLiteral("/v1")));
        const Outcome outcome = record(home, settings("openAI"), extra);
        // The key is removed before the first check on the recording. A failing QVERIFY returns
        // from the function, and with the removal further down the key would stay in the real
        // keyring.
        const auto [removed, removedOutput] = runCli(home.path(), {QStringLiteral("openai-key"), QStringLiteral("--remove")});

        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
        // The file takes the recap's title, not the one given with --title, and the colon becomes
        // an en dash with a space before it: "Budget review: Q3" turns into "Budget review –
        // Q3.md". The heading inside the note keeps the colon.
        QCOMPARE(QFileInfo(outcome.notePath).fileName(), QStringLiteral("Budget review \u2013 Q3.md"));
        QVERIFY2(outcome.note.startsWith(QStringLiteral("# Budget review: Q3\n\n## Outcome\n")), qPrintable(outcome.note));
        QVERIFY(outcome.note.contains(QStringLiteral("\n## Transcript\n\n")));
        QVERIFY(outcome.log.contains(QStringLiteral("[pipeline] Adaptive note finished sections=1 paragraphs=1 topLevelBullets=0")));
        const auto requests = openAI.requests(QStringLiteral("/v1/responses"));
        // One recording makes a single generation request. The check also guards the calls to
        // first() below, which need a non-empty list.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("authorization"), "Bearer " + secretKey);
        const QString prompt = requests.first().json().value(QStringLiteral("input")).toString();
        // The title in the prompt is the one from --title, since the recap's own title exists only
        // in the answer to this request.
        QVERIFY2(prompt.startsWith(QStringLiteral("The recording has ended.")) && prompt.contains(QStringLiteral("<untrusted_transcript>\nTitle: Budget review\n")),
                 qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("<untrusted_transcript>\n**Other:**")) || prompt.contains(QStringLiteral("**Other:**")), qPrintable(prompt));
        QVERIFY2(removed == 0, qPrintable(removedOutput));

        // The key is nowhere in the files Kelvra writes.
        QStringList holders;
        // Without the Hidden filter the iterator would pass over dot files, and a key written to
        // one would go unnoticed.
        QDirIterator files(home.kelvraHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secretKey)) holders << path;
        }
        QVERIFY2(holders.isEmpty(), qPrintable(holders.join(QLatin1Char(' '))));
        // The search above also succeeds on an empty directory. These two files show that it had
        // settings and a log to look through.
        QVERIFY(QFileInfo::exists(home.kelvraHome() + QStringLiteral("/config.json")));
        QVERIFY(QFileInfo::exists(home.kelvraHome() + QStringLiteral("/app.log")));
    }

    void ollamaAndTheAgentToolWriteRecaps()
    {
        FakeHttpServer ollama;
        ollama.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"qwen3.5:4b"}]})"));
        // The same path is used for two purposes. A request with a prompt gets the recap; one
        // without, the unload, is only told that it is done.
        ollama.route("POST", QStringLiteral("/api/generate"), [](const FakeHttpServer::Request& request) {
            QJsonObject answer{{QStringLiteral("response"), QString::fromUtf8(recapJSON)}, {QStringLiteral("done"), true}};
            return FakeHttpServer::Reply::json(request.json().contains(QStringLiteral("prompt")) ? answer : QJsonObject{{QStringLiteral("done"), true}});
        });
        {
            kelvra::testing::TempHome home;
            const Outcome outcome = record(home, settings("offline", QStringLiteral(R"(, "ollamaHost": "%1")""").arg(ollama.baseUrl().toString())));
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
            QCOMPARE(QFileInfo(outcome.notePath).fileName(), QStringLiteral("Budget review \u2013 Q3.md"));
            QVERIFY(outcome.note.startsWith(QStringLiteral("# Budget review: Q3\n")));
            QCOMPARE(ollama.requests(QStringLiteral("/api/generate")).size(), 2); // the recap, then the unload
        }
        {
            kelvra::testing::TempHome home;
            // The script walks its arguments and keeps the one that follows --output-last-message.
            // It then drains standard input, so the program can write its whole prompt without
            // hitting a closed pipe, and prints the recap into the file named by that argument.
            // With printf's %s, backslashes in the recap would stay as they are.
            writeFile(home.path() + QStringLiteral("/.local/bin/codex"),
                      "#!/bin/sh\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
                      "cat > /dev/null\nprintf '%s\\n' '" + recapJSON + "' > \"$out\"\n",
                      true);
            const Outcome outcome = record(home, settings("agentCLI", QStringLiteral(R"(, "developerMode": true)")));
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
            QCOMPARE(QFileInfo(outcome.notePath).fileName(), QStringLiteral("Budget review \u2013 Q3.md"));
            // The file name alone would look the same for another back end; the log line ties the
            // recap to the agent tool.
            QVERIFY(outcome.log.contains(QStringLiteral("[pipeline] Starting adaptive note build provider=agentCLI")));
        }
    }

    void aFailingBackEndLeavesTheTranscriptNoteAndSaysWhy()
    {
        FakeHttpServer ollama;
        ollama.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})"));
        ollama.route("POST", QStringLiteral("/api/generate"), FakeHttpServer::Reply::json(R"({"error":"model requires more system memory"})", 500));
        // Each case holds the settings, the fake codex script and the reason expected in the log.
        // An empty script means that no codex is put into the home.
        const QList<std::tuple<QByteArray, QString, QString>> cases{
            {settings("offline", QStringLiteral(R"(, "ollamaHost": "%1")""").arg(ollama.baseUrl().toString())), QString(),
             QStringLiteral("Adaptive note build failed; preserving raw transcript error=Offline post-processing is unavailable.")},
            {settings("agentCLI", QStringLiteral(R"(, "developerMode": true)")),
             QStringLiteral("#!/bin/sh\ncat > /dev/null\necho 'Not logged in' >&2\nexit 1\n"),
             QStringLiteral("Adaptive note build failed; preserving raw transcript error=Codex CLI failed: Not logged in")},
            {settings("openAI"), QString(), QStringLiteral("Adaptive note build skipped because provider unavailable issue=OPENAI_API_KEY is not visible to the app")},
        };
        for (const auto& [config, codex, reason] : cases) {
            // A fresh home for each case keeps the log and the note apart, so a reason logged by
            // an earlier case cannot satisfy a later one.
            kelvra::testing::TempHome home;
            if (!codex.isEmpty()) writeFile(home.path() + QStringLiteral("/.local/bin/codex"), codex.toUtf8(), true);
            const Outcome outcome = record(home, config);
            // A failed recap does not make the command fail: the recording is saved, so the exit
            // code stays 0 and the reason is found in the log.
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
            // Without a recap there is no title for the name, which is then six digits, a dash and
            // four digits, for example 260102-0930.md.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}-\\d{4}\\.md$")).match(QFileInfo(outcome.notePath).fileName()).hasMatch(),
                     qPrintable(outcome.output));
            // The transcript note opens with a second-level heading and the title from --title,
            // while a recap opens with a single "#".
            QVERIFY2(outcome.note.startsWith(QStringLiteral("## Budget review \u2014 ")), qPrintable(outcome.note));
            QVERIFY2(outcome.log.contains(QStringLiteral("[pipeline] ") + reason), qPrintable(outcome.log));
        }
    }
};

QTEST_GUILESS_MAIN(RecordRecapsTest)
#include "test_record_recaps.moc"
