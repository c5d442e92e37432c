#include "app/app_coordinator.h"

#include "app/recording_artifact_names.h"
#include "base/artifact_naming.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/retention_sweep.h"
#include "notes/library/notes_library.h"
#include "notes/spooler/transcript_spooler.h"
#include "transcript/speakers/anonymous_speaker_attributor.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/streaming/streaming_transcriber.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

void logApp(const QString& message) { KelvraLogger::log(QStringLiteral("app"), message); }
void logRecording(const QString& message) { KelvraLogger::log(QStringLiteral("recording"), message); }
void logProcessing(const QString& message) { KelvraLogger::log(QStringLiteral("processing"), message); }
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

const QString manualRecordingTitle = QStringLiteral("Manual Recording");
const QString finishingPrevious = QStringLiteral("Finishing previous meeting\u2026");

struct Preview {
    QVector<TranscriptTurn> turns;
};

} // namespace

AppCoordinator::AppCoordinator(CoordinatorEnvironment environment, KelvraConfig config, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_appState(new AppState(this)), m_settings(new SettingsStore(std::move(config), this))
{
    if (m_env.meetingWatcher) {
        QPointer<AppCoordinator> self(this);
        m_env.meetingWatcher->setCallbacks(
            [self](SystemAudioSource application, QString title) {
                if (self) self->onMeetingStarted(std::move(application), std::move(title));
            },
            [self] {
                if (self) self->onMeetingEnded();
            });
    }
}

AppCoordinator::~AppCoordinator() = default;

QString AppCoordinator::cleanedTitle(const QString& title, const QDateTime& now)
{
    if (title.isEmpty() || title == QLatin1String("Zoom") || title == QLatin1String("Zoom Meeting") || title == QLatin1String("Zoom Workplace")) {
        return QStringLiteral("meeting-") + QLocale().toString(now, QStringLiteral("yyyy-MM-dd-HHmm"));
    }
    return title;
}

int AppCoordinator::currentDurationMinutes() const
{
    if (!m_meetingStartTime) {
        return 0;
    }
    return static_cast<int>(m_meetingStartTime->secsTo(m_env.now()) / 60);
}

QCoro::Task<> AppCoordinator::start()
{
    [[maybe_unused]] const auto folders = Paths::ensureDirectories();
    const KelvraConfig& config = m_settings->config();
    TranscriptionState& transcription = m_appState->transcription();
    transcription.transcriptionEngine = config.transcriptionEngine;
    transcription.whisperModel = config.whisperModel;
    transcription.parakeetModel = config.parakeetModel;
    transcription.notify();
    m_appState->setLiveTranscriptTurns({});
    ++m_livePreviewRevision;
    refreshRecentNotes();
    applyStartAtLogin(); // the entry may have been removed, or the program moved, since the last run
    if (m_env.refreshModelStates) {
        m_env.refreshModelStates();
    }
    const bool developerMode = config.developerMode || KelvraConfig::environmentDeveloperMode();
    logApp(QStringLiteral("Application start provider=%1 transcriptionEngine=%2 whisper=%3 parakeet=%4 developerMode=%5")
               .arg(rawValue(config.postProcessingProvider), rawValue(config.transcriptionEngine), rawValue(config.whisperModel),
                    rawValue(config.parakeetModel), boolText(developerMode)));
    if (config.hasCompletedOnboarding) {
        co_await activateRuntime(false);
    } else {
        m_appState->setNeedsOnboarding(true);
        co_await refreshPostProcessingAvailability();
    }
}

QCoro::Task<> AppCoordinator::refreshPostProcessingAvailability()
{
    const NoteSettings settings = m_settings->config().noteSettings();
    m_appState->setPostProcessingProvider(settings.postProcessingProvider);
    std::unique_ptr<TextGenerationClient> client =
        m_env.jobServices.makeTextClient ? m_env.jobServices.makeTextClient(settings) : makeTextGenerationClient(settings);
    QPointer<AppCoordinator> self(this);
    const std::optional<QString> issue = co_await client->availabilityIssue();
    if (!self) co_return;
    m_appState->setPostProcessingIssue(issue);
    m_appState->setPostProcessingAvailable(!issue.has_value());
}

void AppCoordinator::setStartAtLogin(bool enabled)
{
    if (m_settings->config().startAtLogin == enabled) {
        return;
    }
    m_settings->update([enabled](KelvraConfig& config) { config.startAtLogin = enabled; });
    applyStartAtLogin();
}

void AppCoordinator::applyStartAtLogin()
{
    if (!m_env.applyStartAtLogin) {
        return;
    }
    const bool enabled = m_settings->config().startAtLogin;
    const Status<> applied = m_env.applyStartAtLogin(enabled);
    if (applied) {
        m_appState->setStartAtLoginIssue(std::nullopt);
        return;
    }
    logApp(QStringLiteral("Start at login failed enabled=%1 error=%2").arg(boolText(enabled), applied.error().description()));
    m_appState->setStartAtLoginIssue(QStringLiteral("Could not change start at login: ") + applied.error().description());
}

QCoro::Task<Status<>> AppCoordinator::checkPermissions()
{
    // Linux grants audio to the user; what can fail is reaching the audio server.
    if (!m_env.checkAudioAccess) {
        co_return Ok{};
    }
    co_return co_await m_env.checkAudioAccess();
}

QCoro::Task<> AppCoordinator::activateRuntime(bool permissionsAlreadyGranted)
{
    if (m_runtimeStarted) {
        co_return;
    }
    QPointer<AppCoordinator> self(this);
    if (permissionsAlreadyGranted) {
        m_runtimeStarted = true;
    } else {
        const Status<> permitted = co_await checkPermissions();
        if (!self) co_return;
        if (!permitted) {
            m_appState->setState(RecordingState::error(permitted.error().description()));
            co_return;
        }
        m_appState->setPermissionsReady(true);
        m_runtimeStarted = true;
    }
    if (m_env.prepareSelectedEngine) {
        co_await m_env.prepareSelectedEngine();
        if (!self) co_return;
    }
    co_await refreshPostProcessingAvailability();
    if (!self) co_return;
    if (m_env.meetingWatcher) {
        m_env.meetingWatcher->startWatching();
    }
    if (m_env.hotkeys) {
        m_env.hotkeys->setPressedCallback([self] {
            if (self) self->toggleRecordingFromHotkey();
        });
        if (m_settings->config().hotkeyEnabled) {
            if (auto registered = m_env.hotkeys->registerHotkey(); !registered) {
                logApp(QStringLiteral("Hotkey registration failed error=") + registered.error().description());
            }
        }
    }
    RetentionSweep::run(Paths::recordings(), m_settings->config().recordingRetentionDays, QDateTime::currentDateTime());
}

QCoro::Task<> AppCoordinator::requestOnboardingPermissions()
{
    QPointer<AppCoordinator> self(this);
    const Status<> permitted = co_await checkPermissions();
    if (!self) co_return;
    if (permitted) {
        m_appState->setPermissionsReady(true);
        m_appState->setPermissionSetupMessage(QStringLiteral("Microphone and Screen Recording are ready."));
    } else {
        m_appState->setPermissionsReady(false);
        m_appState->setPermissionSetupMessage(permitted.error().description());
    }
}

QCoro::Task<> AppCoordinator::completeOnboarding()
{
    QPointer<AppCoordinator> self(this);
    if (!m_appState->permissionsReady()) {
        co_await requestOnboardingPermissions();
        if (!self || !m_appState->permissionsReady()) co_return;
    }
    m_settings->update([](KelvraConfig& config) { config.hasCompletedOnboarding = true; });
    m_appState->setNeedsOnboarding(false);
    co_await activateRuntime(true);
}

void AppCoordinator::onMeetingStarted(SystemAudioSource application, QString title)
{
    startRecording(std::move(application), std::move(title), RecordingScope::zoom);
}

void AppCoordinator::onMeetingEnded()
{
    if (m_activeRecordingScope == RecordingScope::zoom) {
        stopRecording();
    }
}

QCoro::Task<> AppCoordinator::toggleRecordingFromHotkey()
{
    if (m_appState->state().isRecording()) {
        co_await stopRecording();
    } else if (canStartNewRecording()) {
        co_await startRecording(std::nullopt, manualRecordingTitle, RecordingScope::systemAudio);
    }
}

QCoro::Task<> AppCoordinator::startRecording(std::optional<SystemAudioSource> systemAudioSource, QString title, RecordingScope scope)
{
    if (!canStartNewRecording()) {
        if (scope == RecordingScope::zoom && m_env.meetingWatcher) {
            m_env.meetingWatcher->recordingStartFailed();
        }
        co_return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_meetingStartTime = m_env.now();
    m_meetingTitle = cleanedTitle(title, *m_meetingStartTime);

    m_liveMicSegments.clear();
    m_liveSystemSegments.clear();
    m_liveSpeakerIntervals.clear();
    m_appState->setLiveTranscriptTurns({});
    ++m_livePreviewRevision;

    m_activeRecordingID = id;
    m_activePreviewSessionID = id;
    m_activeRecordingScope = scope;
    m_appState->setLiveNotesPresentation(std::nullopt);

    Result<RecordingFolderLock> lock = RecordingFolderLock::acquire(Paths::recordings());
    if (!lock) {
        failStart(scope, lock.error().description());
        co_return;
    }
    m_recordingLock.emplace(std::move(lock).value());
    const Result<RecordingArtifactNames> names =
        claimRecordingArtifactNames(*m_meetingStartTime, QTimeZone::systemTimeZone(), Paths::notes(), Paths::recordings());
    if (!names) {
        failStart(scope, names.error().description());
        co_return;
    }
    m_activeArtifactBaseName = names->baseName;
    m_currentMicRecordingPath = Paths::recordings() + QLatin1Char('/') + names->recordingStamp + QStringLiteral("-mic.wav");
    m_currentSystemRecordingPath = Paths::recordings() + QLatin1Char('/') + names->recordingStamp + QStringLiteral("-system.wav");

    const KelvraConfig config = m_settings->config();
    const bool ready = m_appState->transcriptionReady();
    logRecording(QStringLiteral("Start requested title=%1 scope=%2 mic=%3 system=%4 engine=%5 transcriptionReady=%6")
                     .arg(m_meetingTitle, recordingScopeName(scope), *m_currentMicRecordingPath, *m_currentSystemRecordingPath,
                          rawValue(config.transcriptionEngine), boolText(ready)));

    std::unique_ptr<Recorder> recorder = m_env.makeRecorder();
    TranscriptSpooler::Options spoolerOptions;
    spoolerOptions.artifactBaseName = m_activeArtifactBaseName;
    spoolerOptions.writeDelay = m_env.spoolerWriteDelay;
    auto spooler = std::make_shared<TranscriptSpooler>(m_meetingTitle, *m_meetingStartTime, spoolerOptions);
    m_transcriptSpooler = spooler;
    m_sessionTranscriptionService =
        config.transcriptionEngine == TranscriptionEngine::parakeet ? m_env.parakeetService : m_env.whisperService;

    QPointer<AppCoordinator> self(this);
    if (ready && m_sessionTranscriptionService) {
        const StreamingTranscriberTiming timing{5.0, 0.5, 1.25, 2.5, 16000};
        m_micTranscriber = std::make_shared<StreamingTranscriber>(
            m_sessionTranscriptionService, Speaker::you, timing,
            [self, id, spooler](QVector<TranscriptSegment> list) { return handleMicSegments(self, id, spooler, std::move(list)); });
        m_systemTranscriber = std::make_shared<StreamingTranscriber>(
            m_sessionTranscriptionService, Speaker::other, timing,
            [self, id, spooler](QVector<TranscriptSegment> list) { return handleSystemSegments(self, id, spooler, std::move(list)); });

        std::shared_ptr<LiveSpeakerAttributor> attributor;
        std::shared_ptr<SpeakerDiarizer> diarizer = m_env.makeDiarizer ? m_env.makeDiarizer() : nullptr;
        if (config.anonymousSpeakerAttributionEnabled && !diarizer) {
            KelvraLogger::log(QStringLiteral("diarization"),
                              QStringLiteral("Live speaker attribution unavailable; final attribution will still run error=no speaker diarizer in this build"));
        }
        if (config.anonymousSpeakerAttributionEnabled && diarizer) {
            attributor = std::make_shared<LiveSpeakerAttributor>(
                diarizer,
                [self, id, spooler](QVector<DiarizedSpeakerInterval> intervals) {
                    return handleSpeakerIntervals(self, id, spooler, std::move(intervals));
                });
            m_liveSpeakerAttributor = attributor;
            attributor->prepare(); // runs on in the background
        }

        // Chunks arrive on the audio thread; each hops to the main thread in order.
        std::weak_ptr<StreamingTranscriber> micTranscriber = m_micTranscriber;
        std::weak_ptr<StreamingTranscriber> systemTranscriber = m_systemTranscriber;
        std::weak_ptr<LiveSpeakerAttributor> weakAttributor = attributor;
        recorder->setChunkCallbacks(
            [self, micTranscriber](std::vector<float> samples, double endTime) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, micTranscriber, samples = std::move(samples), endTime] {
                        if (!self) return;
                        if (auto transcriber = micTranscriber.lock()) transcriber->appendAudio(samples, endTime);
                    },
                    Qt::QueuedConnection);
            },
            [self, systemTranscriber, weakAttributor](std::vector<float> samples, double endTime) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, systemTranscriber, weakAttributor, samples = std::move(samples), endTime]() mutable {
                        if (!self) return;
                        if (auto transcriber = systemTranscriber.lock()) transcriber->appendAudio(samples, endTime);
                        if (auto live = weakAttributor.lock()) live->appendAudio(std::move(samples), endTime);
                    },
                    Qt::QueuedConnection);
            });
    }

    Recorder* starting = recorder.get();
    const SystemAudioSource source = systemAudioSource.value_or(SystemAudioSource::allSystemAudio());
    const Status<> started = co_await starting->start(source, config.microphoneDeviceID, *m_currentMicRecordingPath, *m_currentSystemRecordingPath);
    if (!self) co_return;

    if (m_activeRecordingID != id) {
        // Stopped or discarded while the capture was starting, perhaps with a newer recording
        // running by now: what this start made belongs to whoever ended it, and nothing of the
        // current state is this start's to change. Only the capture must not keep running.
        if (started) {
            co_await starting->stop();
        } else {
            logRecording(QStringLiteral("Recorder start failed error=") + started.error().description());
        }
        co_return;
    }
    if (started) {
        m_recorder = std::move(recorder);
        m_appState->setState(RecordingState::recording(*m_meetingStartTime, m_meetingTitle, scope));
        logRecording(QStringLiteral("Recorder started successfully title=%1 scope=%2").arg(m_meetingTitle, recordingScopeName(scope)));
        co_return;
    }

    // Taken before the slot is freed: once it is, a newer recording may start during the awaits.
    const QString micPath = *m_currentMicRecordingPath;
    const QString systemPath = *m_currentSystemRecordingPath;
    const std::shared_ptr<StreamingTranscriber> micTranscriber = m_micTranscriber;
    const std::shared_ptr<StreamingTranscriber> systemTranscriber = m_systemTranscriber;
    const std::shared_ptr<LiveSpeakerAttributor> attributor = m_liveSpeakerAttributor;
    failStart(scope, started.error().description());
    QFile::remove(micPath);
    QFile::remove(systemPath);
    if (micTranscriber) micTranscriber->cancel();
    if (systemTranscriber) systemTranscriber->cancel();
    if (attributor) attributor->cancel();
    co_await spooler->cleanup();
}

