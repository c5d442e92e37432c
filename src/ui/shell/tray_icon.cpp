/*
 * Ties a QSystemTrayIcon and its context menu to the recording state and turns clicks into
 * signals; it starts and stops no recording itself. State comes in through the setters, is kept in
 * fields, and refreshIcon() and refreshMenu() redraw from those fields, so their order does not
 * matter. A repeating timer polls for a tray host and reports a change through
 * hostAvailabilityChanged.
 */
#include "ui/shell/tray_icon.h"

#include "ui/shell/desktop_color_scheme.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace kelvra {

TrayIcon::TrayIcon(DesktopColorScheme* colorScheme, QObject* parent)
    : QObject(parent),
      m_colorScheme(colorScheme),
      m_menu(std::make_unique<QMenu>()),
      m_tray(new QSystemTrayIcon(this)),
      m_startFinish(m_menu->addAction(QString())),
      m_window(m_menu->addAction(QStringLiteral("Window"))),
      m_settings(m_menu->addAction(QStringLiteral("Settings"))),
      m_quit(nullptr)
{
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QStringLiteral("Quit lumra."));
    m_settings->setVisible(false);
    m_tray->setContextMenu(m_menu.get());

    // One action serves both entries: the kind is read at the click, so the signal matches the
    // text refreshMenu() last set.
    connect(m_startFinish, &QAction::triggered, this, [this] {
        if (m_kind == RecordingState::Kind::recording) {
            Q_EMIT finishRequested();
        } else {
            Q_EMIT startRequested();
        }
    });
    connect(m_window, &QAction::triggered, this, &TrayIcon::windowRequested);
    connect(m_settings, &QAction::triggered, this, &TrayIcon::settingsRequested);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
            Q_EMIT clicked();
        }
    });
    if (m_colorScheme) {
        connect(m_colorScheme, &DesktopColorScheme::changed, this, &TrayIcon::refreshIcon);
    }

    // Read before the timer starts and without a signal: the owner asks isHostAvailable() for the
    // first value, and checkHost() then reports changes from it.
    m_hostAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_hostCheck.setInterval(hostCheckIntervalMs);
    connect(&m_hostCheck, &QTimer::timeout, this, &TrayIcon::checkHost);
    m_hostCheck.start();

    refreshIcon();
    refreshMenu();
}

TrayIcon::~TrayIcon()
{
    // The tray icon refers to the menu; let it go first.
    m_tray->setContextMenu(nullptr);
}

void TrayIcon::setRecordingState(const RecordingState& state)
{
    // Icon, tooltip and menu depend on the kind alone, so a state that differs in other data needs
    // no redraw.
    if (state.kind == m_kind) {
        return;
    }
    m_kind = state.kind;
    refreshIcon();
    refreshMenu();
}

void TrayIcon::setStartEnabled(bool enabled)
{
    m_startEnabled = enabled;
    refreshMenu();
}

void TrayIcon::setSettingsVisible(bool visible)
{
    m_settings->setVisible(visible);
}

void TrayIcon::show()
{
    // Kept apart from the icon's own visibility so that checkHost() knows whether to dock it when
    // a host turns up later.
    m_wantVisible = true;
    m_tray->show();
}

void TrayIcon::hide()
{
    m_wantVisible = false;
    m_tray->hide();
}

QRect TrayIcon::geometry() const
{
    return m_tray->geometry();
}

QRect TrayIcon::anchorRect() const
{
    const QRect place = m_tray->geometry();
    if (place.isValid() && !place.isEmpty()) {
        return place;
    }
    return {QCursor::pos(), QSize(1, 1)};
}

PanelTone TrayIcon::panelTone() const
{
    // The QPointer turns null when the colour scheme is destroyed, and the tone then falls back to
    // light.
    return m_colorScheme && m_colorScheme->isDark() ? PanelTone::dark : PanelTone::light;
}

QString TrayIcon::toolTip() const
{
    return m_tray->toolTip();
}

void TrayIcon::refreshIcon()
{
    m_tray->setIcon(KelvraMenuBarIconRenderer::icon(m_kind, panelTone()));
    m_tray->setToolTip(KelvraMenuBarIconRenderer::accessibilityLabel(m_kind));
}

void TrayIcon::refreshMenu()
{
    const bool recording = m_kind == RecordingState::Kind::recording;
    m_startFinish->setText(recording ? QStringLiteral("Finish recording") : QStringLiteral("Start recording"));
    // Finishing stays possible while starting is barred: with m_startEnabled false the entry is
    // enabled during a recording and grey otherwise.
    m_startFinish->setEnabled(recording || m_startEnabled);
}

void TrayIcon::checkHost()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_hostAvailable) {
        return;
    }
    // Stored before the signal goes out, so a slot that calls isHostAvailable() gets the new
    // value.
    m_hostAvailable = available;
    if (available && m_wantVisible) {
        // Dock into the host that just appeared.
        m_tray->hide();
        m_tray->show();
    }
    Q_EMIT hostAvailabilityChanged(available);
}

} // namespace kelvra
