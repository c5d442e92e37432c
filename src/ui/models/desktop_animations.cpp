/*
 * Reads the desktop's animation setting over the session bus and follows its changes. The
 * constructor subscribes to the change signal and sends one asynchronous Read; both answers are
 * unwrapped and end in apply(), which filters them, stores the value and emits changed(). Until a
 * value arrives the optional stays empty and reduceMotion() is false.
 */
#include "ui/models/desktop_animations.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kelvra {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Read() answers a variant holding the value's variant; unwrap until a plain value is left.
QVariant unwrapped(QVariant value)
{
    // A true wrapped twice takes two passes; a value that is already plain takes none.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

DesktopAnimations::DesktopAnimations(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // A slot taking the whole message: QtDBus then needs no metatype for the value's variant.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    // Sent after the subscription, so a change made while the answer is under way is still
    // delivered.
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    // The call gives up after 2000 ms with an error reply, which leaves the stored value as it
    // was. As a child of this object, the watcher cannot outlive it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) {
            apply(interfaceGroup, animationsKey, unwrapped(QVariant::fromValue(reply.value())));
        }
    });
}

void DesktopAnimations::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3) {
        apply(arguments.at(0).toString(), arguments.at(1).toString(), unwrapped(arguments.at(2)));
    }
}

void DesktopAnimations::apply(const QString& group, const QString& key, const QVariant& value)
{
    // The signal reports every setting of the portal, so other groups and keys end here.
    if (group != interfaceGroup || key != animationsKey || !value.canConvert<bool>()) {
        return;
    }
    const bool enabled = value.toBool();
    // An empty optional differs from both true and false, so the first value emits changed() even
    // when it is true and reduceMotion() stays false.
    if (m_animationsEnabled != enabled) {
        m_animationsEnabled = enabled;
        Q_EMIT changed();
    }
}

} // namespace kelvra