void AppCoordinator::failStart(RecordingScope scope, const QString& description)
{
    logRecording(QStringLiteral("Recorder start failed error=") + description);
    if (scope == RecordingScope::zoom && m_env.meetingWatcher) {
        m_env.meetingWatcher->recordingStartFailed();
    }
    resetSessionState(false);
    m_appState->setState(RecordingState::error(QStringLiteral("Recording failed: ") + description));
}

QCoro::Task<> AppCoordinator::handleMicSegments(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                                QVector<TranscriptSegment> segments)
{
    if (!self) co_return;
    const int minutes = self->currentDurationMinutes();
    if (self->m_activePreviewSessionID == id) {
        self->m_liveMicSegments = segments;
        self->refreshLiveTranscriptPreview();
    }
    co_await spooler->replaceMicSegments(std::move(segments), minutes);
}

QCoro::Task<> AppCoordinator::handleSystemSegments(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                                   QVector<TranscriptSegment> segments)
{
    if (!self) co_return;
    const int minutes = self->currentDurationMinutes();
    auto labelling = QtConcurrent::run(AnonymousSpeakerAttributor::assignLabels, std::move(segments), self->m_liveSpeakerIntervals);
    QVector<TranscriptSegment> labelled = co_await labelling;
    if (!self || self->m_activePreviewSessionID != id) co_return;
    self->m_liveSystemSegments = labelled;
    self->refreshLiveTranscriptPreview();
    co_await spooler->replaceSystemSegments(std::move(labelled), minutes);
}

