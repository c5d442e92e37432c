#pragma once

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "detection/linux/process_scope.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace kelvra {

class ArchiveModelDownloader;
class GoogleOAuthCoordinator;
class ModelDownloader;
class ParakeetService;
class SpeakerDiarizer;
class TranscriptionModelsCoordinator;
class WhisperModelManager;
class WhisperService;
class ZoomWatcher;

// What a program changes in the runtime's standard set-up. (Outside the class: a nested struct
// with member initializers cannot serve as a default argument inside its own class.)
struct KelvraRuntimeOptions {
    // Serves every recording instead of the configured engine, which is then not loaded;
    // tests use it to stand in for models they cannot download.
    std::shared_ptr<WhisperTranscribing> speechServiceOverride;
    // The global shortcut (the desktop program's; the command line has none). Not owned.
    HotkeyRegistering* hotkeys = nullptr;
    // Zoom meetings start and stop recordings by themselves (commands that make one recording
    // of their own turn this off).
    bool watchMeetings = true;
    // The processes among which the meeting watcher looks for the Zoom client: every one; tests
    // narrow it to the stand-in clients they start.
    ProcessScope zoomProcesses;
    // The desktop program's own path: "Start at login" writes an autostart entry that runs it.
    // Empty for programs that are not started at login; the setting is then only stored.
    QString desktopProgramPath;
    // Live notes for every recording, in a Google Doc when one can be made, else locally.
    bool liveNotesForEveryRecording = false;
    // A runtime activation that failed because no audio server answered is tried again once one
    // appears (the desktop program, which may start with the session before the server does).
    // Off: the failure stands (commands that report it and end).
    bool waitForAudioServer = false;
};

// The coordinator with the real backends: capture from the audio server, the speech engines and
// their model catalogue, the speaker diarizer, whole-file transcription for post-call jobs. Both
// programs build one and keep it for their whole run. Main thread only.
class KelvraRuntime : public QObject {
    Q_OBJECT
public:
    using Options = KelvraRuntimeOptions;

    explicit KelvraRuntime(KelvraConfig config, Options options = {}, QObject* parent = nullptr);
    ~KelvraRuntime() override;

    AppCoordinator& coordinator() { return *m_coordinator; }
    // The meeting watcher the coordinator uses; null when meetings are not watched.
    ZoomWatcher* zoomWatcher() { return m_zoomWatcher.get(); }
    TranscriptionModelsCoordinator& models() { return *m_models; }
    // The settings operations of the settings window and onboarding, on the real keyring, audio
    // server, browser and Google sign-in.
    SettingsActions& settingsActions() { return *m_settingsActions; }
    // Fetches the speech models; its progress signals feed the settings window.
    ModelDownloader& modelDownloader();

    // The standard pieces, also for commands that need only one of them.
    static JobServices defaultJobServices(std::shared_ptr<SpeakerDiarizer> diarizer);
    static QCoro::Task<Status<>> checkAudioServer();

private:
    SettingsActionsEnvironment settingsEnvironment();

    Options m_options;
    QNetworkAccessManager* m_network;
    ArchiveModelDownloader* m_downloader;
    WhisperModelManager* m_modelManager;
    std::shared_ptr<WhisperService> m_whisper;
    std::shared_ptr<ParakeetService> m_parakeet;
    std::shared_ptr<SpeakerDiarizer> m_diarizer;
    // Outlive the coordinator, which holds the seam.
    std::unique_ptr<ZoomWatcher> m_zoomWatcher;
    std::unique_ptr<MeetingWatching> m_meetingWatching;
    std::unique_ptr<AppCoordinator> m_coordinator;
    std::unique_ptr<TranscriptionModelsCoordinator> m_models;
    // One Google sign-in at a time; made on first use.
    std::unique_ptr<GoogleOAuthCoordinator> m_googleSignIn;
    std::unique_ptr<SettingsActions> m_settingsActions;
};

} // namespace kelvra
