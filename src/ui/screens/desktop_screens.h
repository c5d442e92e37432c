#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRect>

#include <memory>

class QQuickWindow;

namespace kelvra {

class AppCoordinator;
class AppStatus;
class AudioPermissions;
class DeveloperSettings;
class GeneralSettings;
class LiveTranscriptModel;
class NotesBrowser;
class RecentNotes;
class DesktopAnimations;
class DesktopColorScheme;
class ModelDownloader;
class NotesSettings;
class OnboardingFlow;
class SettingsActions;
class TranscriptionModelsCoordinator;
class TranscriptionSettings;
class Theme;
class TranscriptFollower;

// The panel and the main window: their view models over the coordinator, the QML engine that
// draws them, and showing, placing and raising them. Main thread only.
class DesktopScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* theme READ themeObject CONSTANT)
    Q_PROPERTY(QObject* status READ statusObject CONSTANT)
    Q_PROPERTY(QObject* transcript READ transcriptObject CONSTANT)
    Q_PROPERTY(QObject* panelFollower READ panelFollowerObject CONSTANT)
    Q_PROPERTY(QObject* windowFollower READ windowFollowerObject CONSTANT)
    Q_PROPERTY(QObject* recentNotes READ recentNotesObject CONSTANT)
    Q_PROPERTY(QObject* browser READ browserObject CONSTANT)
    Q_PROPERTY(bool panelHidesWhenInactive MEMBER m_panelHidesWhenInactive NOTIFY optionsChanged)
    // The settings window and onboarding exist only with settings actions to drive.
    Q_PROPERTY(bool hasSettings READ hasSettings CONSTANT)
    Q_PROPERTY(QObject* generalSettings READ generalSettingsObject CONSTANT)
    Q_PROPERTY(QObject* transcriptionSettings READ transcriptionSettingsObject CONSTANT)
    Q_PROPERTY(QObject* notesSettings READ notesSettingsObject CONSTANT)
    Q_PROPERTY(QObject* developerSettings READ developerSettingsObject CONSTANT)
    Q_PROPERTY(QObject* audioPermissions READ audioPermissionsObject CONSTANT)
    Q_PROPERTY(QObject* onboarding READ onboardingObject CONSTANT)
    // The global start/stop shortcut as people read it ("Super+Shift+X").
    Q_PROPERTY(QString shortcutText READ shortcutText CONSTANT)
public:
    struct Options {
        // Light/dark and reduced motion from the desktop (off: the theme is set by the caller).
        bool followSystemAppearance = true;
        // The desktop's colour scheme, shared with the tray icon; created here when absent.
        DesktopColorScheme* colorScheme = nullptr;
        // The panel closes when it loses the focus, like a menu; tests and screenshots keep it.
        bool panelHidesWhenInactive = true;
        // What the settings window and onboarding drive (absent: neither is offered). Not owned.
        SettingsActions* settingsActions = nullptr;
        TranscriptionModelsCoordinator* models = nullptr;
        ModelDownloader* modelDownloader = nullptr;
    };

    DesktopScreens(AppCoordinator& coordinator, Options options, QObject* parent = nullptr);
    ~DesktopScreens() override;

    Theme& theme() { return *m_theme; }
    AppStatus& status() { return *m_status; }
    LiveTranscriptModel& transcript() { return *m_transcript; }
    NotesBrowser& browser() { return *m_browser; }
    TranscriptFollower& windowFollower() { return *m_windowFollower; }
    QQmlEngine& engine() { return m_engine; }

    // The windows, created on first use (nullptr when the QML cannot be loaded; the error is logged).
    QQuickWindow* panel();
    QQuickWindow* mainWindow();
    // The settings window (nullptr without settings actions or when it cannot be loaded).
    QQuickWindow* settingsWindow();
    bool hasSettings() const { return m_general != nullptr; }
    // The settings window's tabs and the first-run steps (nullptr without settings actions).
    GeneralSettings* generalSettings() { return m_general; }
    TranscriptionSettings* transcriptionSettings() { return m_transcription; }
    NotesSettings* notesSettings() { return m_notes; }
    DeveloperSettings* developerSettings() { return m_developer; }
    AudioPermissions* audioPermissions() { return m_permissions; }
    OnboardingFlow* onboardingFlow() { return m_onboarding; }

    // Shows the panel next to the tray icon's geometry, or at the pointer when it is not known.
    void showPanel(const QRect& trayIconGeometry = {});
    // Opens the panel, or closes it when it is open or was closed by the same click (a click on the
    // tray icon first takes the focus from an open panel, which then closes itself).
    void togglePanel(const QRect& trayIconGeometry = {});
    void showMainWindow();
    Q_INVOKABLE void showSettingsWindow();

    // The panel lost the focus: it closes, like a menu.
    Q_INVOKABLE void hideInactivePanel();

Q_SIGNALS:
    void optionsChanged();

private:
    QObject* themeObject() const;
    QObject* statusObject() const;
    QObject* transcriptObject() const;
    QObject* panelFollowerObject() const;
    QObject* windowFollowerObject() const;
    QObject* recentNotesObject() const;
    QObject* browserObject() const;
    QObject* generalSettingsObject() const;
    QObject* transcriptionSettingsObject() const;
    QObject* notesSettingsObject() const;
    QObject* developerSettingsObject() const;
    QObject* audioPermissionsObject() const;
    QObject* onboardingObject() const;
    QString shortcutText() const;
    QQuickWindow* load(const QString& file);

    AppCoordinator& m_coordinator;
    bool m_panelHidesWhenInactive;
    QQmlEngine m_engine;
    Theme* m_theme;
    DesktopAnimations* m_animations = nullptr;
    AppStatus* m_status;
    LiveTranscriptModel* m_transcript;
    TranscriptFollower* m_panelFollower;
    TranscriptFollower* m_windowFollower;
    RecentNotes* m_recentNotes;
    NotesBrowser* m_browser;
    GeneralSettings* m_general = nullptr;
    TranscriptionSettings* m_transcription = nullptr;
    NotesSettings* m_notes = nullptr;
    DeveloperSettings* m_developer = nullptr;
    AudioPermissions* m_permissions = nullptr;
    OnboardingFlow* m_onboarding = nullptr;
    QPointer<QQuickWindow> m_panel;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_settingsWindow;
    QElapsedTimer m_sincePanelClosedItself;
};

} // namespace kelvra
