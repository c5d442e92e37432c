/*
 * Drives recordings from start to finished note through a real AppCoordinator whose recorder,
 * speech passes, meeting watcher, hotkey, audio server, trash and clock are fakes.
 * makeCoordinator() ties the fakes to members of the test class, so a test sets a member, acts on
 * the coordinator and then checks its state, the log and the files in a temporary home. The
 * microphone pass of a post-call job waits at a gate kept for its file, which lets a test choose
 * when and in which order jobs end. init() resets the shared members before a test; cleanup()
 * opens the gates before the home is removed.
 */
#include "app/app_coordinator.h"
#include "app/recording_recovery.h"
#include "transcription/speech_model_error.h"
#include "audio/capture/audio_server_error.h"
#include "audio/capture/capture_error.h"
#include "base/file_system_error.h"
#include "base/logger.h"
#include "base/paths.h"
#include "temp_home.h"
#include "transcription/engines/transcription_state.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <thread>

using namespace kelvra;

namespace {

// Holds a post-call job at its first step (or a recorder's start) until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered, so whoever comes to the gate after it was opened must look at
    // this flag instead of waiting for opened().
    bool isOpen = false;
    void open()
    {
        // Set before the signal, so code resumed by opened() already finds the gate open.
        isOpen = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// What the fake recorders did, shared with the test.
struct RecorderProbe {
    // Counted on entry to start(), so held and failing starts are included.
    int starts = 0;
    int stops = 0;
    // Used up by the next start: a test sets it once and the start after that one succeeds again.
    std::optional<Error> failNextStart;
    std::shared_ptr<Gate> holdNextStart; // the next start returns only once this opens
    // Stays empty until a recorder is given callbacks. Tests use that to tell whether live
    // transcription was connected, and call it to play the audio thread.
    Recorder::ChunkCallback mic;
    Recorder::ChunkCallback system;
    std::function<void(Error)> writeFailure;
    std::optional<SystemAudioSource> lastSource;
};

// Every recorder made by one coordinator reports to the same probe, so the callbacks found there
// belong to the recorder that was set up last.
class FakeRecorder final : public Recorder {
public:
    explicit FakeRecorder(std::shared_ptr<RecorderProbe> probe) : m_probe(std::move(probe)) {}
    void setChunkCallbacks(ChunkCallback onMicChunk, ChunkCallback onSystemChunk) override
    {
        m_probe->mic = std::move(onMicChunk);
        m_probe->system = std::move(onSystemChunk);
    }
    void setWriteFailureCallback(std::function<void(Error)> onWriteFailure) override { m_probe->writeFailure = std::move(onWriteFailure); }
    QCoro::Task<Status<>> start(SystemAudioSource source, std::optional<QString>, QString micPath, QString systemPath) override
    {
        ++m_probe->starts;
        m_probe->lastSource = source;
        // Both orders are taken out of the probe before the first point where this coroutine can
        // be suspended. A newer start made while this one is held therefore finds neither and
        // succeeds at once, which the late-failure test depends on.
        const std::optional<Error> failure = std::exchange(m_probe->failNextStart, std::nullopt);
        const std::shared_ptr<Gate> hold = std::exchange(m_probe->holdNextStart, nullptr);
        // The files are made before the wait and before the failure is reported, so a failing
        // start leaves two files behind for the coordinator to remove.
        for (const QString& path : {micPath, systemPath}) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // Stands for a header that was never filled in, with no samples after it. Recovery has
            // to repair exactly this when a recording was cut off.
            file.write(QByteArray(44, '\0'));
        }
        // Waiting on a gate that is already open would never end, because its signal has passed.
        if (hold && !hold->isOpen) {
            co_await qCoro(hold.get(), &Gate::opened);
        }
        if (failure) {
            // Reported after the gate, so a held start fails only when the test lets it, however
            // much has happened in between.
            co_return *failure;
        }
        co_return Ok{};
    }
    QCoro::Task<> stop() override
    {
        ++m_probe->stops;
        co_return;
    }

private:
    std::shared_ptr<RecorderProbe> m_probe;
};

// Hears "hello there" in every window it is given.
class HelloService final : public WhisperTranscribing {
public:
    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> samples) override
    {
        // The samples come at 16000 a second, so 12800 samples last 0.8 seconds and the segment
        // ends at 0.8. With 32000 samples it would be 2 seconds, but the end is capped at 1.0.
        const double seconds = static_cast<double>(samples.size()) / 16000.0;
        co_return QVector<TranscriptSegment>{{Speaker::you, QStringLiteral(" hello there"), 0.1, std::min(1.0, seconds), std::nullopt, std::nullopt, false}};
    }
};

// Keeps the callbacks in the open so that a test can play a meeting's start and end by calling
// them, and counts what the coordinator tells the watcher.
class FakeWatcher final : public MeetingWatching {
public:
    void setCallbacks(std::function<void(SystemAudioSource, QString)> started, std::function<void()> ended) override
    {
        onStarted = std::move(started);
        onEnded = std::move(ended);
    }
    void startWatching() override { ++watching; }
    // Goes up when the coordinator reports that a meeting it was told about did not get its
    // recording.
    void recordingStartFailed() override { ++refusals; }
    std::function<void(SystemAudioSource, QString)> onStarted;
    std::function<void()> onEnded;
    int watching = 0;
    int refusals = 0;
};

class FakeHotkeys final : public HotkeyRegistering {
public:
    // The callback is dropped: tests call toggleRecordingFromHotkey() directly, and only the
    // registration itself is counted here.
    void setPressedCallback(std::function<void()>) override {}
    Status<> registerHotkey() override
    {
        ++registrations;
        return Ok{};
    }
    void unregisterHotkey() override {}
    int registrations = 0;
};

// The audio server as the start-up sees it: whether it answers, and the watch that tells when it
// may have appeared (its notices come from a thread of their own, as the real watch's do).
struct FakeAudioServer {
    bool up = true;
    // Goes up with each access check, whether the server answers or not, so a test can see that a
    // notice led to a new attempt.
    int checks = 0;
    int watches = 0;
    std::function<void()> notice; // the running watch's
    bool watching = false;

    // The flag follows the lifetime of this object, so watching tells whether the coordinator
    // still holds its watch. The reference needs the server to outlive the watch; it is a member
    // of the test class, while coordinators are local to a test.
    struct Watch final : AudioDeviceWatch {
        explicit Watch(FakeAudioServer& server) : server(server) { server.watching = true; }
        ~Watch() override { server.watching = false; }
        FakeAudioServer& server;
    };

