#pragma once

#include "app/app_state.h"
#include "app/neighbours.h"
#include "app/recorder.h"
#include "app/recording_folder_lock.h"
#include "app/settings_store.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"
#include "base/result.h"
#include "notes/postcall/meeting_processing_job.h"
#include "transcript/transcript_segment.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

class LiveSpeakerAttributor;
class SpeakerDiarizer;
class StreamingTranscriber;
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
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds spoolerWriteDelay{10'000};
};

// Runs recordings: start-up, start, the live transcript, stop with the hand-over to a post-call
// job, discard, and the status the screens show. Lives on the main thread for the whole run.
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
    bool canStartNewRecording() const { return !m_recorder && !m_activeRecordingID; }
    QCoro::Task<> refreshPostProcessingAvailability();
    void refreshRecentNotes();
    // Runs the runtime activation (audio check, engine, watcher, hotkey, retention sweep) once;
    // start() does it when onboarding is complete, the command line whenever it records.
    QCoro::Task<> activateRuntime(bool permissionsAlreadyGranted);

    // "meeting-" and the time for empty or generic Zoom titles; other titles unchanged.
    static QString cleanedTitle(const QString& title, const QDateTime& now);

    // Observability for tests and the programs.
    const std::optional<QString>& activeRecordingID() const { return m_activeRecordingID; }
    const std::optional<QString>& activePreviewSessionID() const { return m_activePreviewSessionID; }
    const QVector<TranscriptSegment>& liveMicSegments() const { return m_liveMicSegments; }
    const QVector<TranscriptSegment>& liveSystemSegments() const { return m_liveSystemSegments; }
    const std::optional<QString>& currentMicRecordingPath() const { return m_currentMicRecordingPath; }
    const std::optional<QString>& currentSystemRecordingPath() const { return m_currentSystemRecordingPath; }
    bool runtimeStarted() const { return m_runtimeStarted; }
    int livePreviewRevision() const { return m_livePreviewRevision; }

Q_SIGNALS:
    // A post-call job ended (after the coordinator applied it): the note's file, or the failure.
    void processingFinished(QString sessionID, kelvra::Result<QString> result);
    // A preview rebuild was applied to the state.
    void livePreviewApplied(int revision);

private:
    struct JobCallbacks;

    QCoro::Task<Status<>> checkPermissions();
    void applyStartAtLogin();
    void resetSessionState(bool keepPreviewSession);
    // Ends a start that failed: logged, the watcher told, the slot freed, the error shown.
    void failStart(RecordingScope scope, const QString& description);
    void setProcessingStatus(const QString& sessionID, const QString& text);
    void finishProcessingSession(const QString& sessionID, const Result<QString>& result);
    void refreshLiveTranscriptPreview();
    void startPreviewRebuild();
    int currentDurationMinutes() const;
    void onMeetingStarted(SystemAudioSource application, QString title);
    void onMeetingEnded();

    static QCoro::Task<> handleMicSegments(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                           QVector<TranscriptSegment> segments);
    static QCoro::Task<> handleSystemSegments(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                              QVector<TranscriptSegment> segments);
    static QCoro::Task<> handleSpeakerIntervals(QPointer<AppCoordinator> self, QString id, std::shared_ptr<TranscriptSpooler> spooler,
                                                QVector<DiarizedSpeakerInterval> intervals);
    static QCoro::Task<> runJob(std::shared_ptr<MeetingProcessingJob> job);
    static QCoro::Task<> applyPreview(QPointer<AppCoordinator> self, int revision, QFuture<QVector<TranscriptTurn>> rebuild);

    CoordinatorEnvironment m_env;
    AppState* m_appState;
    SettingsStore* m_settings;

    // Per recording.
    std::optional<RecordingFolderLock> m_recordingLock; // from start to stop
    std::unique_ptr<Recorder> m_recorder;
    std::shared_ptr<StreamingTranscriber> m_micTranscriber;
    std::shared_ptr<StreamingTranscriber> m_systemTranscriber;
    std::shared_ptr<LiveSpeakerAttributor> m_liveSpeakerAttributor;
    std::shared_ptr<WhisperTranscribing> m_sessionTranscriptionService;
    std::optional<QDateTime> m_meetingStartTime;
    QString m_meetingTitle;
    std::optional<QString> m_currentMicRecordingPath;
    std::optional<QString> m_currentSystemRecordingPath;
    std::shared_ptr<TranscriptSpooler> m_transcriptSpooler;
    QVector<TranscriptSegment> m_liveMicSegments;
    QVector<TranscriptSegment> m_liveSystemSegments;
    QVector<DiarizedSpeakerInterval> m_liveSpeakerIntervals;
    std::optional<QString> m_activeRecordingID;
    std::optional<QString> m_activePreviewSessionID;
    std::optional<RecordingScope> m_activeRecordingScope;
    std::optional<QString> m_activeArtifactBaseName;
    int m_livePreviewRevision = 0;
    bool m_previewRebuildRunning = false;
    bool m_previewRebuildPending = false;
    bool m_runtimeStarted = false;
};

} // namespace kelvra
