#pragma once

#include "app/runtime/kelvra_runtime.h"
#include "ui/screens/desktop_screens.h"
#include "ui/shell/desktop_color_scheme.h"
#include "ui/shell/desktop_notifier.h"
#include "ui/shell/tray_icon.h"
#include "ui/shell/update_service.h"
#include "ui/shell/x11/hotkey_manager.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kelvra {

class SingleInstance;

// The desktop program as a whole: the coordinator with its real backends, the tray icon and its
// panel, the main window, the global shortcut, the single-instance service, desktop notifications
// and the update service, wired together. One lives for the whole run, on the main thread.
class DesktopApplication : public QObject {
    Q_OBJECT
public:
    DesktopApplication(SingleInstance& instance, KelvraRuntime::Options runtimeOptions, QObject* parent = nullptr);
    ~DesktopApplication() override;

    // Starts the coordinator, shows the tray icon (or the main window when there is no tray), and,
    // with `toggleRecording`, starts a recording once ready.
    QCoro::Task<> start(bool toggleRecording);

    AppCoordinator& coordinator() { return m_runtime.coordinator(); }
    DesktopScreens& screens() { return m_screens; }
    TrayIcon& tray() { return m_tray; }

private:
    void showStateInTray();
    void openWindowWithoutTray();
    void notifyAboutState();

    HotkeyManager m_hotkeys;
    KelvraRuntime m_runtime;
    DesktopColorScheme m_colorScheme;
    DesktopScreens m_screens;
    TrayIcon m_tray;
    DesktopNotifier m_notifier;
    UpdateService m_updates;
    RecordingState::Kind m_lastKind = RecordingState::Kind::idle;
    bool m_toldNoTray = false;
};

} // namespace kelvra
