/*
 * Brings the application up in two stages: start() applies the saved settings, and
 * activateRuntime() then gets the engine, meeting watcher and hotkey going once audio access is
 * confirmed. A user who has not completed onboarding stops after the first stage until
 * completeOnboarding() runs. If the audio check fails, a watch on the audio server triggers
 * retries, and a successful one joins the same path into startRuntime(). m_runtimeStarted is set
 * before startRuntime() is awaited, so that overlapping activations run it once. Coroutines that
 * touch members after an await first check a QPointer to this object, since it may be gone by
 * then.
 */
#include "app/app_startup.h"

#include "app/recording_recovery.h"
#include "base/logger.h"
#include "base/retention_sweep.h"
#include "transcription/engines/transcription_state.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace kelvra {
namespace {

void logApp(const QString& message) { KelvraLogger::log(QStringLiteral("app"), message); }
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

AppStartup::AppStartup(const CoordinatorEnvironment& environment, AppState& state, SettingsStore& settings, Hooks hooks, QObject* parent)
    : QObject(parent), m_env(environment), m_state(state), m_settings(settings), m_hooks(std::move(hooks))
{
}

QCoro::Task<> AppStartup::start()
{
    const KelvraConfig& config = m_settings.config();
    TranscriptionState& transcription = m_state.transcription();
    transcription.transcriptionEngine = config.transcriptionEngine;
    transcription.whisperModel = config.whisperModel;
    transcription.parakeetModel = config.parakeetModel;
    transcription.notify();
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
        m_state.setNeedsOnboarding(true);
        // startRuntime() does this refresh on the other branch; here the runtime does not start
        // yet, so it has to be asked for directly.
        co_await m_hooks.refreshPostProcessingAvailability();
    }
}

void AppStartup::setStartAtLogin(bool enabled)
{
    if (m_settings.config().startAtLogin == enabled) {
        return;
    }
    m_settings.update([enabled](KelvraConfig& config) { config.startAtLogin = enabled; });
    applyStartAtLogin();
}

// Pushes the saved setting to the system and records the outcome as an issue in the state, which a
// later success clears. A failure leaves the setting as saved, so the next start() tries it again.
void AppStartup::applyStartAtLogin()
{
    if (!m_env.applyStartAtLogin) {
        return;
    }
    const bool enabled = m_settings.config().startAtLogin;
    const Status<> applied = m_env.applyStartAtLogin(enabled);
    if (applied) {
        m_state.setStartAtLoginIssue(std::nullopt);
        return;
    }
    logApp(QStringLiteral("Start at login failed enabled=%1 error=%2").arg(boolText(enabled), applied.error().description()));
    m_state.setStartAtLoginIssue(QStringLiteral("Could not change start at login: ") + applied.error().description());
}

void AppStartup::setHotkeyEnabled(bool enabled)
{
    if (enabled == m_settings.config().hotkeyEnabled) {
        return;
    }
    m_settings.update([enabled](KelvraConfig& config) { config.hotkeyEnabled = enabled; });
    // Before activation only the setting is saved; startRuntime() reads it and registers the
    // hotkey then.
    if (!m_runtimeStarted || !m_env.hotkeys) {
        return;
    }
    if (enabled) {
        registerHotkey();
    } else {
        m_env.hotkeys->unregisterHotkey();
    }
}

// Callers must have checked that m_env.hotkeys is set. A failed registration is logged and does
// not stop the activation.
void AppStartup::registerHotkey()
{
    if (auto registered = m_env.hotkeys->registerHotkey(); !registered) {
        logApp(QStringLiteral("Hotkey registration failed error=") + registered.error().description());
    }
}

QCoro::Task<Status<>> AppStartup::checkPermissions()
{
    // Linux grants audio to the user; what can fail is reaching the audio server.
    if (!m_env.checkAudioAccess) {
        co_return Ok{};
    }
    co_return co_await m_env.checkAudioAccess();
}

QCoro::Task<> AppStartup::activateRuntime(bool permissionsAlreadyGranted)
{
    if (m_runtimeStarted) {
        co_return;
    }
    QPointer<AppStartup> self(this);
    if (permissionsAlreadyGranted) {
        // Set before startRuntime() suspends, so a second call made during the start-up returns at
        // the top.
        m_runtimeStarted = true;
    } else {
        const Status<> permitted = co_await checkPermissions();
        if (!self || m_runtimeStarted) co_return; // another activation finished meanwhile
        if (!permitted) {
            // The error has to be set before waitForAudioServer(), which takes a snapshot of the
            // current state as the failure to clear later.
            m_state.setState(RecordingState::error(permitted.error().description()));
            waitForAudioServer(permitted.error());
            co_return;
        }
        m_state.setPermissionsReady(true);
        m_runtimeStarted = true;
    }
    co_await startRuntime();
}

void AppStartup::waitForAudioServer(const Error& failure)
{
    if (m_audioServerWatch || !m_env.watchAudioServer) {
        return;
    }
    // Kept so that retryActivation() can tell whether the screen still shows this very error.
    m_activationFailure = m_state.state();
    logApp(QStringLiteral("Runtime activation waits for the audio server error=") + failure.description());
    // The watch's thread hands each notice to this object's thread. The watch is a member: no
    // notice runs once it is destroyed, and one already posted goes with this object.
    m_audioServerWatch = m_env.watchAudioServer([this] { QMetaObject::invokeMethod(this, &AppStartup::audioServerNoticed, Qt::QueuedConnection); });
}

