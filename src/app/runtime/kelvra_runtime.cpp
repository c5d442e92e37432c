/*
 * Builds the running application's object graph. The constructor makes the network, model and
 * speech objects, wraps them in closures in a CoordinatorEnvironment, and hands that to the
 * AppCoordinator; the models coordinator and the settings actions are then built on top of the
 * finished coordinator. Several closures reach m_coordinator or m_models through `this`, and both
 * are still null while the coordinator is being constructed, so those closures must not be called
 * until the constructor has ended. Audio server queries are made on a fresh PulseAudioServer per
 * call instead of a shared one.
 */
#include "app/runtime/kelvra_runtime.h"

#include "app/autostart/xdg_autostart_entry.h"
#include "app/dual_channel_recording.h"
#include "app/runtime/google_docs_connection.h"
#include "app/runtime/system_zoom_watcher.h"
#include "app/settings/settings_actions.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "credentials/secret_service_credential_store.h"
#include "google/client/google_docs_live_documents.h"
#include "google/signin/google_oauth_coordinator.h"
#include "notes/agent/agent_cli_client.h"
#include "notes/postcall/text_generation_client_factory.h"
#include "transcript/speakers/anonymous_speaker_attributor.h"
#include "transcript/speakers/sherpa/default_speaker_diarizer.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/transcription_benchmark.h"
#include "transcription/engines/transcription_benchmark_logger.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/engines/whisper_model_manager.h"
#include "transcription/engines/whisper_service.h"
#include "transcription/file/wav_file_transcriber.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

// Unpacks one sample into the logger's separate arguments. Both speech services get this same
// function as their recorder, so their samples end up in one shared log.
void recordBenchmark(const TranscriptionBenchmarkSample& sample)
{
    TranscriptionBenchmarkLogger::shared().record(sample.engine, sample.model, sample.audioSeconds, sample.inferenceSeconds, sample.segmentCount);
}

// Discarded recordings go to the desktop Trash; where there is none they are deleted.
void moveToTrash(const QString& path)
{
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.local/share")); // Qt 6.4 misplaces files without it
    // A false result covers every reason the move failed, not just a missing Trash, so after this
    // call the recording is either in the Trash or has been permanently removed as far as the file
    // system allows.
    if (!QFile::moveToTrash(path)) {
        QFile::remove(path);
    }
}

// The coordinator's seam for meeting detection, served by the Zoom watcher.
class ZoomMeetingWatching final : public MeetingWatching {
public:
    // Keeps a reference without owning it: the watcher has to exist before this adapter and
    // outlive it, which the member order in KelvraRuntime ensures.
    explicit ZoomMeetingWatching(ZoomWatcher& watcher) : m_watcher(watcher) {}

    void setCallbacks(std::function<void(SystemAudioSource application, QString title)> onMeetingStarted,
                      std::function<void()> onMeetingEnded) override
    {
        m_watcher.setCallbacks(std::move(onMeetingStarted), std::move(onMeetingEnded));
    }
    void startWatching() override { m_watcher.startWatching(); }
    void recordingStartFailed() override { m_watcher.recordingStartFailed(); }

private:
    ZoomWatcher& m_watcher;
};

} // namespace

// Fills in the services that need nothing but the diarizer, so it works without a runtime. The
// text client and the Google Doc export depend on settings, network and keyring, and the
// constructor adds them to the returned value.
JobServices KelvraRuntime::defaultJobServices(std::shared_ptr<SpeakerDiarizer> diarizer)
{
    JobServices services;
    services.transcribeFile = [](std::shared_ptr<WhisperTranscribing> service, QString path, Speaker speaker, bool bilingual,
                                 JobServices::SegmentsCallback onSegmentsUpdated) {
        return WAVFileTranscriber::transcribeFile(std::move(path), speaker, std::move(service), 16000, 30.0, 5.0, bilingual,
                                                  std::move(onSegmentsUpdated));
    };
    services.rmsLevels = [](QVector<TranscriptSegment> segments, QString path) -> QCoro::Task<Result<QVector<float>>> {
        // Measuring reads a file, so it runs on the thread pool while the caller's event loop goes
        // on. The job owns its segments and path by move and shares no data with the coroutine.
        auto measuring = QtConcurrent::run([segments = std::move(segments), path = std::move(path)] {
            return WAVFileTranscriber::rmsLevels(segments, path, 16000);
        });
        co_return co_await measuring;
    };
    // A plain lambda that passes the shared pointer on as an argument. Were it a coroutine, its
    // capture would live in the closure object, which could be gone when the task resumes.
    services.diarize = [diarizer](QVector<TranscriptSegment> segments, QString path, JobServices::Progress progress) {
        return AnonymousSpeakerAttributor::diarize(std::move(segments), std::move(path), std::move(progress), diarizer);
    };
    return services;
}

