/*
 * Carries a recording from the request to start it, through live transcription, to the processing
 * job that makes its note, and publishes the progress through AppState. The recording being
 * captured sits in m_session. A stop, a discard or a failed start empties that slot before the
 * slow work, so older recordings can still be processed while a new one runs. Later work is tied
 * to a session ID and compares it with the slot or the preview before changing what is on screen.
 * Coroutines that use the coordinator after a wait test a QPointer first, because it may be gone
 * by then.
 */
#include "app/app_coordinator.h"

#include "app/live_notes_launch.h"
#include "app/recording_files_claim.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/work_pools.h"
#include "notes/kelvra_error.h"
#include "notes/library/notes_library.h"
#include "notes/spooler/transcript_spooler.h"
#include "transcript/speakers/anonymous_speaker_attributor.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/streaming/streaming_transcriber.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

void logRecording(const QString& message) { KelvraLogger::log(QStringLiteral("recording"), message); }
void logProcessing(const QString& message) { KelvraLogger::log(QStringLiteral("processing"), message); }
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

const QString manualRecordingTitle = QStringLiteral("Manual Recording");
// Doubles as a marker: finishProcessingSession() recognises the placeholder by comparing the whole
// state with this text, so the places that show it must use this constant.
const QString finishingPrevious = QStringLiteral("Finishing previous meeting\u2026");

} // namespace

