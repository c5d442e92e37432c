/*
 * Combines two sources into one dark-or-light answer: a stored portal preference, which wins when
 * present, and the palette. start() subscribes to portal changes and then asks for the current
 * value; the signal and the reply both end in applyPortalValue(), the one place that stores the
 * preference. Palette changes arrive through an application event filter and count only while no
 * preference is stored.
 */
#include "ui/shell/desktop_color_scheme.h"

#include "base/logger.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace kelvra {
namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Portal versions before 2 wrap the value in one more variant than they declare.
QVariant unwrapped(QVariant value)
{
    // Peels one layer per pass; the limit of four bounds the work on a deeply nested value.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
}

void DesktopColorScheme::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // Installed before the bus check, so palette changes are followed even without a session bus.
    if (qApp) {
        qApp->installEventFilter(this);
    }
    if (!m_connection.isConnected()) {
        return;
    }
    // The slot is matched by its type names, which Qt knows only once the type is registered.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the read means a change made while the reply is under way is still
    // delivered. A failed subscription is only logged, and the read goes ahead.
    if (!m_connection.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath), QString::fromLatin1(settingsInterface),
                              QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)))) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Colour scheme changes cannot be followed error=") + m_connection.lastError().message());
    }

    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(settingsInterface), QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    read.setAutoStartService(true); // the portal is normally started on demand
    // The call does not block. The watcher is a child of this object, so the handler cannot run
    // after the object is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isValid()) {
            applyPortalValue(reply.value().variant());
        }
        // Without a portal (or without the setting) the palette decides; nothing to report.
    });
}

bool DesktopColorScheme::isDark() const
{
    // Tests whether a preference exists, not its value: a stored false still overrides a dark
    // palette.
    if (m_portalPrefersDark) {
        return *m_portalPrefersDark;
    }
    const QPalette palette = QGuiApplication::palette();
    // Lightness runs from 0 to 255, so 128 splits it in half: a window grey of 32 is dark, white
    // at 255 is not.
    return palette.color(QPalette::Window).lightness() < 128;
}

bool DesktopColorScheme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_portalPrefersDark) {
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

void DesktopColorScheme::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        applyPortalValue(value.variant());
    }
}

void DesktopColorScheme::applyPortalValue(const QVariant& value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    std::optional<bool> prefersDark;
    // Other numbers and values that do not convert leave the preference empty, which hands the
    // decision back to the palette.
    if (ok && scheme == 1) {
        prefersDark = true;
    } else if (ok && scheme == 2) {
        prefersDark = false;
    }
    // Must be read before the new preference is stored. With a dark palette and no preference,
    // receiving 1 leaves the answer dark and emits nothing, while receiving 2 flips it and emits
    // changed().
    const bool wasDark = isDark();
    m_portalPrefersDark = prefersDark;
    if (isDark() != wasDark) {
        Q_EMIT changed();
    }
}

} // namespace kelvra