    // The callback is copied into the thread, and join() makes sure that it has run there before
    // this returns. What it causes on the main thread comes later, so tests wait for the effect.
    void noticeFromAnotherThread() { std::thread([changed = notice] { changed(); }).join(); }
};

QString readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty text, so a missing file shows up as a failed
    // comparison of its contents.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class AppCoordinatorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;
    std::shared_ptr<RecorderProbe> m_probe;
    std::map<QString, std::shared_ptr<Gate>> m_gates; // by microphone file
    // The coordinator's clock. File names and the retention sweep depend on it, and it moves only
    // when a test moves it.
    QDateTime m_now;
    FakeWatcher m_watcher;
    FakeHotkeys m_hotkeys;
    FakeAudioServer m_audioServer;
    int m_enginePreparations = 0;
    QStringList m_trashed;
    QVector<bool> m_startAtLoginApplied;
    Status<> m_startAtLoginResult = Ok{};
    // Fails only the microphone pass; the system pass still returns its words.
    bool m_failMicPass = false;
    bool m_noModel = false; // the file passes fail as the engine does without its model
    // Notes are exported to Google Docs: each export answers with the next of these (empty: it fails).
    bool m_exportsToGoogleDocs = false;
    QStringList m_googleDocs;
    // Copied into the settings by makeCoordinator(), so a test has to change it before that call.
    std::int64_t m_retentionDays = 7;

    // Makes the gate on first use. The job does the same for itself, so it does not matter whether
    // the test or the job asks first; both end up with the same gate for a path.
    Gate& gateFor(const QString& micPath)
    {
        auto& gate = m_gates[micPath];
        if (!gate) gate = std::make_shared<Gate>();
        return *gate;
    }

    // Some members are read once, here: the retention days and the Google Docs switch go into the
    // settings. The failure flags, the queue of documents, the clock and the state of the audio
    // server are read through this at each call, so a test may change them while the coordinator
    // lives. Start-up has been awaited when this returns.
    std::unique_ptr<AppCoordinator> makeCoordinator(bool modelLoaded, bool onboarded = true)
    {
        CoordinatorEnvironment env;
        // Captures the probe by value, so a recorder shares ownership of the probe of its own test
        // and never reaches one made later by init().
        env.makeRecorder = [probe = m_probe] { return std::make_unique<FakeRecorder>(probe); };
        env.parakeetService = std::make_shared<HelloService>();
        env.whisperService = env.parakeetService;
        env.jobServices.transcribeFile = [this](std::shared_ptr<WhisperTranscribing>, QString path, Speaker speaker, bool,
                                                JobServices::SegmentsCallback onUpdate) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            // Both failures come before the gate, so a job that fails here ends without the test
            // opening anything.
            if (m_noModel) co_return SpeechModelError(SpeechModelError::Kind::parakeetModelNotLoaded);
            if (m_failMicPass && speaker == Speaker::you) co_return Error(QStringLiteral("Test"), 1, QStringLiteral("engine exploded"));
            const QVector<TranscriptSegment> list{{speaker, speaker == Speaker::you ? QStringLiteral("from the file") : QStringLiteral("remote words"),
                                                   1, 2, std::nullopt, std::nullopt, false}};
            // The list is handed over before the wait, so a test can see the corrected text on
            // screen while the job is still held.
            co_await onUpdate(list);
            // Only the microphone pass is held; the system pass runs through without a gate.
            if (speaker == Speaker::you) {
                // The local copy shares ownership, so the gate stays alive while this coroutine
                // waits on it, even if the map is emptied. Looking up an unknown path inserts an
                // empty pointer, which the next line fills.
                std::shared_ptr<Gate> gate = m_gates[path];
                if (!gate) gate = m_gates[path] = std::make_shared<Gate>();
                if (!gate->isOpen) co_await qCoro(gate.get(), &Gate::opened);
            }
            co_return list;
        };
        env.jobServices.rmsLevels = [](QVector<TranscriptSegment> segments, QString) -> QCoro::Task<Result<QVector<float>>> {
            // The same level for each segment, so loudness gives no ground to prefer one over
            // another.
            co_return QVector<float>(segments.size(), 0.1F);
        };
        env.jobServices.diarize = [](QVector<TranscriptSegment> segments, QString, JobServices::Progress) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            // The segments come back as they were, so speakers stay as the file passes named them.
            co_return segments;
        };
        env.jobServices.makeTextClient = [](const NoteSettings&) { return std::make_unique<NoPolishClient>(); };
        env.jobServices.googleDocExport = [this](const NoteSettings&) -> JobServices::GoogleDocExport {
            return [this](QString, QString) -> QCoro::Task<Result<QUrl>> {
                // Documents are handed out from the front. An empty entry and a used-up list both
                // make the export fail.
                const QString document = m_googleDocs.isEmpty() ? QString() : m_googleDocs.takeFirst();
                if (document.isEmpty()) co_return Error(QStringLiteral("Test"), 1, QStringLiteral("Google said no"));
                co_return QUrl(document);
            };
        };
        env.meetingWatcher = &m_watcher;
        env.hotkeys = &m_hotkeys;
        env.prepareSelectedEngine = [this]() -> QCoro::Task<> {
            ++m_enginePreparations;
            co_return;
        };
        env.checkAudioAccess = [this]() -> QCoro::Task<Status<>> {
            ++m_audioServer.checks;
            if (m_audioServer.up) co_return Ok{};
            co_return AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("Connection refused"));
        };
        env.watchAudioServer = [this](std::function<void()> changed) -> std::unique_ptr<AudioDeviceWatch> {
            ++m_audioServer.watches;
            // Kept so that a test can send notices. Each new watch replaces it, and the count
            // above shows whether a second watch was ever made.
            m_audioServer.notice = std::move(changed);
            return std::make_unique<FakeAudioServer::Watch>(m_audioServer);
        };
        env.moveToTrash = [this](const QString& path) {
            m_trashed.append(QFileInfo(path).fileName());
            // The file is really deleted, so tests can check the folder for its absence and
            // m_trashed for its name.
            QFile::remove(path);
        };
        env.applyStartAtLogin = [this](bool enabled) {
            // Noted before the result is returned, so attempts that fail are in the list as well.
            m_startAtLoginApplied.append(enabled);
            return m_startAtLoginResult;
        };
        env.now = [this] { return m_now; };
        env.spoolerWriteDelay = std::chrono::milliseconds(50);
        KelvraConfig config;
        config.hasCompletedOnboarding = onboarded;
        config.recordingRetentionDays = m_retentionDays;
        config.createGoogleDoc = m_exportsToGoogleDocs;
        auto coordinator = std::make_unique<AppCoordinator>(std::move(env), config);
        // The fake engine preparation loads nothing, so the flag is set by hand. It has to be set
        // before start() for the start-up work to see the model as loaded.
        coordinator->appState().transcription().parakeetLoaded = modelLoaded;
        QCoro::waitFor(coordinator->start());
        return coordinator;
    }

    // A new recording a minute after the last, so its files are named apart.
    void startManual(AppCoordinator& coordinator)
    {
        // More than a full minute, so the minute in the name always changes. From 14:05:00 the
        // first recording starts at 14:06:01 and the second at 14:07:02.
        m_now = m_now.addSecs(61);
        QCoro::waitFor(coordinator.startRecording(std::nullopt, QStringLiteral("Manual Recording"), RecordingScope::systemAudio));
    }

    static QString logText()
    {
        // Flushed first, so that lines logged just before this call are in the file when it is
        // read.
        KelvraLogger::flush();
        return readAll(Paths::appLog());
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so a test starts from
    // the same clock, default flags and an empty home.
    void init()
    {
        m_home = std::make_unique<testing::TempHome>();
        // A new object instead of a reset one: a recorder left over from an earlier test would
        // still write to the old probe and cannot disturb the new counts.
        m_probe = std::make_shared<RecorderProbe>();
        m_gates.clear();
        m_trashed.clear();
        m_startAtLoginApplied.clear();
        m_startAtLoginResult = Ok{};
        m_failMicPass = false;
        m_noModel = false;
        m_exportsToGoogleDocs = false;
        m_googleDocs.clear();
        m_retentionDays = 7;
        // Assigned in place, so the address that makeCoordinator() hands to the coordinator stays
        // that of the member.
        m_watcher = FakeWatcher();
        m_hotkeys = FakeHotkeys();
        m_audioServer = FakeAudioServer();
        m_enginePreparations = 0;
        m_now = QDateTime(QDate(2026, 3, 3), QTime(14, 5));
    }

    void cleanup()
    {
        // Runs after failed tests too, so a job that a test never released is not left waiting for
        // ever.
        for (auto& [path, gate] : m_gates) gate->open(); // let any held job end
        // Keeps the event loop running for a moment, so released jobs can come to an end while
        // their files still exist. Only then is the home removed.
        QTest::qWait(50);
        m_home.reset();
    }

    // Start-up does its work without a speech model, and so does recording: the files are written,
    // but no callback for live chunks is connected. The log has to say why, through
    // transcriptionReady=false.
    void startWithoutAModelRecordsFilesOnly()
    {
        auto coordinator = makeCoordinator(false);
        QCOMPARE(m_watcher.watching, 1);
        startManual(*coordinator);
        QVERIFY(coordinator->appState().state().isRecording());
        QCOMPARE(coordinator->appState().statusText(), QStringLiteral("Recording: Manual Recording"));
        QVERIFY(!m_probe->mic); // no live transcription without a model
        QVERIFY(m_probe->lastSource->isAllSystemAudio());
        QVERIFY(logText().contains(QStringLiteral("[recording] Start requested title=Manual Recording scope=systemAudio mic=")));
        QVERIFY(logText().contains(QStringLiteral("engine=parakeet transcriptionReady=false")));
        QVERIFY(logText().contains(QStringLiteral("[recording] Recorder started successfully title=Manual Recording scope=systemAudio")));
    }

    // The first recording's job is held at its gate while a second recording starts, so the job
    // ends under a running recording. Its end may lower the count and add a note, but not change
    // the state on screen.
    void stopThenStartAtOnceKeepsTheNewRecordingOnScreen()
    {
        auto coordinator = makeCoordinator(false);
        startManual(*coordinator);
        // Taken while the recording is current. The path is the key of its job's gate, and the
        // coordinator names another file once the next recording starts.
        const QString firstMic = *coordinator->currentMicRecordingPath();
        QCoro::waitFor(coordinator->stopRecording());
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 1);
        QVERIFY(coordinator->appState().processingStartedAt());
        QCOMPARE(coordinator->appState().state().kind, RecordingState::Kind::processing);
        // A job in the background does not block a new recording.
        QVERIFY(coordinator->canStartNewRecording());

        startManual(*coordinator);
        QCOMPARE(coordinator->appState().statusText(), QStringLiteral("Recording: Manual Recording \u2022 1 processing"));

        // Created before the gate is opened, so the end of the job cannot be missed.
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        gateFor(firstMic).open();
        QVERIFY(finished.wait(5000));
        QVERIFY(coordinator->appState().state().isRecording()); // the old job's texts never replace it
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 0);
        QVERIFY(!coordinator->appState().processingStartedAt());
        QCOMPARE(coordinator->appState().recentNotes().size(), 1);
    }

    // Two jobs wait at the same time and are released in the order of their recordings. The state
    // belongs to the newer one: the end of the older job only lowers the count from 2 to 1, and
    // done appears when the newer job ends.
    void aJobEndingAfterANewerRecordingLeavesItsStateAlone()
    {
        auto coordinator = makeCoordinator(false);
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        startManual(*coordinator);
        const QString firstMic = *coordinator->currentMicRecordingPath();
        QCoro::waitFor(coordinator->stopRecording());
        startManual(*coordinator);
        const QString secondMic = *coordinator->currentMicRecordingPath();
        QCoro::waitFor(coordinator->stopRecording());
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 2);
        // The total is part of the status text only while more than one job runs. The state
        // compared further down, with one job left, has the plain text.
        QCOMPARE(coordinator->appState().statusText(), QStringLiteral("Transcribing audio... (2 total)"));

        gateFor(firstMic).open();
        QVERIFY(finished.wait(5000));
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 1);
        QCOMPARE(coordinator->appState().state(), RecordingState::processing(QStringLiteral("Transcribing audio...")));

        gateFor(secondMic).open();
        QVERIFY(finished.wait(5000));
        QCOMPARE(coordinator->appState().state(), RecordingState::done());
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 0);
        QVERIFY(!coordinator->appState().processingStartedAt());
        // The done state stays until it is dismissed; nothing in this test clears it on its own.
        coordinator->dismissStatus();
        QCOMPARE(coordinator->appState().state(), RecordingState::idle());
    }

    // A note exported to Google Docs outside live notes: the done state keeps the document's address
    // until it is dismissed, and the log names it. The next note, whose export fails, shows none.
    void anExportedNoteOffersItsDocumentWhenDone()
    {
        m_exportsToGoogleDocs = true;
        const QString document = QStringLiteral("https://docs.google.com/document/d/1a2b/edit");
        // One answer for each of the two notes, in order: the first export gets the address, the
        // second takes the empty entry and fails.
        m_googleDocs = {document, QString()};
        auto coordinator = makeCoordinator(false);
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        // Walks through the same two values as the queue, now as what the done state must carry.
        // The second round also shows that the first address is not carried over.
        for (const QString& shown : {document, QString()}) {
            startManual(*coordinator);
            const QString mic = *coordinator->currentMicRecordingPath();
            QCoro::waitFor(coordinator->stopRecording());
            gateFor(mic).open();
            QVERIFY(finished.wait(5000));
            QCOMPARE(coordinator->appState().state(), RecordingState::done(shown));
            coordinator->dismissStatus();
            QCOMPARE(coordinator->appState().state(), RecordingState::idle());
        }
        const QString log = logText();
        // The line break is part of the text looked for, so the address must be the last thing on
        // its line.
        QVERIFY2(log.contains(QStringLiteral("[processing] Exported note to Google Docs: ") + document + QLatin1Char('\n')), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[processing] Optional Google Docs export failed error=Google said no")));
    }

    // Covers a discard with an older job still running and one with nothing in the background. The
    // first must not claim to be idle while work goes on, and must leave the older job and its
    // count alone.
    void discardWhileAJobRuns()
    {
        auto coordinator = makeCoordinator(false);
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        startManual(*coordinator);
        const QString firstMic = *coordinator->currentMicRecordingPath();
        QCoro::waitFor(coordinator->stopRecording());

        startManual(*coordinator);
        const QString mic = *coordinator->currentMicRecordingPath();
        const QString system = *coordinator->currentSystemRecordingPath();
        QCoro::waitFor(coordinator->discardRecording());
        QCOMPARE(coordinator->appState().state(), RecordingState::processing(QStringLiteral("Finishing previous meeting\u2026")));
        // Compared as a list, so the microphone file has to go first and nothing else may go with
        // the two files.
        QCOMPARE(m_trashed, QStringList({QFileInfo(mic).fileName(), QFileInfo(system).fileName()}));
        QVERIFY(!QFile::exists(mic) && !QFile::exists(system));
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 1);
        QVERIFY(logText().contains(QStringLiteral("[recording] Recording discarded (WAV files moved to Trash)")));

        // Once that job ends nothing is left to finish, and the placeholder gives way.
        gateFor(firstMic).open();
        // The discarded recording never becomes a job, so the one signal awaited here is that of
        // the first recording.
        QVERIFY(finished.wait(5000));
        QCOMPARE(coordinator->appState().state(), RecordingState::idle());

        // With nothing in the background a discard goes straight back to idle.
        startManual(*coordinator);
        QCoro::waitFor(coordinator->discardRecording());
        QCOMPARE(coordinator->appState().state(), RecordingState::idle());
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 0);
    }

    // Recordings started within one minute each keep their own notes, raw files and WAV files: two
    // in the same second (the first one's job still running), a third after that minute's notes exist.
    void recordingsOfTheSameMinuteKeepTheirOwnFiles()
    {
        auto coordinator = makeCoordinator(false);
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        QStringList mics;
        const QStringList titles{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")};
        for (int i = 0; i < 2; ++i) {
            // Set back to the same second in each round, so the second recording meets the names
            // of the first while the first job is still held at its gate.
            m_now = QDateTime(QDate(2026, 3, 3), QTime(14, 5, 10));
            QCoro::waitFor(coordinator->startRecording(std::nullopt, titles[i], RecordingScope::systemAudio));
            mics.append(*coordinator->currentMicRecordingPath());
            QCoro::waitFor(coordinator->stopRecording());
        }
        // WAV files are named to the second, so the clash is settled by a number after the time
        // and before the track's name.
        QCOMPARE(QFileInfo(mics[1]).fileName(), QStringLiteral("260303-140510-2-mic.wav"));
        for (const QString& mic : mics) gateFor(mic).open();
        // Counts all signals so far instead of waiting for the next one, because both jobs may end
        // close together and a single wait could take two for one.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);

        // Forty seconds later the WAV name is free again, but the notes are named by the minute,
        // so the clash is now with the notes of the first two.
        m_now = QDateTime(QDate(2026, 3, 3), QTime(14, 5, 50));
        QCoro::waitFor(coordinator->startRecording(std::nullopt, titles[2], RecordingScope::systemAudio));
        // Opened before the stop: the job comes to an open gate later and goes straight through.
        gateFor(*coordinator->currentMicRecordingPath()).open();
        QCoro::waitFor(coordinator->stopRecording());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 5000);

        // The three recordings share one minute, so their notes are told apart by -2 and -3. The
        // title in the heading shows that no recording wrote over the file of another.
        const QStringList bases{QStringLiteral("260303-1405"), QStringLiteral("260303-1405-2"), QStringLiteral("260303-1405-3")};
        for (int i = 0; i < 3; ++i) {
            for (const QString& path : {StorageFolder::standard().notes() + QLatin1Char('/') + bases[i] + QStringLiteral(".md"),
                                        StorageFolder::standard().notes() + QLatin1Char('/') + bases[i] + QStringLiteral("-raw.md")}) {
                QVERIFY2(readAll(path).startsWith(QStringLiteral("## ") + titles[i] + QStringLiteral(" \u2014 ")), qPrintable(path));
            }
            QVERIFY(QFile::exists(StorageFolder::standard().recordings() + QLatin1Char('/') + bases[i] + QStringLiteral("-raw.txt")));
        }
    }

    // One recording at a time per storage folder, also across coordinators (another program):
    // the second start is refused with a clear error and records nothing; after the first
    // stops, the folder is free again.
    // A file that cannot be written (a full disk) ends the recording at once and says so; the note
    // is made from what was kept, the recordings stay, and the end state says it stopped early.
    void aWriteFailureStopsTheRecordingAndSaysSo()
    {
        auto coordinator = makeCoordinator(true);
        QSignalSpy told(coordinator.get(), &AppCoordinator::recordingWriteFailed);
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        QVector<RecordingState> states;
        // The failure state is soon replaced by that of the job, so each change of state is
        // collected. Signals that leave the state as it was are skipped, which keeps repeats out
        // of the list.
        connect(&coordinator->appState(), &AppState::changed, this, [&] {
            if (states.isEmpty() || !(states.last() == coordinator->appState().state())) states.append(coordinator->appState().state());
        });
        startManual(*coordinator);
        const QString mic = *coordinator->currentMicRecordingPath();
        const QString system = *coordinator->currentSystemRecordingPath();
        const FileSystemError full(FileSystemError::Kind::write, mic, QStringLiteral("No space left on device"));
        m_probe->writeFailure(full); // from the audio thread in real life: it arrives queued
        // A second report for the same recording, as a recorder with two files may give. It must
        // lead neither to a second message nor to a second stop.
        m_probe->writeFailure(full);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().at(1).toString(), full.description());
        QVERIFY(!coordinator->activeRecordingID()); // stopped, not recording on into nothing
        QTRY_COMPARE(m_probe->stops, 1);
        QVERIFY(states.contains(RecordingState::error(QStringLiteral("Recording failed: ") + full.description())));

        gateFor(mic).open();
        QVERIFY(finished.wait(5000));
        // The second argument carries the outcome of the job. It holds a value here: the early end
        // does not stop the note from being made.
        QVERIFY(finished.first().at(1).value<Result<QString>>().hasValue());
        // The wording changes with the stage: "Recording failed" at the moment of the failure,
        // "Recording stopped early" once the job is through. A plain done would hide that part of
        // the meeting is missing.
        QCOMPARE(coordinator->appState().state(), RecordingState::error(QStringLiteral("Recording stopped early: ") + full.description()));
        QVERIFY(QFile::exists(mic) && QFile::exists(system));
        QVERIFY(logText().contains(QStringLiteral("[recording] Recording write failed; stopping the recording error=") + full.description()));
    }

    // A recording left behind by a killed program is found at the next start, kept from the
    // retention sweep, and made into a note from its repaired files and its spooled transcript.
    void anInterruptedRecordingIsFoundAndProcessed()
    {
        QString mic;
        QString base;
        {
            // The inner block destroys this coordinator without a stop or a discard, which plays
            // the killed program and frees the storage folder for the next one.
            auto crashed = makeCoordinator(true);
            startManual(*crashed);
            mic = *crashed->currentMicRecordingPath();
            // Cuts the name down to the minute, which is how notes and raw files are named:
            // 260303-140601-mic.wav becomes 260303-1406, eleven characters.
            base = QFileInfo(mic).fileName().left(11);
            // Nothing was stopped: the files keep their zero headers, the marker stays.
        }
        // Written by hand in the place of the transcript that a running recording would have
        // spooled.
        QFile spooled(StorageFolder::standard().recordings() + QLatin1Char('/') + base + QStringLiteral("-raw.txt"));
        QVERIFY(spooled.open(QIODevice::WriteOnly));
        spooled.write("[00:01] **You:** spooled words\n[00:03] **Other:** remote words");
        spooled.close();

        m_failMicPass = true; // the spooled transcript stands in for the microphone
        auto coordinator = makeCoordinator(true);
        const QVector<UnfinishedRecording> found = coordinator->appState().unfinishedRecordings();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().files.micWav(), mic);
        QCOMPARE(found.first().title, QStringLiteral("Manual Recording"));
        QCOMPARE(found.first().files.baseName, base);

        // The failing microphone pass returns before its gate, so this can be awaited to the end
        // without opening one.
        const QVector<Result<QString>> results = QCoro::waitFor(coordinator->unfinishedRecordings().process());
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().hasValue(), qPrintable(results.first().hasValue() ? QString() : results.first().error().description()));
        QCOMPARE(results.first().value(), StorageFolder::standard().notes() + QLatin1Char('/') + base + QStringLiteral(".md"));
        const QString note = readAll(results.first().value());
        QVERIFY2(note.contains(QStringLiteral("**You:** spooled words")) && note.contains(QStringLiteral("remote words")), qPrintable(note));
        // The file began as zero bytes, so these four letters show that its header was repaired.
        QCOMPARE(readAll(found.first().files.systemWav()).left(4), QStringLiteral("RIFF"));
        QVERIFY(coordinator->appState().unfinishedRecordings().isEmpty());
        QVERIFY(QDir(StorageFolder::standard().recordings()).entryList({QStringLiteral("*-recording.json")}, QDir::Files).isEmpty());
        QCOMPARE(coordinator->appState().state(), RecordingState::done());
        // The next coordinator stands for one more start of the program: what was processed must
        // not be offered again.
        coordinator.reset();
        QVERIFY(makeCoordinator(true)->appState().unfinishedRecordings().isEmpty());
    }

    // Recovery touches only regular files of its own: a microphone file that is a symbolic link to
    // a file elsewhere, or a FIFO, leaves its recording alone (listed nowhere, the target unchanged,
    // nothing blocks).
    void recoveryTouchesOnlyItsOwnRegularFiles()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("precious.bin"));
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        // Shaped like a cut-off recording: an unfilled header and some samples. A repair that
        // followed the link would write into its first bytes, and the comparison at the end would
        // show it.
        precious.write(QByteArray(44 + 320, '\0'));
        precious.close();
        QStringList mics;
        // Each round leaves one interrupted recording behind. startManual() moves the clock, so
        // the two have different names.
        for (int i = 0; i < 2; ++i) {
            auto crashed = makeCoordinator(true);
            startManual(*crashed);
            mics.append(*crashed->currentMicRecordingPath());
        }
        QVERIFY(QFile::remove(mics.at(0)) && QFile::link(target, mics.at(0)));
        QVERIFY(QFile::remove(mics.at(1)));
        // Opening a FIFO for reading normally blocks until somebody opens it for writing. Nobody
        // does here, so code that opened it that way would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(mics.at(1)).constData(), 0600), 0);

        auto coordinator = makeCoordinator(true);
        QVERIFY(coordinator->appState().unfinishedRecordings().isEmpty());
        // Processing has to skip the two as well, not only the list: with nothing to do it returns
        // no results.
        QVERIFY(QCoro::waitFor(coordinator->unfinishedRecordings().process()).isEmpty());
        QCOMPARE(readAll(target), QString::fromLatin1(QByteArray(44 + 320, '\0')));
        for (const QString& mic : mics) {
            QVERIFY(logText().contains(QStringLiteral("Recording left alone: its audio is not a regular file path=") + QFileInfo(mic).fileName()));
        }
    }

    // A recording whose note could not be made (here: no speech model, nothing heard live) is no
    // dead end: its marker keeps the reason, it is listed, the retention sweep leaves it alone while
    // it takes a processed recording's files, and once the model is there it becomes a note.
    void aRecordingWithoutItsNoteWaitsForTheModel()
    {
        // Both are set before the coordinator is made, because the retention days are copied into
        // its settings there.
        m_noModel = true;
        m_retentionDays = 1;
        auto coordinator = makeCoordinator(false);
        startManual(*coordinator);
        const QString mic = *coordinator->currentMicRecordingPath();
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        QCoro::waitFor(coordinator->stopRecording());
        // Without a model the pass returns before its gate, so the signal comes without the test
        // releasing the job.
        QTRY_COMPARE(finished.count(), 1); // the job fails at once
        QVERIFY(!finished.first().at(1).value<Result<QString>>().hasValue());
        const QVector<UnfinishedRecording> waiting = coordinator->appState().unfinishedRecordings();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().files.micWav(), mic);
        // The reason is kept with the recording in the words of the engine, so the list can say
        // what is needed.
        QCOMPARE(waiting.first().failure, std::optional<QString>(QStringLiteral(
                                              "Microphone transcription failed: No Parakeet model is loaded for transcription.")));
        QCOMPARE(RecordingRecovery::interruptedCount(waiting), 0); // no "interrupted" notice for it
        QCOMPARE(RecordingMarker::read(waiting.first().files.marker()).value().scope, QStringLiteral("systemAudio"));
        coordinator.reset();

        // Eight days on, with one day of retention: a processed recording's files go, this one's stay.
        const QString processed = StorageFolder::standard().recordings() + QStringLiteral("/260101-090000-mic.wav");
        // An empty file without a marker beside it: nothing shows that it still waits for a note,
        // so the sweep may take it.
        QFile old(processed);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // The files just written carry real modification times, so the pretended time is counted
        // from the real clock and lies eight days after them.
        m_now = QDateTime::currentDateTime().addDays(8);
        m_noModel = false;
        // The sweep is part of start-up, so its effect can be checked as soon as this returns.
        coordinator = makeCoordinator(true);
        QVERIFY(!QFile::exists(processed));
        for (const QString& path : waiting.first().paths()) QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(coordinator->appState().unfinishedRecordings().size(), 1);

        // With the model it is made into a note, by its name, and waits no more.
        gateFor(mic).open();
        // The gate had to be opened first: this waits for the whole job, and nothing after it
        // could let the job go on.
        const QVector<Result<QString>> results =
            QCoro::waitFor(coordinator->unfinishedRecordings().process(UnfinishedRecordings::named(waiting.first().files.baseName)));
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().hasValue(), qPrintable(results.first().hasValue() ? QString() : results.first().error().description()));
        // The note gets the name that was set aside for it when the recording was made, not one
        // from the time of processing.
        QCOMPARE(results.first().value(), waiting.first().files.note());
        QVERIFY(coordinator->appState().unfinishedRecordings().isEmpty());
        QVERIFY(!QFile::exists(waiting.first().files.marker()));
    }

    // The other way out for an interrupted recording: discarding moves its files to the trash, and
    // the list is empty as soon as the call returns.
    void anInterruptedRecordingCanBeDiscarded()
    {
        QString mic;
        {
            auto crashed = makeCoordinator(true);
            startManual(*crashed);
            mic = *crashed->currentMicRecordingPath();
        }
        auto coordinator = makeCoordinator(true);
        QCOMPARE(coordinator->appState().unfinishedRecordings().size(), 1);
        // Copied before the discard, since the list they come from is emptied by it.
        const QStringList files = coordinator->appState().unfinishedRecordings().first().paths();
        coordinator->unfinishedRecordings().discard();
        QVERIFY(coordinator->appState().unfinishedRecordings().isEmpty());
        QVERIFY(m_trashed.contains(QFileInfo(mic).fileName()));
        for (const QString& path : files) QVERIFY2(!QFile::exists(path), qPrintable(path));
    }

    // A recording that another program (here: another coordinator) is making is not interrupted.
    void aRunningRecordingIsNotTakenForAnInterruptedOne()
    {
        // Stays alive to the end of the test, so its claim on the folder holds while the second
        // coordinator looks for interrupted recordings.
        auto recording = makeCoordinator(true);
        startManual(*recording);
        QVERIFY(recording->appState().state().isRecording());
        auto other = makeCoordinator(true);
        QVERIFY(other->appState().unfinishedRecordings().isEmpty());
    }

    // Two coordinators in one home stand for two programs. The refusal has to come before a
    // recorder is started and before a file is made, so the count of starts stays at 1 and the
    // folder lists the same files as before.
    void aSecondRecorderOnTheSameFolderIsRefused()
    {
        auto first = makeCoordinator(false);
        auto second = makeCoordinator(false);
        startManual(*first);
        QVERIFY(first->appState().state().isRecording());
        const QStringList filesBefore = QDir(StorageFolder::standard().recordings()).entryList(QDir::Files);

        startManual(*second);
        QCOMPARE(second->appState().state(),
                 RecordingState::error(QStringLiteral("Recording failed: Another recording is already running in this storage folder.")));
        QCOMPARE(m_probe->starts, 1);
        QVERIFY(second->canStartNewRecording());
        QCOMPARE(QDir(StorageFolder::standard().recordings()).entryList(QDir::Files), filesBefore);
        QVERIFY(first->appState().state().isRecording());

        QCoro::waitFor(first->stopRecording());
        // The folder is free as soon as the first recording has stopped; its job is still held at
        // the gate at this point.
        startManual(*second);
        QVERIFY(second->appState().state().isRecording());
        QCOMPARE(m_probe->starts, 2);
        QCoro::waitFor(second->discardRecording());
    }

    // The fake recorder has already made both WAV files when it reports the failure, so an empty
    // recordings folder shows that the coordinator removed them. The empty notes folder shows that
    // no note was begun.
    void aFailedStartCleansUp()
    {
        auto coordinator = makeCoordinator(true);
        m_probe->failNextStart = CaptureError(CaptureError::Kind::noMicrophone);
        startManual(*coordinator);
        QCOMPARE(coordinator->appState().state(), RecordingState::error(QStringLiteral("Recording failed: No microphone is available.")));
        QVERIFY(coordinator->canStartNewRecording());
        QVERIFY(QDir(StorageFolder::standard().recordings()).entryList(QDir::Files).isEmpty()); // both WAV files removed
        QVERIFY(QDir(StorageFolder::standard().notes()).entryList(QDir::Files).isEmpty());
        QVERIFY(logText().contains(QStringLiteral("[recording] Recorder start failed error=No microphone is available.")));

        // The next start works.
        startManual(*coordinator);
        QVERIFY(coordinator->appState().state().isRecording());
    }

    // A start whose capture fails only after the user stopped or discarded it, and perhaps began a
    // newer recording, leaves everything that came after it alone.
    void aStartFailingLateLeavesNewerStateAlone_data()
    {
        // The two columns give four rows, one for each way to end the held start, with and without
        // a newer recording after it.
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("newerRecording");
        QTest::newRow("stopped") << false << false;
        QTest::newRow("discarded") << true << false;
        QTest::newRow("stopped, then a newer recording") << false << true;
        QTest::newRow("discarded, then a newer recording") << true << true;
    }

    void aStartFailingLateLeavesNewerStateAlone()
    {
        QFETCH(bool, discard);
        QFETCH(bool, newerRecording);
        auto coordinator = makeCoordinator(true);
        // Not one of the gates in m_gates, so cleanup() does not open it; the test has to do so
        // itself.
        auto capture = std::make_shared<Gate>();
        m_probe->holdNextStart = capture;
        m_probe->failNextStart = CaptureError(CaptureError::Kind::noMicrophone);
        m_now = m_now.addSecs(61);
        // The coroutine runs at once up to the held recorder and then waits there. The task is
        // kept and not awaited yet, since awaiting it before the gate is opened would never end.
        QCoro::Task<> starting = coordinator->startRecording(std::nullopt, QStringLiteral("Held"), RecordingScope::zoom);
        QVERIFY(!coordinator->canStartNewRecording());
        QCoro::waitFor(discard ? coordinator->discardRecording() : coordinator->stopRecording());

        QString newerMic;
        QString newerSystem;
        if (newerRecording) {
            // Goes through at once: the held start has already taken both the gate and the failure
            // out of the probe.
            startManual(*coordinator);
            newerMic = *coordinator->currentMicRecordingPath();
            newerSystem = *coordinator->currentSystemRecordingPath();
        }
        // What is on screen just before the old start fails. The same values are expected
        // afterwards, whatever the row.
        const RecordingState before = coordinator->appState().state();
        const int processing = coordinator->appState().backgroundProcessingCount();
        capture->open();
        QCoro::waitFor(std::move(starting));

        QVERIFY(logText().contains(QStringLiteral("[recording] Recorder start failed error=No microphone is available.")));
        QCOMPARE(coordinator->appState().state(), before);
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), processing);
        QCOMPARE(m_watcher.refusals, 0); // the meeting's start was ended on purpose: nothing to ask again for
        // Only a newer recording may block a start. In the other rows the failed start must not
        // leave the coordinator thinking that it still records.
        QCOMPARE(coordinator->canStartNewRecording(), !newerRecording);
        if (newerRecording) {
            QCOMPARE(coordinator->currentMicRecordingPath(), std::optional<QString>(newerMic));
            QVERIFY(QFile::exists(newerMic) && QFile::exists(newerSystem));
            // The newer recording's live transcription still hears it.
            for (int i = 0; i < 20; ++i) m_probe->mic(std::vector<float>(1600, 0.2F), 0.1 * (i + 1));
            // The chunks make two seconds of sound: twenty times 1600 samples at 16000 a second.
            // Segments coming from them show that the late failure did not shut down the newer
            // recording's transcription.
            QTRY_VERIFY_WITH_TIMEOUT(!coordinator->liveMicSegments().isEmpty(), 5000);
            QCoro::waitFor(coordinator->stopRecording());
            QVERIFY(QFile::exists(newerMic) && QFile::exists(newerSystem));
        }
    }

    // Follows live text through its stages: preview while recording, the job's corrected list
    // after the stop, and an empty screen once another recording starts. The old job then ends and
    // must not bring its text back.
    void liveSegmentsOfAnOldRecordingAreIgnored()
    {
        auto coordinator = makeCoordinator(true);
        startManual(*coordinator);
        QVERIFY(m_probe->mic);
        QSignalSpy applied(coordinator.get(), &AppCoordinator::livePreviewApplied);
        for (int i = 0; i < 20; ++i) {
            m_probe->mic(std::vector<float>(1600, 0.2F), 0.1 * (i + 1)); // two seconds of "speech"
        }
        // Windows are transcribed in the background, so the segments appear some time after the
        // chunks were given.
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator->liveMicSegments().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator->appState().liveTranscriptTurns().isEmpty(), 5000);
        QCOMPARE(coordinator->appState().liveTranscriptTurns().first().speaker, Speaker::you);
        const QString firstMic = *coordinator->currentMicRecordingPath();

        QCoro::waitFor(coordinator->stopRecording());
        // The job's first corrected list replaces the preview while it is still on screen.
        QTRY_COMPARE_WITH_TIMEOUT(coordinator->liveMicSegments().value(0).text, QStringLiteral("from the file"), 5000);

        startManual(*coordinator);
        // Emptied by the start itself, before the new recording has heard anything.
        QVERIFY(coordinator->liveMicSegments().isEmpty());
        QVERIFY(coordinator->appState().liveTranscriptTurns().isEmpty());
        // The old job keeps working (its system pass reports a list) but the new screen is untouched.
        gateFor(firstMic).open();
        QSignalSpy finished(coordinator.get(), &AppCoordinator::processingFinished);
        QVERIFY(finished.wait(5000));
        QVERIFY(coordinator->liveMicSegments().isEmpty());
        QVERIFY(coordinator->liveSystemSegments().isEmpty());
        QVERIFY(coordinator->appState().liveTranscriptTurns().isEmpty());
    }

    // Plays the hotkey and a meeting against each other. A meeting's end may stop only a recording
    // that the meeting started, and a refused meeting is reported back to the watcher.
    void meetingsAndTheHotkey()
    {
        auto coordinator = makeCoordinator(false);
        QVERIFY(m_watcher.onStarted);
        QCoro::waitFor(coordinator->toggleRecordingFromHotkey());
        QCOMPARE(coordinator->appState().state().meetingTitle, QStringLiteral("Manual Recording"));

        // A Zoom meeting during a manual recording is refused and the watcher told; its end
        // does not stop the manual recording.
        m_watcher.onStarted(SystemAudioSource::allSystemAudio(), QStringLiteral("Zoom Meeting"));
        // Gives the coordinator's event loop time to act on the callback, whose effect does not
        // have to be there when the call returns.
        QTest::qWait(20);
        QCOMPARE(m_watcher.refusals, 1);
        m_watcher.onEnded();
        QTest::qWait(20);
        QVERIFY(coordinator->appState().state().isRecording());

        QCoro::waitFor(coordinator->toggleRecordingFromHotkey());
        QVERIFY(!coordinator->appState().state().isRecording());
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 1);

        // A meeting now starts (title cleaned) and its end stops it.
        m_now = m_now.addSecs(61);
        // The hotkey recording above used the clock as init() set it, so it was moved by hand to
        // give the meeting a minute of its own.
        m_watcher.onStarted(SystemAudioSource::allSystemAudio(), QStringLiteral("Zoom Meeting"));
        QTRY_VERIFY(coordinator->appState().state().isRecording());
        // The watcher's general title is replaced by one made from the start time: at 14:06 it
        // ends in 1406.
        QCOMPARE(coordinator->appState().state().meetingTitle, QStringLiteral("meeting-") + QLocale().toString(m_now, QStringLiteral("yyyy-MM-dd-HHmm")));
        QCOMPARE(coordinator->appState().state().scope, RecordingScope::zoom);
        m_watcher.onEnded();
        QTRY_VERIFY(!coordinator->appState().state().isRecording());
        // The job of the manual recording is still held at its gate, so the meeting's job makes
        // two.
        QCOMPARE(coordinator->appState().backgroundProcessingCount(), 2);
    }

    // Before the first-run steps are done nothing records, whichever way a start is asked for; the
    // screens are told to show the steps. Finishing them activates the runtime and starts work.
    void nothingRecordsBeforeSetUpIsFinished()
    {
        auto coordinator = makeCoordinator(false, false);
        QVERIFY(coordinator->appState().needsOnboarding());
        QSignalSpy setupRequired(coordinator.get(), &AppCoordinator::setupRequired);
        QCoro::waitFor(coordinator->toggleRecordingFromHotkey());
        startManual(*coordinator);
        // One for each refused attempt: the hotkey and the direct start.
        QCOMPARE(setupRequired.count(), 2);
        QVERIFY(!coordinator->appState().state().isRecording());
        QVERIFY(!coordinator->activeRecordingID());
        QCOMPARE(m_probe->starts, 0);
        QCOMPARE(m_watcher.watching, 0);
        QVERIFY(logText().contains(QStringLiteral("[recording] Start refused: set-up is not finished title=Manual Recording")));

        // Activation is part of what is awaited here, so the runtime counts as started on the next
        // line.
        QCoro::waitFor(coordinator->startup().completeOnboarding());
        QVERIFY(coordinator->startup().runtimeStarted());
        QCoro::waitFor(coordinator->toggleRecordingFromHotkey());
        QVERIFY(coordinator->appState().state().isRecording());
        // Still the two from before: a start after set-up asks for nothing.
        QCOMPARE(setupRequired.count(), 2);
    }

    // Started before the audio server (with the session): the activation fails and waits for the
    // server; notices while it is still missing change nothing, and once it answers everything a
    // normal start does follows: the engine, the meeting watcher, the shortcut.
    void aLateAudioServerStillActivatesTheRuntime()
    {
        // Set before the coordinator is made, because the first check happens during its start.
        m_audioServer.up = false;
        auto coordinator = makeCoordinator(false);
        AppStartup& startup = coordinator->startup();
        QVERIFY(!startup.runtimeStarted());
        QVERIFY(startup.waitsForAudioServer() && m_audioServer.watching);
        QCOMPARE(coordinator->appState().state().kind, RecordingState::Kind::error);
        // The sum of three counters is zero only if the engine, the watcher and the shortcut were
        // all left alone.
        QCOMPARE(m_enginePreparations + m_watcher.watching + m_hotkeys.registrations, 0);
        QVERIFY(logText().contains(QStringLiteral("[app] Runtime activation waits for the audio server error=")));

        m_audioServer.noticeFromAnotherThread();
        // The first check was made at start-up, the second because of the notice.
        QTRY_COMPARE(m_audioServer.checks, 2);
        // The check is counted before its answer is acted on, so the result gets a moment to
        // arrive.
        QTest::qWait(20);
        QVERIFY(!startup.runtimeStarted());
        QVERIFY(m_audioServer.watching);

        m_audioServer.up = true;
        m_audioServer.noticeFromAnotherThread();
        m_audioServer.noticeFromAnotherThread(); // a burst of notices: one activation
        QTRY_VERIFY(startup.runtimeStarted());
        // Giving up the watch is what clears this flag, so no later notice can start another
        // activation.
        QTRY_VERIFY(!m_audioServer.watching);
        QVERIFY(!startup.waitsForAudioServer());
        // The watch from start-up served through the failed attempt as well; it was not replaced
        // by a new one.
        QCOMPARE(m_audioServer.watches, 1);
        QCOMPARE(coordinator->appState().state().kind, RecordingState::Kind::idle);
        QVERIFY(coordinator->appState().permissionsReady());
        QTRY_COMPARE(m_hotkeys.registrations, 1);
        // Stays at one although two notices came in a row, and so does the count of the watcher's
        // starts below.
        QCOMPARE(m_enginePreparations, 1);
        QCOMPARE(m_watcher.watching, 1);
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[app] Audio server available; activating the runtime")));
        QVERIFY(log.contains(QStringLiteral("[app] Runtime activated after the audio server appeared transcriptionReady=false meetingWatcher=true hotkey=true")));

        startManual(*coordinator);
        QVERIFY(coordinator->appState().state().isRecording());
    }

    // The setting is saved and put into effect at once; start brings the entry in line again; a
    // failure keeps the choice, is logged and shown, and the next success clears it.
    void startAtLogin()
    {
        auto coordinator = makeCoordinator(false);
        // Start-up applies the saved setting even when it is off, so the first entry comes from
        // start() and not from a change.
        QCOMPARE(m_startAtLoginApplied, QVector<bool>{false});

        coordinator->startup().setStartAtLogin(true);
        QCOMPARE(m_startAtLoginApplied, (QVector<bool>{false, true}));
        // Read back from the file, which shows that the change was saved and not only kept in
        // memory.
        QVERIFY(KelvraConfig::load().startAtLogin);
        coordinator->startup().setStartAtLogin(true); // unchanged: nothing to do
        QCOMPARE(m_startAtLoginApplied.size(), 2);

        m_startAtLoginResult = FileSystemError(FileSystemError::Kind::remove, QStringLiteral("/x/kelvra.desktop"), QStringLiteral("denied"));
        coordinator->startup().setStartAtLogin(false);
        // The choice is what the user asked for, so it stays although it could not be carried out.
        // The next start tries it again.
        QVERIFY(!coordinator->settings().config().startAtLogin);
        QCOMPARE(coordinator->appState().startAtLoginIssue(),
                 std::optional<QString>(QStringLiteral("Could not change start at login: Could not remove /x/kelvra.desktop: denied")));
        QVERIFY(logText().contains(QStringLiteral("[app] Start at login failed enabled=false error=Could not remove /x/kelvra.desktop: denied")));

        m_startAtLoginResult = Ok{};
        // Starting the same coordinator again applies the setting once more, this time with
        // success, and that clears the message.
        QCoro::waitFor(coordinator->start());
        QCOMPARE(m_startAtLoginApplied.last(), false);
        QVERIFY(!coordinator->appState().startAtLoginIssue());
    }
};

// Runs on a core application without a display. The moc output has to be included below, because
// classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AppCoordinatorTest)
#include "test_app_coordinator.moc"