AppCoordinator::AppCoordinator(CoordinatorEnvironment environment, KelvraConfig config, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_appState(new AppState(this)),
      m_settings(new SettingsStore(std::move(config), this)),
      m_preview(new LiveTranscriptPreview(WorkPools::liveUpdates(), &LiveTranscriptPreview::buildTurns, this)),
      m_startup(nullptr),
      m_unfinished(nullptr)
{
    QPointer<AppCoordinator> coordinator(this);
    m_startup = new AppStartup(m_env, *m_appState, *m_settings,
                               AppStartup::Hooks{[coordinator] {
                                                     // The returned task is dropped on purpose: a QCoro
                                                     // task starts at once and runs on without an owner.
                                                     if (coordinator) coordinator->toggleRecordingFromHotkey();
                                                 },
                                                 [coordinator]() -> QCoro::Task<> {
                                                     if (coordinator) co_await coordinator->refreshPostProcessingAvailability();
                                                 }},
                               this);
    m_unfinished = new UnfinishedRecordings(*m_appState, *m_settings,
                                            UnfinishedRecordings::Hooks{[this](KeptRecording recording) { return processKeptRecording(std::move(recording)); },
                                                                        [this](const QString& mic, const QString& system) { trashRecordingFiles(mic, system); }},
                                            this);
    connect(m_preview, &LiveTranscriptPreview::turnsChanged, m_appState, &AppState::setLiveTranscriptTurns);
    connect(m_preview, &LiveTranscriptPreview::rebuildApplied, this, &AppCoordinator::livePreviewApplied);
    // The live notes of the recording on screen follow its transcript.
    connect(m_preview, &LiveTranscriptPreview::turnsChanged, this, [this](const QVector<TranscriptTurn>& turns) {
        // Once a recording is stopped its session has left the slot, so turns that come from its
        // processing job no longer reach the live notes through here.
        if (m_session && m_session->liveNotesSession && m_preview->follows(m_session->id)) m_session->liveNotesSession->updateTurns(turns);
    });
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

QString AppCoordinator::cleanedTitle(const QString& typed, const QDateTime& now)
{
    // Titles are one line: control characters (line breaks, tabs, escapes) become spaces, so a
    // title can neither add lines to its note nor write fake lines into the log.
    QString title = typed;
    for (QChar& c : title) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = QLatin1Char(' ');
    }
    // The match is exact and comes after the replacement above: "Zoom Meeting" gets a generated
    // name, "Zoom Meeting 2" is kept. The generated name ends in the date and a 24-hour time
    // without a colon, so five past nine in the evening ends in 2105.
    if (title.isEmpty() || title == QLatin1String("Zoom") || title == QLatin1String("Zoom Meeting") || title == QLatin1String("Zoom Workplace")) {
        return QStringLiteral("meeting-") + QLocale().toString(now, QStringLiteral("yyyy-MM-dd-HHmm"));
    }
    return title;
}

std::optional<QString> AppCoordinator::activeRecordingID() const
{
    return m_session ? std::optional<QString>(m_session->id) : std::nullopt;
}

// The preview can outlast the slot: after a stop activeRecordingID() is empty, while this still
// names the recording until its job ends or another recording takes the preview.
const std::optional<QString>& AppCoordinator::activePreviewSessionID() const { return m_preview->sessionID(); }
const QVector<TranscriptSegment>& AppCoordinator::liveMicSegments() const { return m_preview->micSegments(); }
const QVector<TranscriptSegment>& AppCoordinator::liveSystemSegments() const { return m_preview->systemSegments(); }
int AppCoordinator::livePreviewRevision() const { return m_preview->revision(); }

std::optional<QString> AppCoordinator::currentMicRecordingPath() const
{
    return m_session ? std::optional<QString>(m_session->files.micWav()) : std::nullopt;
}

std::optional<QString> AppCoordinator::currentSystemRecordingPath() const
{
    return m_session ? std::optional<QString>(m_session->files.systemWav()) : std::nullopt;
}

QCoro::Task<> AppCoordinator::start()
{
    // The result may be ignored here because startRecording() makes the folders again and reports
    // the failure when it matters.
    [[maybe_unused]] const auto folders = Paths::ensureDirectories(m_settings->storage());
    m_unfinished->find();
    if (!m_preview->sessionID()) {
        m_preview->follow(std::nullopt); // nothing on screen yet
    }
    refreshRecentNotes();
    co_await m_startup->start();
}

QCoro::Task<> AppCoordinator::refreshPostProcessingAvailability()
{
    const NoteSettings settings = m_settings->config().noteSettings();
    m_appState->setPostProcessingProvider(settings.postProcessingProvider);
    // The environment's factory wins over the built-in one. The client belongs to this coroutine,
    // so it lives until its answer has arrived.
    std::unique_ptr<TextGenerationClient> client =
        m_env.jobServices.makeTextClient ? m_env.jobServices.makeTextClient(settings) : makeTextGenerationClient(settings);
    QPointer<AppCoordinator> self(this);
    const std::optional<QString> issue = co_await client->availabilityIssue();
    if (!self) co_return;
    m_appState->setPostProcessingIssue(issue);
    // Availability is simply the absence of an issue, so both values are set together from the
    // same answer.
    m_appState->setPostProcessingAvailable(!issue.has_value());
}

void AppCoordinator::onMeetingStarted(SystemAudioSource application, QString title)
{
    startRecording(std::move(application), std::move(title), RecordingScope::zoom);
}

void AppCoordinator::onMeetingEnded()
{
    // Only recordings in the zoom scope end with the meeting. One started by the hotkey has the
    // systemAudio scope and keeps running.
    if (m_session && m_session->scope == RecordingScope::zoom) {
        stopRecording();
    }
}

QCoro::Task<> AppCoordinator::toggleRecordingFromHotkey()
{
    // The state becomes "recording" only once the capture runs. A press while a capture is still
    // starting therefore does not stop it but falls through to canStartNewRecording(); when that
    // refuses, the press does nothing.
    if (m_appState->state().isRecording()) {
        co_await stopRecording();
    } else if (canStartNewRecording()) {
        co_await startRecording(std::nullopt, manualRecordingTitle, RecordingScope::systemAudio);
    }
}

// Fills the slot, then takes the folders, the lock, the files and the marker in that order, and
// waits for the first time when the capture starts. Up to that wait the steps run in one go, so no
// stop or discard from the event loop can come between them. A failure in the folders, the lock or
// the files goes through failStart(), which empties the slot again.
QCoro::Task<> AppCoordinator::startRecording(std::optional<SystemAudioSource> systemAudioSource, QString title, RecordingScope scope)
{
    // Before the first-run steps are done the runtime is not activated (no audio check, no engine):
    // nothing records until the user has finished them.
    if (m_appState->needsOnboarding() && !m_startup->runtimeStarted()) {
        logRecording(QStringLiteral("Start refused: set-up is not finished title=") + title);
        Q_EMIT setupRequired();
        co_return;
    }
    if (!canStartNewRecording()) {
        // The watcher hears of a refusal just as it hears of a failed start. The state is left
        // alone, since it still describes whatever is in the way.
        if (scope == RecordingScope::zoom && m_env.meetingWatcher) {
            m_env.meetingWatcher->recordingStartFailed();
        }
        co_return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This reference points into the slot and is good only until the slot is emptied. After the
    // wait below the code goes through m_session again, once the ID has matched.
    RecordingSession& session = m_session.emplace();
    session.id = id;
    session.scope = scope;
    session.startTime = m_env.now();
    session.title = cleanedTitle(title, session.startTime);
    m_preview->follow(id);
    // Removes what an earlier recording left on screen, such as its Google Doc link.
    m_appState->setLiveNotesPresentation(std::nullopt);

    // The folders first: when they cannot be made, that is the reason to give (not a missing file
    // later on).
    const StorageFolder storage = m_settings->storage();
    if (const Status<> folders = Paths::ensureDirectories(storage); !folders) {
        failStart(scope, folders.error().description());
        co_return;
    }
    Result<RecordingFolderLock> lock = RecordingFolderLock::acquire(storage.recordings());
    if (!lock) {
        failStart(scope, lock.error().description());
        co_return;
    }
    // The lock stays with the session while it is in the slot: takeSession() releases it, and
    // failStart() drops it along with the session.
    session.folderLock.emplace(std::move(lock).value());
    Result<RecordingFiles> files = claimRecordingFiles(storage, session.startTime, QTimeZone::systemTimeZone());
    if (!files) {
        failStart(scope, files.error().description());
        co_return;
    }
    session.files = std::move(files).value();
    {
        RecordingMarkerInfo info = RecordingMarkerInfo::of(session.title, session.files);
        info.scope = recordingScopeName(scope);
        Result<RecordingMarker> marker = RecordingMarker::create(session.files.marker(), info);
        if (marker) {
            // Shared because the job's finish callback keeps the marker after the session itself
            // is gone. Without a marker the recording still goes on, so later users test for null.
            session.marker = std::make_shared<RecordingMarker>(std::move(marker).value());
        } else {
            logRecording(QStringLiteral("Recording marker not written; an interruption could not be recovered error=") + marker.error().description());
        }
    }

    // One copy of the settings serves the whole start, including the part after the wait, so a
    // change made meanwhile does not mix old and new values.
    const KelvraConfig config = m_settings->config();
    const bool ready = m_appState->transcriptionReady();
    logRecording(QStringLiteral("Start requested title=%1 scope=%2 mic=%3 system=%4 engine=%5 transcriptionReady=%6")
                     .arg(session.title, recordingScopeName(scope), session.files.micWav(), session.files.systemWav(), rawValue(config.transcriptionEngine),
                          boolText(ready)));
    if (m_appState->transcription().selectedModelNotDownloaded() || m_appState->transcription().selectedModelDownloading()) {
        logRecording(QStringLiteral("No speech model is downloaded; the audio is kept and the note waits until the model is downloaded title=") +
                     session.title);
    }

    // The recorder stays in this coroutine, outside the session, until the capture runs. A stop or
    // discard during the start finds no recorder to stop, and the ID check after the wait then
    // ends the capture here.
    std::unique_ptr<Recorder> recorder = m_env.makeRecorder();
    session.spooler = std::make_shared<TranscriptSpooler>(session.title, session.startTime, TranscriptSpooler::Options{session.files, m_env.spoolerWriteDelay});
    // A file that cannot be written (a full disk) ends the recording at once, keeping what was
    // written, instead of recording on into nothing.
    QPointer<AppCoordinator> reporter(this);
    // The callback only queues the report, so the session is touched from the coordinator's event
    // loop and not from wherever the write failed. The ID lets a late report be ignored when
    // another recording has taken the slot.
    recorder->setWriteFailureCallback([reporter, id](Error error) {
        QMetaObject::invokeMethod(
            reporter.data(), [reporter, id, error] { if (reporter) reporter->onRecordingWriteFailed(id, error); }, Qt::QueuedConnection);
    });
    connect(session.spooler.get(), &TranscriptSpooler::writeFailed, this, [this, id](const Error& error) { onRecordingWriteFailed(id, error); });
    // Set even when no model is ready: the processing job receives the same service later, and
    // only the live part is skipped. It may be null.
    session.transcriptionService = serviceFor(config.transcriptionEngine);
    if (ready && session.transcriptionService) {
        // Must come before the recorder starts, so that the first chunk already finds its
        // callback.
        startLiveTranscription(session, *recorder, config);
    }

    // The session stays in the slot while the capture starts, but the user may stop or discard it
    // meanwhile (and even start a newer one): after the await only the ID tells whether it is
    // still this start's.
    QPointer<AppCoordinator> self(this);
    Recorder* starting = recorder.get();
    // A start without a given application, such as the one from the hotkey, records all system
    // audio.
    const SystemAudioSource source = systemAudioSource.value_or(SystemAudioSource::allSystemAudio());
    const Status<> started = co_await starting->start(source, config.microphoneDeviceID, session.files.micWav(), session.files.systemWav());
    if (!self) co_return;

    if (!m_session || m_session->id != id) {
        // Stopped or discarded while the capture was starting: what this start made belongs to
        // whoever ended it, and nothing of the current state is this start's to change. Only the
        // capture must not keep running.
        if (started) {
            co_await starting->stop();
        } else {
            logRecording(QStringLiteral("Recorder start failed error=") + started.error().description());
        }
        co_return;
    }
    if (started) {
        m_session->recorder = std::move(recorder);
        m_appState->setState(RecordingState::recording(m_session->startTime, m_session->title, scope));
        // Live notes begin only after the capture has started, so a failed start leaves no live
        // session behind.
        startLiveNotes(*m_session, config);
        logRecording(QStringLiteral("Recorder started successfully title=%1 scope=%2").arg(m_session->title, recordingScopeName(scope)));
        // onRecordingWriteFailed() could not stop this recording, because the session had no
        // recorder yet, and the "recording" state set above has replaced its error. Both are made
        // up for here.
        if (m_session->writeFailure) {
            // The files failed while the capture was starting: it ends now.
            m_appState->setState(RecordingState::error(QStringLiteral("Recording failed: ") + m_session->writeFailure->description()));
            co_await stopRecording();
        }
        co_return;
    }

    // Taken out of the slot first: during the awaits below a newer recording may start.
    const RecordingSession failed = takeSession();
    // The slot is already empty, so the reset inside does nothing. The call is still needed for
    // the watcher, the preview and the error on screen.
    failStart(scope, started.error().description());
    // The capture did not start, so the files are deleted outright instead of going through
    // trashRecordingFiles().
    QFile::remove(failed.files.micWav());
    QFile::remove(failed.files.systemWav());
    if (failed.marker) failed.marker->remove();
    failed.cancelLiveWork();
    co_await failed.spooler->cleanup();
}

// Normally three things must hold: the agentCLI provider, the live mode, and a document service,
// which exists only when createGoogleDoc is set and the environment has a factory. With the first
// two but createGoogleDoc off, the second check returns. The liveNotesForEveryRecording switch
// waives all three, and then documents may be null.
void AppCoordinator::startLiveNotes(RecordingSession& session, const KelvraConfig& config)
{
    const bool configured = config.postProcessingProvider == PostProcessingProvider::agentCLI && config.liveNotesMode == LiveNotesMode::live;
    if (!configured && !m_env.liveNotesForEveryRecording) return;
    std::shared_ptr<LiveNoteDocuments> documents =
        config.createGoogleDoc && m_env.makeLiveNoteDocuments ? m_env.makeLiveNoteDocuments(config) : nullptr;
    if (!documents && !m_env.liveNotesForEveryRecording) return;

    QPointer<AppCoordinator> self(this);
    const QString id = session.id;
    std::shared_ptr<AgentLiveNotesSession> live =
        makeLiveNotesSession(session.title, session.files, config.agentCLIBackend, m_env.liveNotesUpdateDelay, std::move(documents),
                             [self, id](const LiveNotesPresentation& presentation) {
                                 // A presentation may arrive after another recording has taken the
                                 // preview; the ID keeps it off that one's screen.
                                 if (self && self->m_preview->follows(id)) self->m_appState->setLiveNotesPresentation(presentation);
                             });
    if (const Status<> written = live->writeInitialNote(); !written) {
        m_appState->setLiveNotesPresentation(LiveNotesPresentation{LiveNotesPresentation::Kind::localMarkdown, m_settings->storage().root(),
                                                                   QStringLiteral("Could not initialize live notes"), false, written.error().description()});
        return;
    }
    // Stored only after the first note could be written. After a failure the session has no live
    // notes, so neither the turn updates nor the processing job will use them.
    session.liveNotesSession = live;
    live->start(); // runs on; its presentations say how it went
}

// Sets up one transcriber per channel, the microphone as "you" and the system audio as "other",
// and connects the recorder's chunks to them. Segments come back through the handle functions,
// which pass them to the preview and the spooler.
void AppCoordinator::startLiveTranscription(RecordingSession& session, Recorder& recorder, const KelvraConfig& config)
{
    QPointer<AppCoordinator> self(this);
    // The callbacks get their own copy of the ID, the start time and the spooler, so they still
    // work after the session has been moved out of the slot.
    const LiveFeed feed{session.id, session.startTime, session.spooler};
    const StreamingTranscriberTiming timing = StreamingTranscriberTiming::live();
    session.micTranscriber = std::make_shared<StreamingTranscriber>(
        session.transcriptionService, Speaker::you, timing,
        [self, feed](QVector<TranscriptSegment> list) { return handleMicSegments(self, feed, std::move(list)); });
    session.systemTranscriber = std::make_shared<StreamingTranscriber>(
        session.transcriptionService, Speaker::other, timing,
        [self, feed](QVector<TranscriptSegment> list) { return handleSystemSegments(self, feed, std::move(list)); });

    std::shared_ptr<SpeakerDiarizer> diarizer = m_env.makeDiarizer ? m_env.makeDiarizer() : nullptr;
    if (config.anonymousSpeakerAttributionEnabled && !diarizer) {
        KelvraLogger::log(QStringLiteral("diarization"),
                          QStringLiteral("Live speaker attribution unavailable; final attribution will still run error=no speaker diarizer in this build"));
    }
    if (config.anonymousSpeakerAttributionEnabled && diarizer) {
        session.speakerAttributor = std::make_shared<LiveSpeakerAttributor>(
            diarizer, [self, feed](QVector<DiarizedSpeakerInterval> intervals) { return handleSpeakerIntervals(self, feed, std::move(intervals)); });
        session.speakerAttributor->prepare(); // runs on in the background
    }

    // Chunks arrive on the audio thread; each hops to the main thread in order.
    std::weak_ptr<StreamingTranscriber> micTranscriber = session.micTranscriber;
    std::weak_ptr<StreamingTranscriber> systemTranscriber = session.systemTranscriber;
    std::weak_ptr<LiveSpeakerAttributor> attributor = session.speakerAttributor;
    // The callbacks hold the transcribers weakly, so the recorder does not keep them alive. A
    // chunk that is still queued when they are gone is dropped.
    recorder.setChunkCallbacks(
        [self, micTranscriber](std::vector<float> samples, double endTime) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, micTranscriber, samples = std::move(samples), endTime] {
                    if (!self) return;
                    if (auto transcriber = micTranscriber.lock()) transcriber->appendAudio(samples, endTime);
                },
                Qt::QueuedConnection);
        },
        [self, systemTranscriber, attributor](std::vector<float> samples, double endTime) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, systemTranscriber, attributor, samples = std::move(samples), endTime]() mutable {
                    if (!self) return;
                    if (auto transcriber = systemTranscriber.lock()) transcriber->appendAudio(samples, endTime);
                    // The samples are moved only at their last use, after the transcriber has had
                    // them. This move is why the lambda is mutable.
                    if (auto live = attributor.lock()) live->appendAudio(std::move(samples), endTime);
                },
                Qt::QueuedConnection);
        });
}

