#pragma once

#include "app/app_state.h"
#include "app/live_transcript_preview.h"
#include "app/neighbours.h"
#include "app/recorder.h"
#include "app/recording_session.h"
#include "app/settings_store.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"
#include "notes/live/live_note_documents.h"
#include "notes/postcall/meeting_processing_job.h"
#include "transcript/transcript_segment.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

class SpeakerDiarizer;
class TranscriptSpooler;

// What the coordinator reaches beyond itself. The programs fill it with the real backends; tests
// with fakes. Absent optional neighbours are simply not used.
struct CoordinatorEnvironment {
    // A recorder for each new recording.
    std::function<std::unique_ptr<Recorder>()> makeRecorder;
    // The two speech services; the one of the configured engine serves each recording.
    std::shared_ptr<WhisperTranscribing> whisperService;
    std::shared_ptr<WhisperTranscribing> parakeetService;
    // The speaker diarizer for live labelling (absent: live labelling is unavailable).
    std::function<std::shared_ptr<SpeakerDiarizer>()> makeDiarizer;
    // What post-call jobs use (transcription, levels, diarization, recap client).
    JobServices jobServices;
    // Stand-in for the permission checks: can audio be captured at all (the audio server answers)?
    std::function<QCoro::Task<Status<>>()> checkAudioAccess;
    // The model catalogue: refresh the engines' states; load the selected model if downloaded.
    std::function<void()> refreshModelStates;
    std::function<QCoro::Task<>()> prepareSelectedEngine;
    MeetingWatching* meetingWatcher = nullptr;
    HotkeyRegistering* hotkeys = nullptr;
    // Moves a discarded recording to the Trash (deletes it where there is none).
    std::function<void(const QString& path)> moveToTrash;
    // Puts "Start at login" into effect: writes or removes the session's autostart entry. Absent:
    // the setting is only stored (programs that are not started at login).
    std::function<Status<>(bool enabled)> applyStartAtLogin;
    // The collaborative documents live notes are kept in, for settings that ask for Google Doc
    // export; empty (or absent) when no such service can be used.
    std::function<std::shared_ptr<LiveNoteDocuments>(const KelvraConfig&)> makeLiveNoteDocuments;
    // Live notes for every recording, whatever the provider and live-notes settings say, kept in a
    // Google Doc when one can be made and in the local Markdown file otherwise (kelvra-cli record
    // --live-notes). Off: live notes run as the settings ask, and only with a Google Doc.
    bool liveNotesForEveryRecording = false;
    // The wait between a live note's updates.
    std::chrono::milliseconds liveNotesUpdateDelay{std::chrono::seconds(90)};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds spoolerWriteDelay{10'000};
};

// Runs recordings: start-up, start, the live transcript, stop with the hand-over to a post-call
// job, discard, and the status the screens show. Lives on the main thread for the whole run.
//
// The recording that captures lives in one RecordingSession slot from its start to its stop; the
// live preview follows it from its start until its job ends or a newer recording takes the screen.
// Every callback that can arrive late holds the coordinator weakly and carries its recording's ID,
// and is dropped once that recording is no longer the one it would change.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    AppCoordinator(CoordinatorEnvironment environment, KelvraConfig config, QObject* parent = nullptr);
    ~AppCoordinator() override;

    AppState& appState() { return *m_appState; }
    SettingsStore& settings() { return *m_settings; }

    QCoro::Task<> start();
    QCoro::Task<> completeOnboarding();
    QCoro::Task<> requestOnboardingPermissions();
    QCoro::Task<> startRecording(std::optional<SystemAudioSource> systemAudioSource, QString title, RecordingScope scope);
    QCoro::Task<> stopRecording();
    QCoro::Task<> discardRecording();
    QCoro::Task<> toggleRecordingFromHotkey();
    void dismissStatus();
    // Stores "Start at login" and puts it into effect at once; a failure is logged and shown in
    // AppState::startAtLoginIssue (the setting stays as chosen; start() tries again).
    void setStartAtLogin(bool enabled);
    // Stores the shortcut switch; once the runtime is active the shortcut is registered or released
    // at once (before that, activation follows the stored switch).
    void setHotkeyEnabled(bool enabled);
    bool canStartNewRecording() const { return !m_session; }
    QCoro::Task<> refreshPostProcessingAvailability();
    void refreshRecentNotes();
    // Runs the runtime activation (audio check, engine, watcher, hotkey, retention sweep) once;
    // start() does it when onboarding is complete, the command line whenever it records.
    QCoro::Task<> activateRuntime(bool permissionsAlreadyGranted);