QCoro::Task<> AppCoordinator::handleSpeakerIntervals(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                                     QVector<DiarizedSpeakerInterval> intervals)
{
    if (!self) co_return;
    const int minutes = self->currentDurationMinutes();
    auto labelling = QtConcurrent::run(AnonymousSpeakerAttributor::assignLabels, self->m_liveSystemSegments, intervals);
    QVector<TranscriptSegment> relabelled = co_await labelling;
    if (!self || self->m_activePreviewSessionID != id) co_return;
    self->m_liveSpeakerIntervals = std::move(intervals);
    self->m_liveSystemSegments = relabelled;
    self->refreshLiveTranscriptPreview();
    co_await spooler->replaceSystemSegments(std::move(relabelled), minutes);
}

void AppCoordinator::refreshLiveTranscriptPreview()
{
    ++m_livePreviewRevision;
    // One rebuild at a time: requests that come while one runs are folded into one more rebuild
    // of the newest lists afterwards, so a burst of callbacks costs at most two.
    if (m_previewRebuildRunning) {
        m_previewRebuildPending = true;
        return;
    }
    startPreviewRebuild();
}

void AppCoordinator::startPreviewRebuild()
{
    m_previewRebuildRunning = true;
    m_previewRebuildPending = false;
    auto rebuild = QtConcurrent::run([mic = m_liveMicSegments, system = m_liveSystemSegments] {
        return TranscriptTurnBuilder::build(TranscriptMerger::mergedTranscript(mic, system));
    });
    applyPreview(QPointer<AppCoordinator>(this), m_livePreviewRevision, std::move(rebuild));
}