// The slot must be filled. Moving out of an optional leaves it engaged, so the explicit reset is
// what makes room for the next recording. The folder lock is released here too, although the
// finishing of this session has yet to begin.
RecordingSession AppCoordinator::takeSession()
{
    RecordingSession session = std::move(*m_session);
    m_session.reset();
    session.folderLock.reset();
    return session;
}

// Destroys the session in the slot, so a caller must not use a reference to it afterwards. The
// slot and the preview are emptied before the error is published, so whoever reacts to the new
// state finds no active recording.
void AppCoordinator::failStart(RecordingScope scope, const QString& description)
{
    logRecording(QStringLiteral("Recorder start failed error=") + description);
    if (scope == RecordingScope::zoom && m_env.meetingWatcher) {
        m_env.meetingWatcher->recordingStartFailed();
    }
    m_session.reset();
    m_preview->follow(std::nullopt);
    m_appState->setState(RecordingState::error(QStringLiteral("Recording failed: ") + description));
}

// The microphone channel needs no speaker labels, so the segments go straight on. The spooler gets
// them even when the preview no longer follows this recording. Minutes are whole ones, rounded
// down: 150 seconds after the start gives 2.
QCoro::Task<> AppCoordinator::handleMicSegments(QPointer<AppCoordinator> self, LiveFeed feed, QVector<TranscriptSegment> segments)
{
    if (!self) co_return;
    const int minutes = static_cast<int>(feed.startTime.secsTo(self->m_env.now()) / 60);
    self->m_preview->update(feed.id, segments, std::nullopt);
    co_await feed.spooler->replaceMicSegments(std::move(segments), minutes);
}

