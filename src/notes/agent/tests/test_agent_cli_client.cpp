// The agent tool client with fake codex and claude programs installed at their candidate paths in
// a temporary home: the command line and input they get, their answers and failures, the time-out,
// and the private folder that never stays behind.
#include "base/paths.h"
#include "notes/agent/agent_cli_client.h"
#include "notes/agent/agent_cli_error.h"
#include "temp_home.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// A shell script that records how it was run into ~/agent-run/ and then does `body`. `$out` is
// the file that --output-last-message names (codex).
void installTool(const QString& path, const QString& body, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The arguments are written one per line. The loop remembers the previous argument: for
    // "--output-last-message /t/result.txt -" it sets `out` to /t/result.txt, and without that
    // option `out` stays empty. `cat` returns only at the end of the input, so `body` starts after
    // the client has closed the write channel.
    file.write(QStringLiteral("#!/bin/sh\n"
                              "run=\"$HOME/agent-run\"; mkdir -p \"$run\"\n"
                              "printf '%s\\n' \"$@\" > \"$run/args\"; pwd > \"$run/cwd\"; echo $$ > \"$run/pid\"\n"
                              "out=; prev=; for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
                              "cat > \"$run/stdin\"\n")
                   .toUtf8() +
               body.toUtf8() + "\n");
    file.close();
    // Without the execute bit the file is still there, which is what the lookup has to pass over.
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
}

