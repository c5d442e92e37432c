/*
 * Builds the view models over the coordinator, hands them to QML through one "screens" object, and
 * creates, places and raises the three windows. State flows one way through signals: desktop
 * settings change the theme, the theme restyles the transcript model, and the app state supplies
 * its turns. Windows are loaded on first use and kept in QPointers, so a window that failed to
 * load or was destroyed is loaded again at the next request. The view models are children of this
 * object, while the windows are deleted by hand.
 */
#include "ui/screens/desktop_screens.h"

#include "app/app_coordinator.h"
#include "base/logger.h"
#include "ui/models/app_status.h"
#include "ui/models/audio_permissions.h"
#include "ui/models/desktop_animations.h"
#include "ui/models/developer_settings.h"
#include "ui/models/general_settings.h"
#include "ui/models/live_transcript_model.h"
#include "ui/models/notes_browser.h"
#include "ui/models/notes_settings.h"
#include "ui/models/onboarding_flow.h"
#include "ui/models/recent_notes.h"
#include "ui/models/theme.h"
#include "ui/models/transcript_follower.h"
#include "ui/models/transcription_settings.h"
#include "ui/screens/symbol_image_provider.h"
#include "ui/shell/desktop_color_scheme.h"
#include "ui/shell/global_shortcut.h"
#include "ui/shell/tray_panel_placement.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

// The view models' QML types (Kelvra.Ui.Models) register themselves from their module's static
// library; the reference below keeps the linker from leaving that registration out.
void qml_register_types_Kelvra_Ui_Models();

namespace kelvra {
namespace {

constexpr int panelRecentNotesLimit = 3;

} // namespace

// Members are initialised in the order the header declares them, not in the order written here.
// The theme must stay declared before the status and the browser, which take a reference to it.
DesktopScreens::DesktopScreens(AppCoordinator& coordinator, Options options, QObject* parent)
    : QObject(parent),
      m_coordinator(coordinator),
      m_panelHidesWhenInactive(options.panelHidesWhenInactive),
      m_theme(new Theme(this)),
      m_status(new AppStatus(coordinator, *m_theme, this)),
      m_transcript(new LiveTranscriptModel(this)),
      m_panelFollower(new TranscriptFollower(false, this)),
      m_windowFollower(new TranscriptFollower(true, this)),
      m_recentNotes(new RecentNotes(coordinator.appState(), panelRecentNotesLimit, this)),
      m_browser(new NotesBrowser(coordinator, *m_theme, this))
{
    // Being volatile keeps the compiler from dropping the otherwise unused reference.
    volatile auto registerModelTypes = &qml_register_types_Kelvra_Ui_Models;
    Q_UNUSED(registerModelTypes);
    // These six are created together or not at all. hasSettings() looks at m_general alone and
    // answers for the whole group.
    if (SettingsActions* actions = options.settingsActions) {
        m_general = new GeneralSettings(coordinator, *actions, this);
        m_transcription = new TranscriptionSettings(coordinator, *actions, options.models, options.modelDownloader, this);
        m_notes = new NotesSettings(coordinator, *actions, this);
        m_developer = new DeveloperSettings(coordinator, *actions, options.models, this);
        m_permissions = new AudioPermissions(coordinator, this);
        m_onboarding = new OnboardingFlow(coordinator, this);
    }
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);

    if (options.followSystemAppearance) {
        DesktopColorScheme* colorScheme = options.colorScheme;
        // A colour scheme passed in stays the caller's and is not started here; one created here
        // is a child of this object and has to be started.
        if (!colorScheme) {
            colorScheme = new DesktopColorScheme(QDBusConnection::sessionBus(), this);
            colorScheme->start();
        }
        const auto followColors = [this, colorScheme] { m_theme->setAppearance(colorScheme->isDark() ? Appearance::dark : Appearance::light); };
        connect(colorScheme, &DesktopColorScheme::changed, this, followColors);
        // The signal reports later changes, so the present value is applied by a direct call.
        // Reduced motion and the live turns below follow the same pattern.
        followColors();
        m_animations = new DesktopAnimations(this);
        connect(m_animations, &DesktopAnimations::changed, this, [this] { m_theme->setReduceMotion(m_animations->reduceMotion()); });
        m_theme->setReduceMotion(m_animations->reduceMotion());
    }
    // The transcript model is not given the theme itself, so the values it needs are pushed into
    // it again after each theme change.
    const auto applyTheme = [this] {
        m_transcript->setReduceMotion(m_theme->reduceMotion());
        m_transcript->setPalette(m_theme->palette(), m_theme->monoFamily());
    };
    connect(m_theme, &Theme::changed, this, applyTheme);
    applyTheme();

    AppState& state = coordinator.appState();
    connect(&state, &AppState::changed, this, [this, &state] { m_transcript->setTurns(state.liveTranscriptTurns()); });
    m_transcript->setTurns(state.liveTranscriptTurns());
    // A panel that was never opened is not created just to be hidden.
    connect(m_status, &AppStatus::mainWindowRequested, this, [this] {
        if (m_panel) m_panel->hide();
        showMainWindow();
    });
}