QCoro::Task<> AppCoordinator::handleSystemSegments(QPointer<AppCoordinator> self, LiveFeed feed, QVector<TranscriptSegment> segments)
{
    if (!self) co_return;
    const int minutes = static_cast<int>(feed.startTime.secsTo(self->m_env.now()) / 60);
    // The speaker intervals are copied from the preview on this thread before the work moves to
    // the pool, so the worker never touches the preview.
    auto labelling = QtConcurrent::run(&WorkPools::liveUpdates(), AnonymousSpeakerAttributor::assignLabels, std::move(segments), self->m_preview->speakerIntervals());
    QVector<TranscriptSegment> labelled = co_await labelling;
    // The labels rest on the intervals of whichever recording the preview followed, so when the
    // preview refuses the update the spooler does not get them either.
    if (!self || !self->m_preview->update(feed.id, std::nullopt, labelled)) co_return;
    co_await feed.spooler->replaceSystemSegments(std::move(labelled), minutes);
}

QCoro::Task<> AppCoordinator::handleSpeakerIntervals(QPointer<AppCoordinator> self, LiveFeed feed, QVector<DiarizedSpeakerInterval> intervals)
{
    if (!self) co_return;
    const int minutes = static_cast<int>(feed.startTime.secsTo(self->m_env.now()) / 60);
    // The reverse of handleSystemSegments(): the segments already in the preview are labelled
    // again with new intervals. The worker gets a copy of the intervals, because the originals are
    // moved into the preview afterwards.
    auto labelling = QtConcurrent::run(&WorkPools::liveUpdates(), AnonymousSpeakerAttributor::assignLabels, self->m_preview->systemSegments(), intervals);
    QVector<TranscriptSegment> relabelled = co_await labelling;
    if (!self || !self->m_preview->updateSpeakers(feed.id, std::move(intervals), relabelled)) co_return;
    co_await feed.spooler->replaceSystemSegments(std::move(relabelled), minutes);
}