    // Looks for recordings interrupted before their notes were made (start() does it) and puts
    // them into AppState::unfinishedRecordings.
    void findUnfinishedRecordings();
    // Makes the notes of the unfinished recordings, one after the other: their headers repaired,
    // the spooled raw transcript as the live transcript, then the usual post-call job. Returns
    // each one's note or failure (processingFinished also tells).
    QCoro::Task<QVector<Result<QString>>> processUnfinishedRecordings();
    // Drops the unfinished recordings: their WAV files go to the Trash, their spooled files and
    // markers are removed.
    void discardUnfinishedRecordings();

    // "meeting-" and the time for empty or generic Zoom titles; other titles unchanged.
    static QString cleanedTitle(const QString& title, const QDateTime& now);

    // Observability for tests and the programs.
    std::optional<QString> activeRecordingID() const;
    const std::optional<QString>& activePreviewSessionID() const;
    const QVector<TranscriptSegment>& liveMicSegments() const;
    const QVector<TranscriptSegment>& liveSystemSegments() const;
    std::optional<QString> currentMicRecordingPath() const;
    std::optional<QString> currentSystemRecordingPath() const;
    bool runtimeStarted() const { return m_runtimeStarted; }
    int livePreviewRevision() const;

Q_SIGNALS:
    // A post-call job ended (after the coordinator applied it): the note's file, or the failure.
    void processingFinished(QString sessionID, kelvra::Result<QString> result);
    // A preview rebuild was applied to the state.
    void livePreviewApplied(int revision);
    // The recording's files could not be written (a full disk): it is being stopped, and its note
    // will hold what was kept. Emitted once per recording, at once.
    void recordingWriteFailed(QString sessionID, QString description);
    // A recording was asked for (the shortcut, the panel, `kelvra --toggle-recording`) before
    // set-up was finished: nothing was started; the screens show the first-run steps instead.
    void setupRequired();

private:
    // What a live callback of one recording carries.
    struct LiveFeed {
        QString id;
        QDateTime startTime;
        std::shared_ptr<TranscriptSpooler> spooler;
    };

    QCoro::Task<Status<>> checkPermissions();
    void applyStartAtLogin();
    // Empties the slot; its lock is released, so a new recording may start from here on.
    RecordingSession takeSession();
    // Ends a start that failed: logged, the watcher told, the slot freed, the error shown.
    void failStart(RecordingScope scope, const QString& description);
    // Gives the session its live transcribers (and attributor) and the recorder its chunk callbacks.
    void startLiveTranscription(RecordingSession& session, Recorder& recorder, const KelvraConfig& config);
    // Gives the recording that has just started its live notes session, when live notes run.
    void startLiveNotes(RecordingSession& session, const KelvraConfig& config);
    void setProcessingStatus(const QString& sessionID, const QString& text);
    // Moves a recording's two WAV files to the Trash (or removes them where there is none).
    void trashRecordingFiles(const QString& micPath, const QString& systemPath) const;
    void finishProcessingSession(const QString& sessionID, const Result<QString>& result, const std::optional<Error>& writeFailure);
    // A file of the recording `sessionID` could not be written: say so and stop the recording.
    void onRecordingWriteFailed(const QString& sessionID, const Error& error);
    std::shared_ptr<MeetingProcessingJob> makeJob(const RecordingSession& session, int durationMinutes, QVector<TranscriptSegment> micSegments,
                                                  QVector<TranscriptSegment> systemSegments);
    void onMeetingStarted(SystemAudioSource application, QString title);
    void onMeetingEnded();

    static QCoro::Task<> handleMicSegments(QPointer<AppCoordinator> self, LiveFeed feed, QVector<TranscriptSegment> segments);
    static QCoro::Task<> handleSystemSegments(QPointer<AppCoordinator> self, LiveFeed feed, QVector<TranscriptSegment> segments);
    static QCoro::Task<> handleSpeakerIntervals(QPointer<AppCoordinator> self, LiveFeed feed, QVector<DiarizedSpeakerInterval> intervals);
    static QCoro::Task<> runJob(std::shared_ptr<MeetingProcessingJob> job);

    CoordinatorEnvironment m_env;
    AppState* m_appState;
    SettingsStore* m_settings;
    LiveTranscriptPreview* m_preview;
    // The recording from its start to its stop.
    std::optional<RecordingSession> m_session;
    bool m_runtimeStarted = false;
};

} // namespace kelvra
