#pragma once

#include "app/recording_state.h"
#include "ui/shell/menu_bar_icon_renderer.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class QMenu;

namespace kelvra {

class DesktopColorScheme;

// The tray ("menu bar") item: the state icon with its label as tooltip, a click that asks for the
// panel, and a context menu with Start/Finish, Window, Settings and Quit. Qt shows it as a
// StatusNotifierItem where a watcher runs on the session bus and as an XEmbed icon otherwise.
//
// Use (main thread, after the QApplication exists; QSystemTrayIcon needs QtWidgets):
//   TrayIcon tray(&colorScheme);                      // colorScheme: DesktopColorScheme, may be null
//   connect(&appState, &AppState::changed, ...) -> tray.setRecordingState(state), setStartEnabled(canStart)
//   connect(&tray, &TrayIcon::clicked, ...)  -> open/close the panel at
//       trayPanelPosition(tray.anchorRect(), panelSize, screen->availableGeometry())
//   connect startRequested / finishRequested / windowRequested / settingsRequested / quitRequested
//   connect hostAvailabilityChanged(false) -> open the main window and say once that there is no tray
//   tray.show();
// The Settings entry is hidden until setSettingsVisible(true). The host is re-checked every
// hostCheckInterval, so a panel started after the program still gets the icon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int hostCheckIntervalMs = 2000;

    explicit TrayIcon(DesktopColorScheme* colorScheme = nullptr, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setRecordingState(const RecordingState& state);
    // Whether "Start recording" may be chosen now (the coordinator's canStartNewRecording).
    void setStartEnabled(bool enabled);
    void setSettingsVisible(bool visible);

    void show();
    void hide();

    // Whether a tray host is there to show the icon.
    bool isHostAvailable() const { return m_hostAvailable; }
    // The icon's place on screen; empty when the host does not tell.
    QRect geometry() const;
    // The icon's place, or a 1 x 1 rectangle at the pointer when the host does not tell.
    QRect anchorRect() const;

    PanelTone panelTone() const;
    QString toolTip() const;
    RecordingState::Kind shownKind() const { return m_kind; }

    // For tests and the program's diagnostics.
    QSystemTrayIcon& systemTrayIcon() { return *m_tray; }
    QMenu& contextMenu() { return *m_menu; }
    QAction& startFinishAction() { return *m_startFinish; }
    QAction& settingsAction() { return *m_settings; }

Q_SIGNALS:
    // A left click (or a middle click) on the icon: toggle the panel.
    void clicked();
    void startRequested();
    void finishRequested();
    void windowRequested();
    void settingsRequested();
    void quitRequested();
    void hostAvailabilityChanged(bool available);

private:
    void refreshIcon();
    void refreshMenu();
    void checkHost();

    QPointer<DesktopColorScheme> m_colorScheme;
    std::unique_ptr<QMenu> m_menu; // QSystemTrayIcon does not own its menu
    QSystemTrayIcon* m_tray;
    QAction* m_startFinish;
    QAction* m_window;
    QAction* m_settings;
    QAction* m_quit;
    QTimer m_hostCheck;
    RecordingState::Kind m_kind = RecordingState::Kind::idle;
    bool m_startEnabled = true;
    bool m_hostAvailable = false;
    bool m_wantVisible = false;
};

} // namespace kelvra