void AppCoordinator::onRecordingWriteFailed(const QString& sessionID, const Error& error)
{
    if (!m_session || m_session->id != sessionID || m_session->writeFailure) {
        return; // another recording's, or already being stopped for it
    }
    // Set before anything else, so that a second report from the recorder or the spooler is
    // ignored. It also travels with the session to the job, whose finish callback uses it to say
    // that the recording stopped early.
    m_session->writeFailure = error;
    logRecording(QStringLiteral("Recording write failed; stopping the recording error=") + error.description());
    m_appState->setState(RecordingState::error(QStringLiteral("Recording failed: ") + error.description()));
    Q_EMIT recordingWriteFailed(sessionID, error.description());
    if (m_session->recorder) {
        stopRecording(); // runs on; the start stops it otherwise, once the capture runs
    }
}

void AppCoordinator::setProcessingStatus(const QString& sessionID, const QString& text)
{
    // A job in the background may speak only while its recording is still the one previewed and
    // nothing new is being recorded.
    if (m_preview->follows(sessionID) && !m_session) {
        m_appState->setState(RecordingState::processing(text));
    }
}

// Order matters: the recorder stops first, then the transcribers are flushed, and only then are
// their segments read. Flushing while the capture still ran would leave the audio after it out of
// the job's segments.
QCoro::Task<> AppCoordinator::stopRecording()
{
    if (!m_session) {
        co_return;
    }
    logProcessing(QStringLiteral("Stop requested title=") + m_session->title);
    const QDateTime now = m_env.now();
    // Must be read before takeSession() empties the slot.
    const int durationMinutes = m_session->minutesAt(now);
    // From here on a new recording may start while this one is being finished.
    const RecordingSession session = takeSession();
    // Matched by the decrement in finishProcessingSession(). Two overlapping jobs take the count
    // from 1 to 2 and back through 1 to 0.
    m_appState->setBackgroundProcessingCount(m_appState->backgroundProcessingCount() + 1);
    // The time belongs to the whole run of overlapping jobs: the first stop sets it, later ones
    // keep it, and it is cleared when the count is back at 0.
    if (!m_appState->processingStartedAt()) {
        m_appState->setProcessingStartedAt(now);
    }
    // Works only after takeSession(), because setProcessingStatus() stays silent while the slot is
    // filled.
    setProcessingStatus(session.id, QStringLiteral("Finalizing recording..."));

    QPointer<AppCoordinator> self(this);
    logProcessing(QStringLiteral("Stopping recorder"));
    // Null when the stop came while the capture was still starting; startRecording() then stops
    // the capture itself.
    if (session.recorder) {
        co_await session.recorder->stop();
    }
    logProcessing(QStringLiteral("Recorder stopped"));
    logProcessing(QStringLiteral("Flushing live transcribers"));
    if (session.micTranscriber) co_await session.micTranscriber->flush();
    if (session.systemTranscriber) co_await session.systemTranscriber->flush();
    if (session.speakerAttributor) session.speakerAttributor->cancel();
    QVector<TranscriptSegment> micSegments;
    QVector<TranscriptSegment> systemSegments;
    if (session.micTranscriber) micSegments = co_await session.micTranscriber->visibleSegments();
    if (session.systemTranscriber) systemSegments = co_await session.systemTranscriber->visibleSegments();
    logProcessing(QStringLiteral("Live transcriber flush complete micSegments=%1 systemSegments=%2").arg(micSegments.size()).arg(systemSegments.size()));
    // The waits above needed only the session, which this coroutine owns. Making the job needs the
    // settings and the environment, so the coordinator must still exist from here on.
    if (!self) co_return;

    runJob(makeJob(session, durationMinutes, std::move(micSegments), std::move(systemSegments))); // runs on; the stop does not wait
}

