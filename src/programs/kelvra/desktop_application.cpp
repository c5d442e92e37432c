/*
 * Ties the recording runtime to the desktop: tray icon, windows, notifications, global shortcut
 * and the program's single instance. The constructor makes the connections, so requests from the
 * tray or from another start of the program reach the coordinator or the screens, and changes of
 * AppState flow back to the tray and the notifier. start() comes afterwards: it shows the tray,
 * starts the coordinator and carries out a toggle asked for at launch. On a desktop without a tray
 * host the main window takes the icon's place.
 */
#include "desktop_application.h"

#include "app/kelvra_config.h"
#include "base/logger.h"
#include "notes/library/notes_library.h"
#include "app/settings/settings_actions.h"
#include "ui/models/app_status.h"
#include "ui/models/general_settings.h"
#include "ui/shell/single_instance.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kelvra {
namespace {

// Works on a copy and returns it, so the pointer can be added inside the constructor's initializer
// list.
KelvraRuntime::Options withHotkeys(KelvraRuntime::Options options, HotkeyRegistering* hotkeys)
{
    options.hotkeys = hotkeys;
    return options;
}

DesktopScreens::Options screenOptions(DesktopColorScheme* colorScheme, KelvraRuntime& runtime)
{
    DesktopScreens::Options options;
    options.colorScheme = colorScheme;
    options.settingsActions = &runtime.settingsActions();
    options.models = &runtime.models();
    options.modelDownloader = &runtime.modelDownloader();
    return options;
}

void logApp(const QString& message) { KelvraLogger::log(QStringLiteral("app"), message); }

const QString noTrayNotice = QStringLiteral(
    "This desktop shows no tray icons, so lumra. keeps this window open. Closing it leaves lumra. running; "
    "start kelvra again to bring it back, or bind kelvra --toggle-recording to a shortcut.");

} // namespace

// Members are initialized in the order the class declares them, not the order written here.
// m_runtime has to be declared ahead of m_screens, whose coordinator and options are drawn from
// it.
DesktopApplication::DesktopApplication(SingleInstance& instance, KelvraRuntime::Options runtimeOptions, QObject* parent)
    : QObject(parent),
      m_runtime(KelvraConfig::load(), withHotkeys(std::move(runtimeOptions), &m_hotkeys)),
      m_colorScheme(QDBusConnection::sessionBus()),
      m_screens(m_runtime.coordinator(), screenOptions(&m_colorScheme, m_runtime)),
      m_tray(&m_colorScheme)
{
    m_colorScheme.start();
    AppCoordinator& coordinator = m_runtime.coordinator();
    // Settings that could not be read were reset by the load above: shown as the settings' issue.
    if (const std::optional<QString> setAside = KelvraConfig::takeSetAsideNotice()) {
        // Passed on to the settings because taking the notice here means nothing else will show
        // it.
        coordinator.settings().setLoadIssue(setAside);
    }
    AppState& state = coordinator.appState();
    AppStatus& status = m_screens.status();

    // Tray: the state as its icon, a click for the panel, its menu for the rest.
    m_tray.setSettingsVisible(true);
    connect(&m_tray, &TrayIcon::settingsRequested, this, [this] { m_screens.showSettingsWindow(); });
    connect(&state, &AppState::changed, this, &DesktopApplication::showStateInTray);
    // The geometry is asked for at the click, so the panel gets the icon's place at that moment.
    connect(&m_tray, &TrayIcon::clicked, this, [this] { m_screens.togglePanel(m_tray.geometry()); });
    connect(&m_tray, &TrayIcon::startRequested, &status, &AppStatus::startRecording);
    connect(&m_tray, &TrayIcon::finishRequested, &status, &AppStatus::stopRecording);
    connect(&m_tray, &TrayIcon::windowRequested, this, [this] { m_screens.showMainWindow(); });
    connect(&m_tray, &TrayIcon::quitRequested, qApp, &QCoreApplication::quit);
    connect(&m_tray, &TrayIcon::hostAvailabilityChanged, this, [this](bool available) {
        // Only the loss of the tray host is acted on; when one appears, a window already open is
        // left alone.
        if (!available) openWindowWithoutTray();
    });

    // Another start of the program, or `kelvra --toggle-recording`.
    connect(&instance, &SingleInstance::activateRequested, this, [this] { m_screens.showMainWindow(); });
    // The slot does not wait for the toggle to finish, unlike start(), which awaits the same call.
    connect(&instance, &SingleInstance::toggleRecordingRequested, this, [this] { m_runtime.coordinator().toggleRecordingFromHotkey(); });
    // A start asked for before the first-run steps are done shows them instead.
    connect(&coordinator, &AppCoordinator::setupRequired, this, [this] { m_screens.showMainWindow(); });

    // Notifications when a note is ready or a recording failed; their actions open the note.
    connect(&coordinator, &AppCoordinator::processingFinished, this, [this](const QString&, const Result<QString>& result) {
        if (result) {
            m_notifier.notifyNoteReady(NotesLibrary::title(result.value()), result.value());
        } else {
            m_notifier.notifyRecordingFailed(QStringLiteral("Transcription failed: ") + result.error().description());
        }
    });
    connect(&state, &AppState::changed, this, &DesktopApplication::notifyAboutState);
    connect(&m_notifier, &DesktopNotifier::openNoteRequested, this, [this](const QString& path) {
        // The note is selected before the window is shown, so the window comes up with that note
        // as the selection.
        m_runtime.coordinator().appState().setSelectedNotePath(path);
        m_screens.showMainWindow();
    });
    connect(&m_notifier, &DesktopNotifier::windowRequested, this, [this] { m_screens.showMainWindow(); });

    // The settings show why the shortcut could not be grabbed.
    const auto showHotkeyIssue = [this] {
        const std::optional<Error>& error = m_hotkeys.lastError();
        // There may be no general settings object, and then the issue is not passed on. Without an
        // error an empty string is set, which clears an earlier issue once the shortcut registers.
        if (GeneralSettings* general = m_screens.generalSettings()) general->setHotkeyIssue(error ? error->description() : QString());
    };
    connect(&m_hotkeys, &HotkeyManager::registrationChanged, this, showHotkeyIssue);
    // Called once by hand: the runtime was given the hotkeys before the connection above existed,
    // so a failure from that time would otherwise stay hidden until the next registrationChanged.
    showHotkeyIssue();

    // The check is run later, on demand. It holds a reference to the state, which belongs to
    // m_runtime's coordinator and must still exist whenever the check is called.
    m_updates.setIsBusy([&state] { return state.isBusyForUpdate(); });
    // Gives the tray its first state, as the connection to AppState::changed acts only on later
    // changes.
    showStateInTray();
}

