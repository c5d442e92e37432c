#pragma once

#include "app/app_startup.h"
#include "app/app_state.h"
#include "app/coordinator_environment.h"
#include "app/live_transcript_preview.h"
#include "app/recording_session.h"
#include "app/settings_store.h"
#include "app/unfinished_recordings.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace kelvra {

class TranscriptSpooler;

// Runs recordings: start, the live transcript, stop with the hand-over to a post-call job, discard,
// and the status the screens show. Bringing the application up is its AppStartup's, and recordings
// interrupted earlier are its UnfinishedRecordings'. Lives on the main thread for the whole run.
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
    AppStartup& startup() { return *m_startup; }
    UnfinishedRecordings& unfinishedRecordings() { return *m_unfinished; }

    // The program's start: the storage folders, the unfinished recordings and the recent notes, then
    // AppStartup::start().
    QCoro::Task<> start();
    QCoro::Task<> startRecording(std::optional<SystemAudioSource> systemAudioSource, QString title, RecordingScope scope);
    QCoro::Task<> stopRecording();
    QCoro::Task<> discardRecording();
    QCoro::Task<> toggleRecordingFromHotkey();
    void dismissStatus();
    bool canStartNewRecording() const { return !m_session; }
    QCoro::Task<> refreshPostProcessingAvailability();
    void refreshRecentNotes();

    // "meeting-" and the time for empty or generic Zoom titles; other titles unchanged.
    static QString cleanedTitle(const QString& title, const QDateTime& now);

    // Observability for tests and the programs.
    std::optional<QString> activeRecordingID() const;
    const std::optional<QString>& activePreviewSessionID() const;
    const QVector<TranscriptSegment>& liveMicSegments() const;
    const QVector<TranscriptSegment>& liveSystemSegments() const;
    std::optional<QString> currentMicRecordingPath() const;
    std::optional<QString> currentSystemRecordingPath() const;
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
    // `googleDocUrl`: the Google Doc the note was exported to (empty: none), for the done state.
    void finishProcessingSession(const QString& sessionID, const Result<QString>& result, const std::optional<Error>& writeFailure,
                                 const QString& googleDocUrl);
    // A file of the recording `sessionID` could not be written: say so and stop the recording.
    void onRecordingWriteFailed(const QString& sessionID, const Error& error);
    std::shared_ptr<MeetingProcessingJob> makeJob(const RecordingSession& session, int durationMinutes, QVector<TranscriptSegment> micSegments,
                                                  QVector<TranscriptSegment> systemSegments);
    // The speech service of an engine.
    std::shared_ptr<WhisperTranscribing> serviceFor(TranscriptionEngine engine) const;
    // The usual post-call job on a recording whose files were kept; returns when it has ended.
    QCoro::Task<Result<QString>> processKeptRecording(KeptRecording recording);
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
    AppStartup* m_startup;
    UnfinishedRecordings* m_unfinished;
    // The recording from its start to its stop.
    std::optional<RecordingSession> m_session;
};

} // namespace kelvra