// Used for a recording just stopped and for a kept one processed again. The callbacks carry the
// session's ID, not the session, and do without the coordinator if it has gone.
std::shared_ptr<MeetingProcessingJob> AppCoordinator::makeJob(const RecordingSession& session, int durationMinutes,
                                                             QVector<TranscriptSegment> micSegments, QVector<TranscriptSegment> systemSegments)
{
    QPointer<AppCoordinator> self(this);
    const QString id = session.id;
    auto job = std::make_shared<MeetingProcessingJob>();
    job->sessionID = id;
    // Read now and not at the start, so note settings changed during the recording still apply to
    // its note.
    job->config = m_settings->config().noteSettings();
    job->title = session.title;
    job->files = session.files;
    job->durationMinutes = durationMinutes;
    job->initialMicSegments = std::move(micSegments);
    job->initialSystemSegments = std::move(systemSegments);
    job->transcriptionService = session.transcriptionService;
    job->spooler = session.spooler;
    job->liveNotesSession = session.liveNotesSession;
    job->services = m_env.jobServices;
    // A coroutine only because the job expects a task: it waits for nothing, and neither do the
    // two other task hooks below.
    job->setStatus = [self, id](QString text) -> QCoro::Task<> {
        if (self) self->setProcessingStatus(id, text);
        co_return;
    };
    job->updatePreview = [self, id](std::optional<QVector<TranscriptSegment>> mic, std::optional<QVector<TranscriptSegment>> system) -> QCoro::Task<> {
        if (self) self->m_preview->update(id, std::move(mic), std::move(system));
        co_return;
    };
    // The Google Doc the note was exported to, kept for the done state.
    auto googleDoc = std::make_shared<QString>();
    job->presentGoogleDoc = [self, id, googleDoc](QString url) -> QCoro::Task<> {
        *googleDoc = url;
        // The link is stored above whether or not it may be shown now, so the finish callback can
        // still pass it on.
        if (self && self->m_preview->follows(id) && !self->m_session) {
            self->m_appState->setLiveNotesPresentation(LiveNotesPresentation{LiveNotesPresentation::Kind::googleDoc, url,
                                                                             QStringLiteral("Google Doc ready"), false, std::nullopt});
        }
        co_return;
    };
    job->captureFailure = session.writeFailure;
    // The marker is settled before the coordinator is looked at, so the outcome is kept on disk
    // even if the coordinator is gone.
    job->finish = [self, id, writeFailure = session.writeFailure, marker = session.marker, googleDoc](Result<QString> result) {
        if (marker && result) {
            marker->remove(); // the note is made: the recording is done with
        } else if (marker) {
            // No note: the recording waits, with the reason, until it is processed again or discarded.
            if (const Status<> kept = marker->releaseAsFailed(result.error().description()); !kept) {
                logRecording(QStringLiteral("Recording marker not updated error=") + kept.error().description());
            }
            // Comes after the marker was released as failed, so that the search meets it in its
            // new condition.
            if (self) self->m_unfinished->find();
        }
        if (self) self->finishProcessingSession(id, result, writeFailure, *googleDoc);
    };
    return job;
}

