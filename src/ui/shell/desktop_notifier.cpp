/*
 * Sends notifications over D-Bus and ties the user's later response back to what each one was
 * about. Both notify methods go through send(), which learns whether the server reads markup,
 * makes the Notify call and files a Pending entry under the id the server returns. The signal
 * slots look entries up by that id: a token is stored in the entry, an action consumes it and
 * emits a request, and a close discards it. The coroutines can outlive the object, so they check a
 * QPointer after every wait before touching members.
 */
#include "ui/shell/desktop_notifier.h"

#include "base/logger.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace kelvra {
namespace {

void logApp(const QString& message)
{
    KelvraLogger::log(QStringLiteral("app"), message);
}

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DesktopNotifier::service), QString::fromLatin1(DesktopNotifier::path),
                                          QString::fromLatin1(DesktopNotifier::interface), method);
}

} // namespace

QString NotificationError::description() const
{
    switch (m_kind) {
    case Kind::noSessionBus: return QStringLiteral("The session bus is not available for desktop notifications.");
    case Kind::serverUnavailable: return QStringLiteral("No notification server is running: ") + m_detail;
    case Kind::refused: return QStringLiteral("The notification server refused the notification: ") + m_detail;
    }
    return {};
}

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
    // The object stays usable without a bus: send() then returns noSessionBus.
    if (!m_connection.isConnected()) {
        return;
    }
    // Naming the service makes Qt accept these signals only from the name's current owner.
    const QString serviceName = QString::fromLatin1(service);
    const QString objectPath = QString::fromLatin1(path);
    const QString interfaceName = QString::fromLatin1(interface);
    // The && chain stops at the first failed subscription, leaving the later ones unattempted.
    // Sending does not depend on the result.
    const bool following =
        m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                             SLOT(onActionInvoked(uint, QString))) &&
        m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActivationToken"), this,
                             SLOT(onActivationToken(uint, QString))) &&
        m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                             SLOT(onNotificationClosed(uint, uint)));
    if (!following) {
        logApp(QStringLiteral("Notification clicks cannot be followed error=") + m_connection.lastError().message());
    }
}

QCoro::Task<Result<uint>> DesktopNotifier::notifyNoteReady(QString noteTitle, QString notePath)
{
    // The action list alternates key and label. The key must stay "default", the only one
    // onActionInvoked() accepts.
    return send(QStringLiteral("Notes saved"), std::move(noteTitle), {QStringLiteral("default"), QStringLiteral("Open note")},
                std::move(notePath));
}

QCoro::Task<Result<uint>> DesktopNotifier::notifyRecordingFailed(QString message)
{
    // The absent path marks a failure: send() raises the urgency for it, and a click asks for the
    // window instead of a note.
    return send(QStringLiteral("Recording failed"), std::move(message), {QStringLiteral("default"), QStringLiteral("Show lumra.")},
                std::nullopt);
}

QCoro::Task<bool> DesktopNotifier::serverShowsMarkup()
{
    // Once the server has answered, the result is reused for the life of this object, a false
    // included.
    if (m_bodyMarkup) {
        co_return *m_bodyMarkup;
    }
    QPointer<DesktopNotifier> self(this);
    const QDBusPendingCall asking = m_connection.asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), requestTimeoutMs);
    const QDBusMessage reply = co_await asking;
    if (!self) co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_return false; // asked again next time
    }
    // A reply without arguments is remembered as false. A list of "body" and "body-markup" gives
    // true, "body" alone gives false.
    m_bodyMarkup = !reply.arguments().isEmpty() && reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    co_return *m_bodyMarkup;
}

// Parameters are taken by value so that they live in the coroutine's frame across the waits;
// references could dangle once the caller has returned.
QCoro::Task<Result<uint>> DesktopNotifier::send(QString summary, QString body, QStringList actions, std::optional<QString> notePath)
{
    if (!m_connection.isConnected()) {
        const NotificationError error(NotificationError::Kind::noSessionBus);
        logApp(QStringLiteral("Desktop notification failed error=") + error.description());
        co_return error;
    }
    QPointer<DesktopNotifier> self(this);
    // Titles and messages come from meetings and tools; servers that read markup must show them as text.
    const bool markup = co_await serverShowsMarkup();
    if (!self) co_return NotificationError(NotificationError::Kind::refused, QStringLiteral("the notifier was closed"));
    // Escaped only for servers that parse markup, where "Q&A" travels as "Q&amp;A". A plain-text
    // server would show the entity itself.
    if (markup) {
        body = body.toHtmlEscaped();
    }

    QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kelvra"));
    // The variant's type decides the type on the wire, and this hint must be a byte, hence uchar.
    // A note gets 1 (normal), a failure 2 (critical).
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notePath ? 1 : 2));
    // The order and types must match the Notify signature, which is why 0 and -1 are cast. Zero
    // asks for a new notification rather than replacing one, and -1 leaves the display time to the
    // server.
    notify << QStringLiteral("lumra.") << uint(0) << QString() << summary << body << actions << hints << int(-1);
    const QDBusPendingCall sending = m_connection.asyncCall(notify, requestTimeoutMs);
    const QDBusMessage reply = co_await sending;
    if (!self) co_return NotificationError(NotificationError::Kind::refused, QStringLiteral("the notifier was closed"));

    // A reply without arguments counts as a failure because there is no id to file the
    // notification under.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        const QString name = reply.errorName();
        // These two errors mean that nobody owns the service name. Everything else, a timeout
        // included, is reported as refused.
        const bool absent = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        const NotificationError error(absent ? NotificationError::Kind::serverUnavailable : NotificationError::Kind::refused,
                                      reply.errorMessage());
        logApp(QStringLiteral("Desktop notification failed error=") + error.description());
        co_return error;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    m_pending.insert(id, Pending{std::move(notePath), {}});
    co_return id;
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // The server's signals can also concern other applications' notifications, whose ids are
    // normally not found here.
    const auto found = m_pending.constFind(id);
    if (found == m_pending.constEnd() || actionKey != QLatin1String("default")) {
        return;
    }
    // Copied because erasing destroys the entry. It is removed before the signal goes out, so a
    // repeated action on the same id finds nothing and the request is emitted once.
    const Pending pending = found.value();
    m_pending.erase(found);
    if (pending.notePath) {
        logApp(QStringLiteral("Notification opened note path=") + *pending.notePath);
        Q_EMIT openNoteRequested(*pending.notePath, pending.activationToken);
    } else {
        Q_EMIT windowRequested(pending.activationToken);
    }
}

void DesktopNotifier::onActivationToken(uint id, const QString& token)
{
    // Has an effect only if it arrives before the action, which removes the entry; otherwise the
    // request carries an empty token.
    if (auto found = m_pending.find(id); found != m_pending.end()) {
        found->activationToken = token;
    }
}

void DesktopNotifier::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Does nothing when an action has already taken the entry.
    m_pending.remove(id);
}

} // namespace kelvra