void AppStartup::audioServerNoticed()
{
    if (!m_audioServerWatch) {
        return; // a notice posted before the watch ended
    }
    if (m_retrying) {
        // A check is already in flight and may have looked too early, so the notice is remembered
        // rather than starting a second retry.
        m_noticedWhileRetrying = true;
        return;
    }
    // Not awaited: a QCoro task starts at once and runs on after its Task object is dropped, so
    // m_retrying is set before the first suspension.
    retryActivation();
}

QCoro::Task<> AppStartup::retryActivation()
{
    QPointer<AppStartup> self(this);
    m_retrying = true;
    Status<> permitted = Ok{};
    do {
        // Cleared before the check, so that a notice arriving during it counts. For example, if
        // three notices arrive while one check runs and that check fails, the loop makes one
        // further check, not three.
        m_noticedWhileRetrying = false;
        permitted = co_await checkPermissions();
        if (!self) co_return;
    } while (!permitted && m_noticedWhileRetrying && !m_runtimeStarted);
    m_retrying = false;
    if (!permitted && !m_runtimeStarted) {
        co_return; // still no answer: the next notice tries again
    }
    // Ends the watch; notices still queued find it empty in audioServerNoticed() and are dropped.
    m_audioServerWatch.reset();
    if (m_runtimeStarted) {
        co_return; // activated meanwhile by another way
    }
    logApp(QStringLiteral("Audio server available; activating the runtime"));
    // Return to idle only if the state is still the activation error; any other state set
    // meanwhile is left alone.
    if (m_activationFailure && m_state.state() == *m_activationFailure) {
        m_state.setState(RecordingState::idle());
    }
    m_state.setPermissionsReady(true);
    m_runtimeStarted = true;
    co_await startRuntime();
    if (!self) co_return;
    const bool hotkey = m_env.hotkeys && m_settings.config().hotkeyEnabled;
    logApp(QStringLiteral("Runtime activated after the audio server appeared transcriptionReady=%1 meetingWatcher=%2 hotkey=%3")
               .arg(boolText(m_state.transcriptionReady()), boolText(m_env.meetingWatcher != nullptr), boolText(hotkey)));
}

QCoro::Task<> AppStartup::startRuntime()
{
    QPointer<AppStartup> self(this);
    m_audioServerWatch.reset(); // activated: nothing waits for the audio server any more
    m_activationFailure.reset();
    if (m_env.prepareSelectedEngine) {
        co_await m_env.prepareSelectedEngine();
        if (!self) co_return;
    }
    co_await m_hooks.refreshPostProcessingAvailability();
    if (!self) co_return;
    if (m_env.meetingWatcher) {
        m_env.meetingWatcher->startWatching();
    }
    if (m_env.hotkeys) {
        // Set even when the hotkey is disabled, because setHotkeyEnabled() later only registers
        // it. Setting it before registration means the first press already has a handler.
        m_env.hotkeys->setPressedCallback([self] {
            if (self) self->m_hooks.toggleRecording();
        });
        if (m_settings.config().hotkeyEnabled) {
            registerHotkey();
        }
    }
    // Recordings whose notes were never made (interrupted, or their jobs failed) stay until the
    // user processes or discards them.
    QSet<QString> unprocessed;
    // The unfinished recordings must be in the state by now, or their files would be missing from
    // this set. Paths are made absolute so that one file has one spelling.
    for (const UnfinishedRecording& recording : m_state.unfinishedRecordings()) {
        for (const QString& path : recording.paths()) unprocessed.insert(QFileInfo(path).absoluteFilePath());
    }
    RetentionSweep::run(m_settings.storage().recordings(), m_settings.config().recordingRetentionDays, m_env.now(), unprocessed);
}

// Leaves the result in the state for the caller to read; without a capture check, permissions
// count as ready.
QCoro::Task<> AppStartup::requestOnboardingPermissions()
{
    // Linux grants audio to the user: what the step checks is that there is audio to capture.
    if (!m_env.checkAudioCapture) {
        m_state.setPermissionsReady(true);
        co_return;
    }
    QPointer<AppStartup> self(this);
    const AudioCaptureCheck check = co_await m_env.checkAudioCapture();
    if (!self) co_return;
    logApp(QStringLiteral("Audio capture check ready=%1 server=%2 summary=%3").arg(boolText(check.ready()), check.serverName, check.summary()));
    m_state.setAudioCaptureCheck(check);
    m_state.setPermissionsReady(check.ready());
}

QCoro::Task<> AppStartup::completeOnboarding()
{
    QPointer<AppStartup> self(this);
    // If the check does not come out ready, onboarding stays open and nothing is saved, so this
    // can be called again.
    if (!m_state.permissionsReady()) {
        co_await requestOnboardingPermissions();
        if (!self || !m_state.permissionsReady()) co_return;
    }
    m_settings.update([](KelvraConfig& config) { config.hasCompletedOnboarding = true; });
    m_state.setNeedsOnboarding(false);
    // Readiness was established above, so activation skips its own audio check.
    co_await activateRuntime(true);
}

} // namespace kelvra