// The caller drops the task, so this coroutine's own shared pointer is what keeps the job alive
// until it has run.
QCoro::Task<> AppCoordinator::runJob(std::shared_ptr<MeetingProcessingJob> job)
{
    co_await job->run();
}

void AppCoordinator::finishProcessingSession(const QString& sessionID, const Result<QString>& result, const std::optional<Error>& writeFailure,
                                             const QString& googleDocUrl)
{
    const int count = std::max(0, m_appState->backgroundProcessingCount() - 1);
    m_appState->setBackgroundProcessingCount(count);
    if (count == 0) {
        m_appState->setProcessingStartedAt(std::nullopt);
    }
    // Tells whether this recording was still the one on screen. If not, its result must not
    // replace the state shown for another.
    const bool previewed = m_preview->release(sessionID);
    if (result) {
        refreshRecentNotes();
    }
    if (!m_session && previewed) {
        if (!result) {
            m_appState->setState(RecordingState::error(QStringLiteral("Transcription failed: ") + result.error().description()));
        } else if (writeFailure) {
            // The note exists, but the recording did not reach its end: that stays on screen.
            m_appState->setState(RecordingState::error(QStringLiteral("Recording stopped early: ") + writeFailure->description()));
        } else {
            m_appState->setState(RecordingState::done(googleDocUrl));
        }
    } else if (!m_session && count == 0 && m_appState->state() == RecordingState::processing(finishingPrevious)) {
        // The placeholder shown after a discard or dismissal waited for exactly this: nothing is
        // left to finish, so it must not stay on screen.
        m_appState->setState(RecordingState::idle());
    }
    // Sent last, when the count, the notes and the state are up to date, and also when nothing on
    // screen changed.
    Q_EMIT processingFinished(sessionID, result);
}