QCoro::Task<> AppCoordinator::applyPreview(QPointer<AppCoordinator> self, int revision, QFuture<QVector<TranscriptTurn>> rebuild)
{
    const QVector<TranscriptTurn> turns = co_await rebuild;
    if (!self) {
        co_return;
    }
    self->m_previewRebuildRunning = false;
    if (self->m_livePreviewRevision == revision) {
        self->m_appState->setLiveTranscriptTurns(turns);
        Q_EMIT self->livePreviewApplied(revision);
    }
    // else: overtaken by a newer request, which the pending rebuild serves.
    if (self->m_previewRebuildPending) {
        self->startPreviewRebuild();
    }
}

void AppCoordinator::setProcessingStatus(const QString& sessionID, const QString& text)
{
    if (m_activePreviewSessionID == sessionID && !m_activeRecordingID) {
        m_appState->setState(RecordingState::processing(text));
    }
}

QCoro::Task<> AppCoordinator::stopRecording()
{
    if (!m_activeRecordingID) {
        co_return;
    }
    const QString id = *m_activeRecordingID;
    logProcessing(QStringLiteral("Stop requested title=") + m_meetingTitle);
    const QDateTime now = m_env.now();
    const QDateTime startTime = m_meetingStartTime.value_or(now);
    const int durationMinutes = static_cast<int>(startTime.secsTo(now) / 60);

    // Everything the job needs, taken before the slot is freed for a new recording.
    const QString title = m_meetingTitle;
    const std::optional<QString> micPath = m_currentMicRecordingPath;
    const std::optional<QString> systemPath = m_currentSystemRecordingPath;
    std::shared_ptr<TranscriptSpooler> spooler = m_transcriptSpooler;
    std::unique_ptr<Recorder> recorder = std::move(m_recorder);
    std::shared_ptr<StreamingTranscriber> micTranscriber = m_micTranscriber;
    std::shared_ptr<StreamingTranscriber> systemTranscriber = m_systemTranscriber;
    std::shared_ptr<LiveSpeakerAttributor> attributor = m_liveSpeakerAttributor;
    std::shared_ptr<WhisperTranscribing> service = m_sessionTranscriptionService;
    const QString baseName = m_activeArtifactBaseName.value_or(ArtifactNaming::artifactBaseName(startTime, QTimeZone::systemTimeZone()));

    resetSessionState(true);
    m_appState->setBackgroundProcessingCount(m_appState->backgroundProcessingCount() + 1);
    if (!m_appState->processingStartedAt()) {
        m_appState->setProcessingStartedAt(now);
    }
    setProcessingStatus(id, QStringLiteral("Finalizing recording..."));

    QPointer<AppCoordinator> self(this);
    logProcessing(QStringLiteral("Stopping recorder"));
    if (recorder) {
        co_await recorder->stop();
    }
    logProcessing(QStringLiteral("Recorder stopped"));
    logProcessing(QStringLiteral("Flushing live transcribers"));
    if (micTranscriber) co_await micTranscriber->flush();
    if (systemTranscriber) co_await systemTranscriber->flush();
    if (attributor) attributor->cancel();
    QVector<TranscriptSegment> micSegments;
    QVector<TranscriptSegment> systemSegments;
    if (micTranscriber) micSegments = co_await micTranscriber->visibleSegments();
    if (systemTranscriber) systemSegments = co_await systemTranscriber->visibleSegments();
    logProcessing(QStringLiteral("Live transcriber flush complete micSegments=%1 systemSegments=%2").arg(micSegments.size()).arg(systemSegments.size()));
    if (!self) co_return;

    auto job = std::make_shared<MeetingProcessingJob>();
    job->sessionID = id;
    job->config = m_settings->config().noteSettings();
    job->title = title;
    job->startTime = startTime;
    job->durationMinutes = durationMinutes;
    job->artifactBaseName = baseName;
    job->micPath = micPath;
    job->systemPath = systemPath;
    job->initialMicSegments = micSegments;
    job->initialSystemSegments = systemSegments;
    job->transcriptionService = service;
    job->spooler = spooler;
    job->services = m_env.jobServices;
    job->setStatus = [self, id](QString text) -> QCoro::Task<> {
        if (self) self->setProcessingStatus(id, text);
        co_return;
    };
    job->updatePreview = [self, id](std::optional<QVector<TranscriptSegment>> mic, std::optional<QVector<TranscriptSegment>> system) -> QCoro::Task<> {
        if (self && self->m_activePreviewSessionID == id) {
            if (mic) self->m_liveMicSegments = *mic;
            if (system) self->m_liveSystemSegments = *system;
            self->refreshLiveTranscriptPreview();
        }
        co_return;
    };
    job->presentGoogleDoc = [self, id](QString url) -> QCoro::Task<> {
        if (self && self->m_activePreviewSessionID == id && !self->m_activeRecordingID) {
            self->m_appState->setLiveNotesPresentation(LiveNotesPresentation{LiveNotesPresentation::Kind::googleDoc, url,
                                                                             QStringLiteral("Google Doc ready"), false, std::nullopt});
        }
        co_return;
    };
    job->finish = [self, id](Result<QString> result) {
        if (self) self->finishProcessingSession(id, result);
    };
    runJob(job); // runs on by itself; the stop does not wait for it
}