// The windows use the engine and the view models, so they go first. The engine is destroyed after
// this body, as a member, and the view models later still, as child objects. Deleting a null
// QPointer does nothing.
DesktopScreens::~DesktopScreens()
{
    delete m_panel;
    delete m_mainWindow;
    delete m_settingsWindow;
}

// These conversions to QObject stand here because the header merely forward-declares the classes.
// The settings ones return nullptr when no settings actions were given.
QObject* DesktopScreens::themeObject() const { return m_theme; }
QObject* DesktopScreens::statusObject() const { return m_status; }
QObject* DesktopScreens::transcriptObject() const { return m_transcript; }
QObject* DesktopScreens::panelFollowerObject() const { return m_panelFollower; }
QObject* DesktopScreens::windowFollowerObject() const { return m_windowFollower; }
QObject* DesktopScreens::recentNotesObject() const { return m_recentNotes->model(); }
QObject* DesktopScreens::browserObject() const { return m_browser; }
QObject* DesktopScreens::generalSettingsObject() const { return m_general; }
QObject* DesktopScreens::transcriptionSettingsObject() const { return m_transcription; }
QObject* DesktopScreens::notesSettingsObject() const { return m_notes; }
QObject* DesktopScreens::developerSettingsObject() const { return m_developer; }
QObject* DesktopScreens::audioPermissionsObject() const { return m_permissions; }
QObject* DesktopScreens::onboardingObject() const { return m_onboarding; }
QString DesktopScreens::shortcutText() const { return globalShortcutText(); }

// Returns a window the caller must delete, or nullptr after logging the reason. "screens" is set
// as an initial property, so it is there when the file's bindings are first evaluated.
QQuickWindow* DesktopScreens::load(const QString& file)
{
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Kelvra/Ui/") + file));
    // Qt 6.4 crashes when asked to create from a component that failed to compile.
    QObject* object = component.isReady() ? component.createWithInitialProperties({{QStringLiteral("screens"), QVariant::fromValue<QObject*>(this)}})
                                          : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        const QString message = QStringLiteral("Screen could not be loaded file=") + file + QStringLiteral(" error=") + component.errorString();
        KelvraLogger::log(QStringLiteral("app"), message);
        qWarning().noquote() << message; // also where a developer or a test run sees it
        // Reached with an object when the file's root is not a window; otherwise the pointer is
        // null and this does nothing.
        delete object;
    }
    return window;
}

QQuickWindow* DesktopScreens::panel()
{
    if (!m_panel) m_panel = load(QStringLiteral("Panel.qml"));
    return m_panel;
}

QQuickWindow* DesktopScreens::mainWindow()
{
    if (!m_mainWindow) m_mainWindow = load(QStringLiteral("MainWindow.qml"));
    return m_mainWindow;
}

QQuickWindow* DesktopScreens::settingsWindow()
{
    if (!hasSettings()) return nullptr;
    if (!m_settingsWindow) m_settingsWindow = load(QStringLiteral("SettingsWindow.qml"));
    return m_settingsWindow;
}

void DesktopScreens::showSettingsWindow()
{
    QQuickWindow* window = settingsWindow();
    if (!window) return;
    if (m_panel) m_panel->hide();
    window->show();
    window->raise();
    window->requestActivate();
}

void DesktopScreens::showPanel(const QRect& trayIconGeometry)
{
    QQuickWindow* window = panel();
    if (!window) return;
    // An unknown icon position gives an empty, invalid rectangle; a one-pixel one at the pointer
    // replaces it, so the placing code below needs no special case.
    const QRect anchor = trayIconGeometry.isValid() ? trayIconGeometry : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    // No screen is found when the anchor's centre lies outside them all. If there is no primary
    // screen either, the panel keeps the position it has.
    if (!screen) screen = QGuiApplication::primaryScreen();
    window->show(); // lays out first, so its height is known
    if (screen) {
        window->setPosition(trayPanelPosition(anchor, window->size(), screen->availableGeometry()));
    }
    window->raise();
    window->requestActivate();
}

void DesktopScreens::togglePanel(const QRect& trayIconGeometry)
{
    // The focus moves to the tray before the click arrives; a panel that closed itself that
    // recently was closed by this click.
    constexpr qint64 sameClickMs = 400;
    if (m_panel && m_panel->isVisible()) {
        m_panel->hide();
    } else if (!m_sincePanelClosedItself.isValid() || m_sincePanelClosedItself.elapsed() > sameClickMs) {
        showPanel(trayIconGeometry);
    }
}

void DesktopScreens::hideInactivePanel()
{
    // Leaving early for a hidden panel also leaves the timer alone. A focus loss that follows a
    // deliberate hide must not start it, or the next click on the tray icon would be swallowed.
    if (!m_panel || !m_panel->isVisible()) return;
    m_panel->hide();
    m_sincePanelClosedItself.start();
}

void DesktopScreens::showMainWindow()
{
    QQuickWindow* window = mainWindow();
    if (!window) return;
    // A minimised window is restored first; raising and activating follow once it is shown.
    if (window->visibility() == QWindow::Minimized) window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace kelvra