QCoro::Task<> AppCoordinator::discardRecording()
{
    if (!m_session) {
        co_return;
    }
    // Out of the slot at once: a stop during the awaits below finds nothing to hand to a job.
    const RecordingSession session = takeSession();
    QPointer<AppCoordinator> self(this);
    if (session.recorder) {
        // The callbacks go before the recorder stops, so audio that arrives while it is stopping
        // is no longer sent to the transcribers.
        session.recorder->setChunkCallbacks({}, {});
        co_await session.recorder->stop();
        if (!self) co_return;
    }
    session.cancelLiveWork();
    // Only after the recorder has stopped, since until then it may still be writing to these
    // files.
    trashRecordingFiles(session.files.micWav(), session.files.systemWav());
    if (session.marker) session.marker->remove();
    if (session.spooler) {
        co_await session.spooler->cleanup();
        if (!self) co_return;
    }
    // Asked again after the waits: a newer recording may have taken the preview or the slot, and
    // its display must stay as it is. The state below is guarded for the same reason.
    if (m_preview->follows(session.id)) {
        m_preview->follow(std::nullopt);
    }
    logRecording(QStringLiteral("Recording discarded (WAV files moved to Trash)"));
    if (!m_session) {
        m_appState->setState(m_appState->backgroundProcessingCount() >= 1 ? RecordingState::processing(finishingPrevious) : RecordingState::idle());
    }
}

void AppCoordinator::trashRecordingFiles(const QString& micPath, const QString& systemPath) const
{
    for (const QString& path : {micPath, systemPath}) {
        if (!QFile::exists(path)) continue;
        // Without a trash function in the environment the file is deleted for good.
        if (m_env.moveToTrash) m_env.moveToTrash(path);
        else QFile::remove(path);
    }
}

std::shared_ptr<WhisperTranscribing> AppCoordinator::serviceFor(TranscriptionEngine engine) const
{
    // Whatever is not parakeet gets the Whisper service. Either pointer may be null, so callers
    // test it.
    return engine == TranscriptionEngine::parakeet ? m_env.parakeetService : m_env.whisperService;
}

// Processes a recording from its files without using the slot, so a new recording can run beside
// it. The session made here has a fresh ID but no recorder, spooler or live notes, and exists only
// to feed makeJob().
QCoro::Task<Result<QString>> AppCoordinator::processKeptRecording(KeptRecording recording)
{
    QPointer<AppCoordinator> self(this);
    RecordingSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.title = recording.title;
    session.startTime = recording.files.startTime;
    session.files = recording.files;
    session.marker = std::move(recording.marker);
    // Without a ready model the job gets no service at all, unlike a recording just stopped, which
    // keeps the one chosen at its start.
    if (m_appState->transcriptionReady()) {
        session.transcriptionService = serviceFor(m_settings->config().transcriptionEngine);
    }
    std::shared_ptr<MeetingProcessingJob> job =
        makeJob(session, recording.durationMinutes, std::move(recording.liveMicSegments), std::move(recording.liveSystemSegments));
    std::optional<Result<QString>> outcome;
    // The original callback is copied first, because the wrapper replaces it and would otherwise
    // call itself. Holding outcome by reference works because this coroutine waits for the job to
    // run, so the variable outlives the call.
    const auto finish = job->finish;
    job->finish = [finish, &outcome](Result<QString> result) {
        outcome = result;
        finish(std::move(result));
    };
    // Raised before the run because the finish callback lowers it.
    m_appState->setBackgroundProcessingCount(m_appState->backgroundProcessingCount() + 1);
    // A recording in progress keeps the preview; this one is then processed out of sight.
    if (!m_session) m_preview->follow(session.id);
    co_await job->run();
    // Falls back to a general failure if the job ended without calling finish.
    co_return outcome.value_or(Result<QString>(KelvraError::pipelineFailed(QStringLiteral("Processing"), Error())));
}

void AppCoordinator::dismissStatus()
{
    const auto kind = m_appState->state().kind;
    // Only a final message can be dismissed; a running recording or processing status stays.
    if (kind != RecordingState::Kind::done && kind != RecordingState::Kind::error) {
        return;
    }
    // While other jobs are still running the placeholder takes the message's place, and
    // finishProcessingSession() turns it into idle after the last one.
    m_appState->setState(m_appState->backgroundProcessingCount() >= 1 ? RecordingState::processing(finishingPrevious) : RecordingState::idle());
}

void AppCoordinator::refreshRecentNotes()
{
    // Keeps the first eight notes in the order the library returns them; mid() gives back the
    // whole list when there are fewer.
    m_appState->setRecentNotes(NotesLibrary::allNotes(m_settings->storage().notes()).mid(0, 8));
}

} // namespace kelvra