QCoro::Task<> AppCoordinator::runJob(std::shared_ptr<MeetingProcessingJob> job)
{
    co_await job->run();
}

void AppCoordinator::finishProcessingSession(const QString& sessionID, const Result<QString>& result)
{
    const int count = std::max(0, m_appState->backgroundProcessingCount() - 1);
    m_appState->setBackgroundProcessingCount(count);
    if (count == 0) {
        m_appState->setProcessingStartedAt(std::nullopt);
    }
    const bool previewed = m_activePreviewSessionID == sessionID;
    if (previewed) {
        m_activePreviewSessionID.reset();
    }
    if (result) {
        refreshRecentNotes();
    }
    if (!m_activeRecordingID && previewed) {
        m_appState->setState(result ? RecordingState::done()
                                    : RecordingState::error(QStringLiteral("Transcription failed: ") + result.error().description()));
    } else if (!m_activeRecordingID && count == 0 && m_appState->state() == RecordingState::processing(finishingPrevious)) {
        // The placeholder shown after a discard or dismissal waited for exactly this: nothing is
        // left to finish, so it must not stay on screen.
        m_appState->setState(RecordingState::idle());
    }
    Q_EMIT processingFinished(sessionID, result);
}

QCoro::Task<> AppCoordinator::discardRecording()
{
    std::unique_ptr<Recorder> recorder = std::move(m_recorder);
    std::shared_ptr<StreamingTranscriber> micTranscriber = m_micTranscriber;
    std::shared_ptr<StreamingTranscriber> systemTranscriber = m_systemTranscriber;
    std::shared_ptr<LiveSpeakerAttributor> attributor = m_liveSpeakerAttributor;
    std::shared_ptr<TranscriptSpooler> spooler = m_transcriptSpooler;
    const std::optional<QString> micPath = m_currentMicRecordingPath;
    const std::optional<QString> systemPath = m_currentSystemRecordingPath;

    QPointer<AppCoordinator> self(this);
    if (recorder) {
        recorder->setChunkCallbacks({}, {});
        co_await recorder->stop();
        if (!self) co_return;
    }
    if (micTranscriber) micTranscriber->cancel();
    if (systemTranscriber) systemTranscriber->cancel();
    if (attributor) attributor->cancel();
    for (const auto& path : {micPath, systemPath}) {
        if (path && QFile::exists(*path)) {
            if (m_env.moveToTrash) m_env.moveToTrash(*path);
            else QFile::remove(*path);
        }
    }
    if (spooler) {
        co_await spooler->cleanup();
        if (!self) co_return;
    }
    resetSessionState(false);
    m_appState->setLiveTranscriptTurns({});
    ++m_livePreviewRevision;
    logRecording(QStringLiteral("Recording discarded (WAV files moved to Trash)"));
    m_appState->setState(m_appState->backgroundProcessingCount() >= 1 ? RecordingState::processing(finishingPrevious) : RecordingState::idle());
}

