/*
 * Tracks the desktop's light or dark preference and its animation switch, taking both from the
 * settings portal over the session bus. The constructor subscribes to changes and starts two
 * asynchronous reads; their replies and later signals meet in apply(), which stores the value and
 * emits changed(). Until the portal states a preference, or when it states none, appearance()
 * judges by the application palette instead.
 */
#include "ui/models/system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace kelvra {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Read() answers a variant holding the value's variant; unwrap until a plain value is left.
QVariant unwrapped(QVariant value)
{
    // Handles any nesting depth: a Read reply can be wrapped twice and a signal argument once, and
    // a plain value passes straight through.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

SystemAppearance::SystemAppearance(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribed before the reads are sent, so a change made while they are pending is not
        // missed.
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
        read(appearanceGroup, colorSchemeKey);
        read(interfaceGroup, animationsKey);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this); // palette changes
    }
}

std::optional<Appearance> SystemAppearance::fromColorScheme(uint value)
{
    // Any other number, 0 included, means no preference and hands the decision back to the
    // palette.
    if (value == 1) return Appearance::dark;
    if (value == 2) return Appearance::light;
    return std::nullopt;
}

Appearance SystemAppearance::appearance() const
{
    if (m_portalAppearance) {
        return *m_portalAppearance;
    }
    // A window colour of #202020 has a lightness of about 0.13 and counts as dark; exactly 0.5
    // counts as light.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // An application-wide filter sees events for other objects too, hence the check on watched.
    // With a portal preference stored, the palette has no say in appearance(), so nothing is
    // emitted.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange && !m_portalAppearance) {
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Does not block; after 2000 ms without an answer the reply is an error and the stored state
    // stays as it was.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) {
            apply(group, key, unwrapped(QVariant::fromValue(reply.value())));
        }
    });
}

void SystemAppearance::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3) {
        apply(arguments.at(0).toString(), arguments.at(1).toString(), unwrapped(arguments.at(2)));
    }
}

void SystemAppearance::apply(const QString& group, const QString& key, const QVariant& value)
{
    if (group == appearanceGroup && key == colorSchemeKey) {
        // A value that does not convert to a number becomes 0, which clears the stored preference.
        m_portalAppearance = fromColorScheme(value.toUInt());
        Q_EMIT changed();
    } else if (group == interfaceGroup && key == animationsKey) {
        m_animationsEnabled = value.toBool();
        Q_EMIT changed();
    }
}

} // namespace kelvra