DesktopApplication::~DesktopApplication() = default;

QCoro::Task<> DesktopApplication::start(bool toggleRecording)
{
    // Shown before the host check, and before the coordinator starts, so the user has an icon or a
    // window while the start is still being awaited.
    m_tray.show();
    if (!m_tray.isHostAvailable()) {
        openWindowWithoutTray();
    }
    AppCoordinator& coordinator = m_runtime.coordinator();
    co_await coordinator.start();
    if (coordinator.appState().needsOnboarding()) {
        // The first-run steps are a sheet over the main window; finishing them starts the runtime.
        m_screens.showMainWindow();
    }
    // Waits until the coordinator has started, so a toggle from the command line does not act on a
    // runtime that is still starting.
    if (toggleRecording) {
        co_await coordinator.toggleRecordingFromHotkey();
    }
}

// Sets the icon and the start entry together from the coordinator, so the menu does not offer a
// recording that it would not begin.
void DesktopApplication::showStateInTray()
{
    const AppState& state = m_runtime.coordinator().appState();
    m_tray.setRecordingState(state.state());
    m_tray.setStartEnabled(m_runtime.coordinator().canStartNewRecording());
}

void DesktopApplication::openWindowWithoutTray()
{
    m_screens.showMainWindow();
    // The window is shown on each call, but the log line and the notice appear once per run,
    // however often the tray host goes away.
    if (!m_toldNoTray) {
        m_toldNoTray = true;
        logApp(QStringLiteral("No tray host; the main window stays open"));
        m_screens.status().setNotice(noTrayNotice);
    }
}

void DesktopApplication::notifyAboutState()
{
    const RecordingState& state = m_runtime.coordinator().appState().state();
    // Saved before it is overwritten, because AppState::changed can fire several times while the
    // error stays. Going from idle to error notifies once, and a repeated error does not; error,
    // idle, error notifies twice, as m_lastKind is updated on every call.
    const RecordingState::Kind previous = m_lastKind;
    m_lastKind = state.kind;
    // A recording that could not start (a failed job is reported by processingFinished).
    if (state.kind == RecordingState::Kind::error && previous != RecordingState::Kind::error &&
        state.text.startsWith(QStringLiteral("Recording failed: "))) {
        m_notifier.notifyRecordingFailed(state.text);
    }
}

} // namespace kelvra
