// The coordinator's live notes: started with a recording when the settings ask for them (or for
// every recording), fed the live transcript, shown in AppState, finished by the post-call job
// instead of the recap, cancelled by a discard; and a fallback file that cannot be written.
#include "app/app_coordinator.h"
#include "transcription/engines/transcription_state.h"
#include "base/logger.h"
#include "base/paths.h"
#include "fake_agent_tool.h"
#include "fake_coordinator_environment.h"
#include "live_notes_fakes.h"
#include "temp_home.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using Kind = LiveNotesPresentation::Kind;

// Qt Test calls init() before and cleanup() after each test slot, so a test starts with its own
// home folder, fakes and export count. Tests drive the coordinator through its public calls and
// judge it by AppState, the fake documents, the prompts the fake agent received and the files on
// disk.
class CoordinatorLiveNotesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;
    testing::FakeCoordinatorEnvironment m_fakes;
    // Shared with the coordinator through the factory in makeCoordinator(), so a test can look at
    // the documents created and rendered while the coordinator still uses them.
    std::shared_ptr<testing::FakeDocuments> m_documents;
    // Counts runs of the ordinary Google Doc export, which must stay at 0 when the live notes
    // already own a document.
    int m_exports = 0;

    // Returns a coordinator whose start() has completed. Live mode is set in the configuration
    // each time; the arguments vary the provider, Google Docs and the switch for every recording,
    // and a given makeRecorder replaces the fake one.
    std::unique_ptr<AppCoordinator> makeCoordinator(PostProcessingProvider provider, bool googleDocs, bool everyRecording = false,
                                                    std::function<std::unique_ptr<Recorder>()> makeRecorder = {})
    {
        CoordinatorEnvironment env = m_fakes.make();
        if (makeRecorder) env.makeRecorder = std::move(makeRecorder);
        env.makeLiveNoteDocuments = [documents = m_documents](const KelvraConfig&) { return documents; };
        // The export captures this to count its runs, so a coordinator must not outlive the test
        // object; each test keeps its own in a local variable.
        env.jobServices.googleDocExport = [this](const NoteSettings&) -> JobServices::GoogleDocExport {
            return [this](QString, QString) -> QCoro::Task<Result<QUrl>> {
                ++m_exports;
                co_return QUrl(QStringLiteral("https://docs.google.com/document/d/x/edit"));
            };
        };
        env.liveNotesForEveryRecording = everyRecording;
        // Short, so that updates come quickly; the 800 ms wait after a discard covers more than
        // two of these delays.
        env.liveNotesUpdateDelay = 300ms;
        KelvraConfig config;
        config.hasCompletedOnboarding = true;
        config.postProcessingProvider = provider;
        config.agentCLIBackend = AgentCLIBackend::codex;
        config.liveNotesMode = LiveNotesMode::live;
        config.createGoogleDoc = googleDocs;
        auto coordinator = std::make_unique<AppCoordinator>(std::move(env), config);
        // Set before start(), so the coordinator finds the speech engine marked as loaded from the
        // beginning.
        coordinator->appState().transcription().parakeetLoaded = true;
        QCoro::waitFor(coordinator->start());
        return coordinator;
    }

    // Speaks on both channels for `seconds`, half a second at a time.
    void speak(double from, double seconds)
    {
        // The times are positions in the recording, not real time: speak(0, 12) feeds 0.5, 1.0 up
        // to 12.0, which is 24 steps on each channel, with only 5 ms of event loop between them.
        // Steps of 0.5 are exact in a double, so the last one is not lost to rounding.
        for (double t = from + 0.5; t <= from + seconds; t += 0.5) {
            m_fakes.feed(Speaker::you, t);
            m_fakes.feed(Speaker::other, t);
            QTest::qWait(5);
        }
    }

