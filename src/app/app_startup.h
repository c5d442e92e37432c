#pragma once

#include "app/app_state.h"
#include "app/coordinator_environment.h"
#include "app/settings_store.h"
#include "audio/capture/audio_server.h"
#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

// Brings the application up: the start-up (engine states, start at login, the log line), the
// first-run steps' permission check and completion, and the runtime they lead to, activated once —
// the audio check, the selected speech engine, the meeting watcher, the shortcut and the retention
// sweep. An activation whose audio check failed (a program started with the session, before the
// audio server) watches for the server when the environment can, and activates once it answers.
// Keeps "Start at login" and the shortcut switch in effect when they change. The coordinator owns
// it and gives it what it reaches of the coordinator as hooks. Main thread only.
class AppStartup : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The shortcut was pressed.
        std::function<void()> toggleRecording;
        // Whether the recap provider can be used now, into the application state.
        std::function<QCoro::Task<>()> refreshPostProcessingAvailability;
    };

    AppStartup(const CoordinatorEnvironment& environment, AppState& state, SettingsStore& settings, Hooks hooks, QObject* parent = nullptr);

    // The start of the program: activates the runtime when set-up was finished before, else asks for
    // the first-run steps.
    QCoro::Task<> start();
    // Runs the runtime activation once; the command line does it whenever it records. A failed
    // audio check shows its error as the state and, with CoordinatorEnvironment::watchAudioServer,
    // is checked again whenever the audio server may have appeared: once it answers, the error
    // leaves (unless something else has taken its place) and the activation goes on as here.
    QCoro::Task<> activateRuntime(bool permissionsAlreadyGranted);
    // Whether a failed activation waits for the audio server.
    bool waitsForAudioServer() const { return m_audioServerWatch != nullptr; }
    QCoro::Task<> completeOnboarding();
    // The first-run steps' audio check, run again each time: what it found goes into the
    // application state (audioCaptureCheck, permissionsReady).
    QCoro::Task<> requestOnboardingPermissions();
    bool runtimeStarted() const { return m_runtimeStarted; }

    // Stores "Start at login" and puts it into effect at once; a failure is logged and shown in
    // AppState::startAtLoginIssue (the setting stays as chosen; start() tries again).
    void setStartAtLogin(bool enabled);
    // Stores the shortcut switch; once the runtime is active the shortcut is registered or released
    // at once (before that, activation follows the stored switch).
    void setHotkeyEnabled(bool enabled);

private:
    QCoro::Task<Status<>> checkPermissions();
    // What activation starts once audio can be captured.
    QCoro::Task<> startRuntime();
    void waitForAudioServer(const Error& failure);
    void audioServerNoticed();
    QCoro::Task<> retryActivation();
    void applyStartAtLogin();
    void registerHotkey();

    const CoordinatorEnvironment& m_env;
    AppState& m_state;
    SettingsStore& m_settings;
    Hooks m_hooks;
    bool m_runtimeStarted = false;
    // While a failed activation waits for the audio server: its watch, the error state it showed,
    // and whether a check runs (notices during it ask for one more).
    std::unique_ptr<AudioDeviceWatch> m_audioServerWatch;
    std::optional<RecordingState> m_activationFailure;
    bool m_retrying = false;
    bool m_noticedWhileRetrying = false;
};

} // namespace kelvra