void AppCoordinator::dismissStatus()
{
    const auto kind = m_appState->state().kind;
    if (kind != RecordingState::Kind::done && kind != RecordingState::Kind::error) {
        return;
    }
    m_appState->setState(m_appState->backgroundProcessingCount() >= 1 ? RecordingState::processing(finishingPrevious) : RecordingState::idle());
}

void AppCoordinator::resetSessionState(bool keepPreviewSession)
{
    m_recordingLock.reset();
    m_recorder.reset();
    m_micTranscriber.reset();
    m_systemTranscriber.reset();
    m_liveSpeakerAttributor.reset();
    m_sessionTranscriptionService.reset();
    m_currentMicRecordingPath.reset();
    m_currentSystemRecordingPath.reset();
    m_activeRecordingID.reset();
    m_activeRecordingScope.reset();
    m_activeArtifactBaseName.reset();
    m_transcriptSpooler.reset();
    if (!keepPreviewSession) {
        m_activePreviewSessionID.reset();
        m_liveMicSegments.clear();
        m_liveSystemSegments.clear();
        m_liveSpeakerIntervals.clear();
    }
}

void AppCoordinator::refreshRecentNotes()
{
    m_appState->setRecentNotes(NotesLibrary::allNotes().mid(0, 8));
}

} // namespace kelvra