QCoro::Task<Status<>> KelvraRuntime::checkAudioServer()
{
    // The query is synchronous, so it goes to the thread pool and a slow server does not hold up
    // the main thread. The snapshot itself is dropped: success or the error is all the caller
    // learns.
    auto query = QtConcurrent::run([] { return PulseAudioServer().query(); });
    const Result<AudioServerSnapshot> snapshot = co_await query;
    if (!snapshot) {
        co_return snapshot.error();
    }
    co_return Ok{};
}

// The three raw pointers are children of this object, so QObject deletes them after the smart
// pointer members that use them are gone. Each is an argument of the next, so their declaration
// order in the class matters.
KelvraRuntime::KelvraRuntime(KelvraConfig config, Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_network(new QNetworkAccessManager(this)),
      m_downloader(new ArchiveModelDownloader(m_network, this)),
      m_modelManager(new WhisperModelManager(m_downloader, this))
{
    auto factory = std::make_shared<SherpaRecognizerFactory>();
    m_whisper = std::make_shared<WhisperService>(factory);
    m_parakeet = std::make_shared<ParakeetService>(factory, m_downloader);
    m_whisper->setBenchmarkRecorder(recordBenchmark);
    m_parakeet->setBenchmarkRecorder(recordBenchmark);
    m_diarizer = makeDefaultSpeakerDiarizer();

    CoordinatorEnvironment env;
    // Runs for each new recorder. The local server object is destroyed on return, so the captures
    // it makes have to work without it.
    env.makeRecorder = [] {
        const PulseAudioServer server;
        return std::make_unique<DualChannelRecording>(
            std::make_unique<DualChannelRecorder>(server.makeMicrophoneCapture(), server.makeSystemAudioCapture(), DualChannelRecorder::Options{}));
    };
    // An override takes both engine slots, so it serves the recording whichever engine the
    // settings name. The real services still exist, because the models coordinator below needs
    // them.
    env.whisperService = m_options.speechServiceOverride ? m_options.speechServiceOverride : m_whisper;
    env.parakeetService = m_options.speechServiceOverride ? m_options.speechServiceOverride : m_parakeet;
    env.makeDiarizer = [diarizer = m_diarizer] { return diarizer; };
    env.jobServices = defaultJobServices(m_diarizer);
    // Recaps by the configured provider: Ollama, the OpenAI API with the key from the keyring, or
    // the agent tool in the storage folder in force.
    env.jobServices.makeTextClient = [this](const NoteSettings& settings) {
        // The storage root is read when a client is made, not when the closure is, so a folder
        // changed in the settings counts from the next client on.
        return makeTextGenerationClient(settings, RecapProviderEnvironment{nullptr, QString(), m_coordinator->settings().storage().root()});
    };
    env.jobServices.googleDocExport = GoogleDocsConnection::jobExport(SecretServiceCredentialStore::shared(), m_network);
    env.makeLiveNoteDocuments = [network = m_network](const KelvraConfig& settings) -> std::shared_ptr<LiveNoteDocuments> {
        std::optional<GoogleDocsLiveClient> client =
            GoogleDocsConnection::client(GoogleDocsConnection::settings(settings), SecretServiceCredentialStore::shared(), network);
        // No usable Google client becomes a null pointer, which tells the caller that there are no
        // live documents to be had there.
        return client ? std::make_shared<GoogleDocsLiveDocuments>(std::move(*client)) : nullptr;
    };
    env.liveNotesForEveryRecording = m_options.liveNotesForEveryRecording;
    env.checkAudioAccess = &KelvraRuntime::checkAudioServer;
    env.checkAudioCapture = []() -> QCoro::Task<AudioCaptureCheck> {
        // As a local of the coroutine, the server lives until the awaited check has finished. A
        // plain lambda returning the task would destroy it too early.
        const PulseAudioServer server;
        co_return co_await checkAudioCapture(server);
    };
    if (m_options.waitForAudioServer) {
        env.watchAudioServer = [](std::function<void()> changed) { return PulseAudioServer().watchDevices(std::move(changed)); };
    }
    env.moveToTrash = moveToTrash;
    if (!m_options.desktopProgramPath.isEmpty()) {
        // The closure owns its copy of the entry. With an empty path the hook stays unset, and the
        // setting has no effect outside the configuration.
        env.applyStartAtLogin = [entry = XdgAutostartEntry(m_options.desktopProgramPath)](bool enabled) { return entry.apply(enabled); };
    }
    if (m_options.watchMeetings) {
        m_zoomWatcher = makeSystemZoomWatcher(m_options.zoomProcesses);
        m_meetingWatching = std::make_unique<ZoomMeetingWatching>(*m_zoomWatcher);
        env.meetingWatcher = m_meetingWatching.get();
    }
    env.hotkeys = m_options.hotkeys;
    env.refreshModelStates = [this] {
        m_modelManager->refreshModelStates(); // what is on disk, before the states read from it
        m_models->refreshWhisperState();
        m_models->refreshParakeetState();
    };
    env.prepareSelectedEngine = [this]() -> QCoro::Task<> {
        if (m_options.speechServiceOverride) {
            // The stand-in engine is always ready.
            TranscriptionState& state = m_coordinator->appState().transcription();
            state.parakeetLoaded = true;
            state.whisperLoaded = true;
            state.notify();
            co_return;
        }
        co_await m_models->prepareSelectedEngineIfAvailable();
    };
    // Both arguments are moved from here, so nothing below may read env or config.
    m_coordinator = std::make_unique<AppCoordinator>(std::move(env), std::move(config));

    // The models coordinator keeps pointers into the coordinator's state and settings, so it can
    // be built only now. It is declared after m_coordinator and is therefore destroyed before it.
    AppCoordinator* coordinator = m_coordinator.get();
    m_models = std::make_unique<TranscriptionModelsCoordinator>(
        m_modelManager, m_whisper.get(), m_parakeet.get(), &coordinator->appState().transcription(), &coordinator->settings(),
        [coordinator] { return coordinator->appState().isBusyForUpdate(); });
    m_settingsActions = std::make_unique<SettingsActions>(*coordinator, settingsEnvironment());
}

// Defined here because the header only forward-declares several types held by unique_ptr, and
// deleting them needs their full definitions.
KelvraRuntime::~KelvraRuntime() = default;

ModelDownloader& KelvraRuntime::modelDownloader()
{
    return *m_downloader;
}

SettingsActionsEnvironment KelvraRuntime::settingsEnvironment()
{
    SettingsActionsEnvironment env;
    env.credentials = &SecretServiceCredentialStore::shared();
    env.signInToGoogle = [this](GoogleOAuthClient client) -> QCoro::Task<Result<QString>> {
        // A failure to get the endpoints stores nothing, so the next attempt reads them again.
        // After a success the same coordinator, with those endpoints, serves later sign-ins.
        if (!m_googleSignIn) {
            const Result<GoogleEndpoints> google = GoogleDocsConnection::endpoints();
            if (!google) co_return google.error();
            m_googleSignIn = std::make_unique<GoogleOAuthCoordinator>(m_network, google.value());
        }
        QCoro::Task<Result<QString>> signIn = m_googleSignIn->connect(std::move(client));
        co_return co_await std::move(signIn);
    };
    env.readMicrophones = []() -> Result<MicrophoneList> {
        // Unlike checkAudioServer(), this queries on the calling thread, since the caller expects
        // a finished result and not a task.
        const Result<AudioServerSnapshot> snapshot = PulseAudioServer().query();
        if (!snapshot) return snapshot.error();
        return MicrophoneList{snapshot.value().inputDevices, snapshot.value().defaultInput};
    };
    env.watchMicrophones = [](std::function<void()> changed) { return PulseAudioServer().watchDevices(std::move(changed)); };
    env.openUrl = openInSystemBrowser;
    env.agentInstallation = [](AgentCLIBackend backend) -> std::optional<QString> {
        const std::optional<AgentCLIClient::Installation> found = AgentCLIClient::installation(backend);
        return found ? std::optional<QString>(found->executablePath) : std::nullopt;
    };
    return env;
}

} // namespace kelvra