private Q_SLOTS:
    void init()
    {
        // Comes first because the fake agent is installed below this home's path.
        m_home = std::make_unique<testing::TempHome>();
        m_fakes = testing::FakeCoordinatorEnvironment();
        // Long words, so that a few seconds of speech are more than the 240 characters an update waits for.
        m_fakes.words = QStringLiteral("engineering requirements deliberately postponed until the documentation reviewers "
                                       "finished their comprehensive assessments yesterday afternoon").split(QLatin1Char(' '));
        // Different words from the local channel, so that finding them in a prompt or note proves
        // the remote side arrived.
        m_fakes.remoteWords = QStringLiteral("marketing departments unexpectedly requested additional infrastructure "
                                             "improvements before announcing the redesigned subscription").split(QLatin1Char(' '));
        m_documents = std::make_shared<testing::FakeDocuments>();
        m_exports = 0;
        // The fake agent tells its two jobs apart by the prompt. The closing prompt gets a title
        // and no further changes; any other prompt gets one bullet under "Plan" carrying the run
        // number, so the text shows which run wrote it.
        testing::installFakeCodex(m_home->path(), QStringLiteral(
            "if grep -q 'The recording has ended' \"$prompt\"; then\n"
            "  printf '{\"title\":\"Release planning\",\"ops\":[],\"reconRequests\":[]}' > \"$out\"\n"
            "else\n"
            "  printf '{\"ops\":[{\"op\":\"add\",\"section\":\"Plan\",\"text\":\"Ship after the review (run %s)\"}],\"reconRequests\":[]}' $n > \"$out\"\n"
            "fi"));
    }
    void cleanup()
    {
        // Runs after a failed test too. The gate is opened and the event loop turned before the
        // home goes, so that work still waiting can end while its folder exists.
        m_fakes.gate->isOpen = true;
        QTest::qWait(50);
        m_home.reset();
    }

    void liveNotesFollowTheRecordingAndMakeItsNote()
    {
        auto coordinator = makeCoordinator(PostProcessingProvider::agentCLI, true);
        AppState& state = coordinator->appState();
        QCoro::waitFor(coordinator->startRecording(std::nullopt, QStringLiteral("Release sync"), RecordingScope::systemAudio));
        QVERIFY(state.state().isRecording());
        const QString docURL = QStringLiteral("https://docs.google.com/document/d/doc1/edit");
        // The document is made asynchronously, so the state is polled until it matches.
        QTRY_COMPARE(state.liveNotesPresentation(), (LiveNotesPresentation{Kind::googleDoc, docURL, QStringLiteral("Collaborative Google Doc ready"), false, std::nullopt}));
        QCOMPARE(m_documents->created.size(), 1);

        speak(0, 12);
        // Each update adds to the same "Plan" section, so there is one section however many runs
        // took place. The long timeout leaves room for the agent's process.
        QTRY_VERIFY_WITH_TIMEOUT(!m_documents->renders.isEmpty() && m_documents->renders.last().sections.size() == 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(state.liveNotesPresentation()->status, QStringLiteral("Google Doc updated"), 20000);
        const QStringList prompts = testing::fakeCodexPrompts(m_home->path());
        QVERIFY(prompts.first().contains(QStringLiteral("Begin the live notes.")));
        QVERIFY(prompts.first().contains(QStringLiteral("marketing departments unexpectedly")));

        std::optional<Result<QString>> finished;
        // Connected before the stop, so the signal cannot be missed.
        connect(coordinator.get(), &AppCoordinator::processingFinished, this, [&finished](const QString&, const Result<QString>& result) { finished = result; });
        QCoro::waitFor(coordinator->stopRecording());
        // The end of stopRecording() is not the end of the note; the result arrives with the
        // signal.
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 30000);
        const Result<QString> note = *finished;
        QVERIFY2(note, qPrintable(note ? QString() : note.error().description()));
        // The file is named by the title from the closing run, not by the "Release sync" given at
        // the start.
        QCOMPARE(note.value(), StorageFolder::standard().notes() + QStringLiteral("/Release planning.md"));
        const QString text = testing::readText(note.value());
        QVERIFY2(text.startsWith(QStringLiteral("# Release planning\n\n## Plan\n\n- Ship after the review (run 1)\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\n## Transcript\n\n")));
        // The fake recorder's files hold no samples, so the job keeps what the live transcription heard.
        QVERIFY2(text.contains(QStringLiteral("additional infrastructure improvements")), qPrintable(text));
        QCOMPARE(state.liveNotesPresentation()->status, QStringLiteral("Collaborative notes finalized"));
        QCOMPARE(state.liveNotesPresentation()->url, docURL);
        QCOMPARE(m_exports, 0); // the live note keeps its own document
        KelvraLogger::flush();
        QVERIFY(testing::readText(Paths::appLog()).contains(QStringLiteral("[processing] Building notes via experimental agent session")));
    }

    void onlyWhenTheSettingsAskOrEveryRecordingIsAsked()
    {
        // Each pair fails one condition: no agent with Google Docs on, then the agent with Google
        // Docs off.
        for (const auto& [provider, google] : {std::pair{PostProcessingProvider::none, true}, std::pair{PostProcessingProvider::agentCLI, false}}) {
            auto coordinator = makeCoordinator(provider, google);
            QCoro::waitFor(coordinator->startRecording(std::nullopt, QStringLiteral("Sync"), RecordingScope::systemAudio));
            // Gives live notes that were started wrongly time to show themselves.
            QTest::qWait(50);
            QCOMPARE(coordinator->appState().liveNotesPresentation(), std::nullopt);
            QCoro::waitFor(coordinator->discardRecording());
        }
        QVERIFY(m_documents->created.isEmpty());

        // Every recording, without Google Docs: the local file.
        auto coordinator = makeCoordinator(PostProcessingProvider::none, false, true);
        QCoro::waitFor(coordinator->startRecording(std::nullopt, QStringLiteral("Sync"), RecordingScope::systemAudio));
        QTRY_COMPARE(coordinator->appState().liveNotesPresentation()->status, QStringLiteral("Live notes saved locally"));
        // For local notes the url field holds a plain file path.
        const QString livePath = coordinator->appState().liveNotesPresentation()->url;
        QVERIFY(livePath.startsWith(StorageFolder::standard().notes() + QLatin1Char('/')) && livePath.endsWith(QStringLiteral("-live.md")));
        QCOMPARE(testing::readText(livePath), QStringLiteral("# Sync\n"));

        // A discard cancels them: no update and no note afterwards.
        speak(0, 8);
        QCoro::waitFor(coordinator->discardRecording());
        // Counted after the discard, so only runs started later would change the number.
        const qsizetype runs = testing::fakeCodexPrompts(m_home->path()).size();
        QTest::qWait(800);
        QCOMPARE(testing::fakeCodexPrompts(m_home->path()).size(), runs);
        // "-live.md" has 8 characters, so "X-live.md" becomes "X.md", the path of the finished
        // note.
        QVERIFY(!QFile::exists(livePath.chopped(8) + QStringLiteral(".md")));
    }

    void aLiveFileThatCannotBeWrittenIsShown()
    {
        // A recorder that, as the capture starts, puts a folder where the live file would go.
        class BlockingRecorder final : public Recorder {
        public:
            void setChunkCallbacks(ChunkCallback, ChunkCallback) override {}
            QCoro::Task<Status<>> start(SystemAudioSource, std::optional<QString>, QString micPath, QString) override
            {
                // Relies on the live file being named by the first 11 characters of the microphone
                // file's name, and on being written after the capture starts. A folder at that
                // path makes opening the file for writing fail.
                QDir().mkpath(StorageFolder::standard().notes() + QLatin1Char('/') + QFileInfo(micPath).fileName().left(11) + QStringLiteral("-live.md"));
                co_return Ok{};
            }
            QCoro::Task<> stop() override { co_return; }
        };
        auto coordinator = makeCoordinator(PostProcessingProvider::agentCLI, true, false, [] { return std::make_unique<BlockingRecorder>(); });
        QCoro::waitFor(coordinator->startRecording(std::nullopt, QStringLiteral("Sync"), RecordingScope::systemAudio));
        // Failing live notes must not stop the recording itself.
        QVERIFY(coordinator->appState().state().isRecording());
        const std::optional<LiveNotesPresentation> shown = coordinator->appState().liveNotesPresentation();
        QVERIFY(shown.has_value());
        QCOMPARE(shown->status, QStringLiteral("Could not initialize live notes"));
        QCOMPARE(shown->kind, Kind::localMarkdown);
        // With no live file to open, the link leads to the storage root.
        QCOMPARE(shown->url, StorageFolder::standard().root());
        QVERIFY(shown->error.has_value());
        // Google Docs is on here, yet no document may be created once the local file has failed.
        QVERIFY(m_documents->created.isEmpty());
        QCoro::waitFor(coordinator->discardRecording());
    }
};

QTEST_GUILESS_MAIN(CoordinatorLiveNotesTest)
#include "test_coordinator_live_notes.moc"