// A missing file reads as an empty string, so a tool that never ran shows up as a failed
// comparison.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Gives each test its own home, where the fake tools are installed and leave their records, and
// its own temporary folder, where the client makes its private ones. `init()` sets both up before
// a test or data row, and `cleanup()` checks the temporary folder before taking them down.
class AgentCLIClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_temp;
    QByteArray m_previousTemp;

    QString codexPath() const { return m_home->path() + QStringLiteral("/.local/bin/codex"); }
    QString claudePath() const { return m_home->path() + QStringLiteral("/.local/bin/claude"); }
    // Reads one record of the last tool run: `args`, `cwd`, `pid`, `stdin` or what a body adds. A
    // later run overwrites them.
    QString run(const QString& name) const { return readAll(m_home->path() + QStringLiteral("/agent-run/") + name); }
    QStringList leftovers() const { return QDir(m_temp->path()).entryList({QStringLiteral("kelvra-agent-*")}, QDir::AllEntries | QDir::Hidden); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testing::TempHome>();
        m_temp = std::make_unique<QTemporaryDir>();
        m_previousTemp = qgetenv("TMPDIR");
        // `QDir::tempPath()` follows TMPDIR on Unix, so the client's folders land here and
        // `leftovers()` sees none from other programs.
        qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    }
    void cleanup()
    {
        // Checked after successes, failures and time-outs alike, so each way out of a run that a
        // test takes is covered without a check of its own.
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
        qputenv("TMPDIR", m_previousTemp);
        m_temp.reset();
        m_home.reset();
    }

    void runsCodexReadOnlyWithThePromptOnItsInput()
    {
        // The blank lines around the answer must go while the two spaces before "last line" stay,
        // since only the ends are trimmed. The chatter on standard output must not reach the
        // answer.
        installTool(codexPath(), QStringLiteral("printf '\\n\\n  {\"sections\": []}\\n  last line\\n\\n' > \"$out\"; echo progress chatter"));
        const QString storage = m_home->path() + QStringLiteral("/Meetings"); // the storage folder
        AgentCLIClient client(10s, AgentCLIBackend::codex, storage);
        QVERIFY(QCoro::waitFor(client.isAvailable()));
        QCOMPARE(QCoro::waitFor(client.availabilityIssue()), std::nullopt);

        // 200,000 characters are more than a pipe usually holds, so the client has to keep writing
        // while the tool reads. The accented letters show that the input is UTF-8.
        const QString prompt = QStringLiteral("The recording \"R\u00e9sum\u00e9\" has ended.\n") + QString(200'000, QLatin1Char('x'));
        const Result<QString> answer = QCoro::waitFor(client.generate(prompt));
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
        QCOMPARE(answer.value(), QStringLiteral("{\"sections\": []}\n  last line"));

        // Pins the text by its length in bytes: an edit of the preamble that changes its length
        // has to change this number too.
        QCOMPARE(AgentCLIClient::postProcessingPreamble().toUtf8().size(), 416);
        QCOMPARE(run(QStringLiteral("stdin")), AgentCLIClient::postProcessingPreamble() + prompt);
        // The test never creates the storage folder, so this also shows that the client makes it
        // before the start.
        QCOMPARE(run(QStringLiteral("cwd")).trimmed(), storage);
        const QStringList arguments = run(QStringLiteral("args")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Nine fixed arguments, then the option, its path and the closing "-": 9 + 3 = 12.
        QCOMPARE(arguments.size(), 12);
        QCOMPARE(arguments.mid(0, 9), (QStringList{QStringLiteral("exec"), QStringLiteral("--sandbox"), QStringLiteral("read-only"), QStringLiteral("--ephemeral"),
                                                   QStringLiteral("--skip-git-repo-check"), QStringLiteral("--color"), QStringLiteral("never"),
                                                   QStringLiteral("-C"), storage}));
        QCOMPARE(arguments.at(9), QStringLiteral("--output-last-message"));
        // A UUID without braces is 32 hexadecimal digits and 4 hyphens, 36 characters, here in
        // upper case. The temporary path is escaped because it may hold characters with a meaning
        // in a pattern.
        QVERIFY(QRegularExpression(QStringLiteral("^%1/kelvra-agent-[0-9A-F-]{36}/result\\.txt$").arg(QRegularExpression::escape(m_temp->path())))
                    .match(arguments.at(10)).hasMatch());
        QCOMPARE(arguments.at(11), QStringLiteral("-"));
        // Codex marks the options that switch its protections off with this word; none may slip
        // into the list.
        QVERIFY(!arguments.join(QLatin1Char(' ')).contains(QStringLiteral("dangerously")));
    }

    void runsClaudeWithReadOnlyToolsAndItsOutputAsTheAnswer()
    {
        installTool(claudePath(), QStringLiteral("printf '\\n  the answer  \\n'"));
        AgentCLIClient client(10s, AgentCLIBackend::claude);
        const Result<QString> answer = QCoro::waitFor(client.generate(QStringLiteral("p")));
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
        QCOMPARE(answer.value(), QStringLiteral("the answer"));
        // Without a storage folder it works in its own private folder.
        QVERIFY2(run(QStringLiteral("cwd")).trimmed().startsWith(m_temp->path() + QStringLiteral("/kelvra-agent-")), qPrintable(run(QStringLiteral("cwd"))));
        // The whole list is compared in order, so a tool added to the allowed ones fails here. No
        // path appears in it: the folder and the result file are set on the process.
        QCOMPARE(run(QStringLiteral("args")).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("--print"), QStringLiteral("--allowedTools"), QStringLiteral("WebSearch,WebFetch,Read,Grep,Glob"),
                              QStringLiteral("--disallowedTools"), QStringLiteral("Bash,Edit,Write,MultiEdit,NotebookEdit"),
                              QStringLiteral("--setting-sources"), QStringLiteral("user"), QStringLiteral("--strict-mcp-config"),
                              QStringLiteral("--no-session-persistence"), QStringLiteral("--output-format"), QStringLiteral("text")}));
    }

    // The tool gets our environment without our secrets.
    void theToolGetsNoSecretOfOurs()
    {
        installTool(claudePath(), QStringLiteral("env > \"$run/env\"; echo answer"));
        // Set in the test's own environment, which is what the client copies for the child.
        qputenv("OPENAI_API_KEY", "sk-ours-alone");
        // The temporary client lives until the end of this statement, and `waitFor` returns only
        // when the answer is there, so the coroutine does not outlast its object.
        const Result<QString> answer = QCoro::waitFor(AgentCLIClient(10s, AgentCLIBackend::claude).generate(QStringLiteral("p")));
        // Unset before the checks, since a failing one returns at once and would leave the key to
        // later tests.
        qunsetenv("OPENAI_API_KEY");
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().description()));
        const QString environment = run(QStringLiteral("env"));
        // Shows that an environment was passed and recorded at all; an empty record would satisfy
        // the next check for the wrong reason.
        QVERIFY(environment.contains(QStringLiteral("HOME=")));
        QVERIFY2(!environment.contains(QStringLiteral("sk-ours-alone")), qPrintable(environment));
    }

    void reportsWhatWentWrong_data()
    {
        // The two enums travel as `int`, which QTest can store without a metatype declaration, and
        // are cast back in the test.
        QTest::addColumn<int>("backend");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        const int codex = static_cast<int>(AgentCLIBackend::codex);
        const int claude = static_cast<int>(AgentCLIBackend::claude);
        // The tool succeeds, but its file holds only white space, which trims to nothing.
        QTest::newRow("blank answer") << codex << QStringLiteral("printf ' \\n\\t\\n' > \"$out\"") << static_cast<int>(AgentCLIError::Kind::emptyResponse)
                                      << QStringLiteral("Codex CLI returned no result.");
        QTest::newRow("no answer at all") << claude << QStringLiteral("true") << static_cast<int>(AgentCLIError::Kind::emptyResponse)
                                          << QStringLiteral("Claude CLI returned no result.");
        // With nothing on standard error the exit code has to serve as the message.
        QTest::newRow("exit 2, silent") << codex << QStringLiteral("exit 2") << static_cast<int>(AgentCLIError::Kind::failed)
                                        << QStringLiteral("Codex CLI failed: exit 2");
        // Standard error is trimmed before it is put into the sentence.
        QTest::newRow("standard error only") << claude << QStringLiteral("echo '  Not logged in \u00b7 Please run /login ' >&2; exit 1")
                                             << static_cast<int>(AgentCLIError::Kind::failed)
                                             << QStringLiteral("Claude CLI failed: Not logged in \u00b7 Please run /login");
        // The exit code outweighs the file: "half" is readable, yet must not be returned as an
        // answer.
        QTest::newRow("answer, then failure") << codex << QStringLiteral("echo half > \"$out\"; echo 'stream error' >&2; exit 3")
                                              << static_cast<int>(AgentCLIError::Kind::failed) << QStringLiteral("Codex CLI failed: stream error");
    }
    void reportsWhatWentWrong()
    {
        QFETCH(int, backend);
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, description);
        const auto chosen = static_cast<AgentCLIBackend>(backend);
        installTool(chosen == AgentCLIBackend::codex ? codexPath() : claudePath(), body);
        AgentCLIClient client(10s, chosen);
        const Result<QString> answer = QCoro::waitFor(client.generate(QStringLiteral("p")));
        QVERIFY(!answer);
        // `code()` gives the kind as a number, so it can be compared with the column directly.
        QCOMPARE(answer.error().code(), kind);
        QCOMPARE(answer.error().description(), description);
    }

    // `exec` lets sleep take over the shell's process, so the recorded pid is that of the process
    // to be stopped, and an ignored TERM stays ignored across it.
    void stopsAToolThatRunsTooLong()
    {
        // It ignores the polite request: only the kill one second later ends it.
        installTool(codexPath(), QStringLiteral("trap '' TERM; exec sleep 30"));
        AgentCLIClient client(500ms, AgentCLIBackend::codex);
        QElapsedTimer clock;
        clock.start();
        const Result<QString> answer = QCoro::waitFor(client.generate(QStringLiteral("p")));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!answer);
        QVERIFY(answer.error().is<AgentCLIError>(AgentCLIError::Kind::timedOut));
        QCOMPARE(answer.error().description(), QStringLiteral("Codex CLI timed out."));
        // 500 ms time-out plus 1 s grace make about 1500 ms. The lower bound leaves 100 ms for
        // timer slack, and the upper one stays far below the 30 s sleep.
        QVERIFY2(elapsed >= 1'400 && elapsed < 6'000, qPrintable(QString::number(elapsed)));
        const pid_t pid = run(QStringLiteral("pid")).trimmed().toInt();
        // A missing record converts to 0, and `kill` with pid 0 would address the test's own
        // process group.
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that was
        // not yet waited for would still answer 0, so -1 shows that it was reaped as well.
        QCOMPARE(::kill(pid, 0), -1);
    }

    void findsOnlyThePreferredToolAtItsPlaces()
    {
        // Only the other tool is installed: codex must be reported as missing, without falling
        // back to claude.
        installTool(claudePath(), QStringLiteral("echo from claude"));
        AgentCLIClient codex(10s, AgentCLIBackend::codex);
        QVERIFY(!QCoro::waitFor(codex.isAvailable()));
        QCOMPARE(QCoro::waitFor(codex.availabilityIssue()), QStringLiteral("Install and authenticate the Codex CLI"));
        const Result<QString> unavailable = QCoro::waitFor(codex.generate(QStringLiteral("p")));
        QVERIFY(!unavailable && unavailable.error().is<AgentCLIError>(AgentCLIError::Kind::unavailable));
        QCOMPARE(unavailable.error().description(), QStringLiteral("Neither Codex nor Claude CLI is available."));

        // A file that is not executable is passed over for a later place; an earlier place wins.
        const QString npmGlobal = m_home->path() + QStringLiteral("/.npm-global/bin/codex");
        // The first file would win by its place but cannot be executed, so the lookup goes on to
        // the npm folder, the last codex candidate.
        installTool(codexPath(), QStringLiteral("echo first > \"$out\""), false);
        installTool(npmGlobal, QStringLiteral("echo npm > \"$out\""));
        QCOMPARE(AgentCLIClient::installation(AgentCLIBackend::codex), (AgentCLIClient::Installation{AgentCLIBackend::codex, npmGlobal}));
        QCOMPARE(QCoro::waitFor(codex.generate(QStringLiteral("p"))).valueOr({}), QStringLiteral("npm"));
        // The same client finds the earlier path as soon as it becomes executable, which a
        // remembered lookup would miss.
        QFile::setPermissions(codexPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QCoro::waitFor(codex.generate(QStringLiteral("p"))).valueOr({}), QStringLiteral("first"));

        const QStringList codexPlaces = AgentCLIClient::candidatePaths(AgentCLIBackend::codex);
        // The Homebrew path must come directly before the one in /usr/local. If both were missing,
        // `indexOf` would give -1 twice and 0 would not equal -1, so that fails too.
        QCOMPARE(codexPlaces.indexOf(QStringLiteral("/opt/homebrew/bin/codex")) + 1, codexPlaces.indexOf(QStringLiteral("/usr/local/bin/codex")));
        // A relative path would make the lookup depend on the current folder.
        for (const QString& place : codexPlaces + AgentCLIClient::candidatePaths(AgentCLIBackend::claude)) QVERIFY(QDir::isAbsolutePath(place));
    }
};

QTEST_GUILESS_MAIN(AgentCLIClientTest)
#include "test_agent_cli_client.moc"
