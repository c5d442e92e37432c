/*
 * Lets one process own a D-Bus name and turns later starts into calls to that owner.
 * startOrForward() is the entry point: it either sends a toggle request straight away or tries
 * claim() first and forwards an activation when the name is taken. In the owning process the
 * exported adaptor receives those calls and re-emits them as signals of SingleInstance. Requests
 * go through the coroutine ask(), which askAndWait() runs to its end for callers that cannot
 * await.
 */
#include "ui/shell/single_instance.h"

#include "base/logger.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantList>
#include <QVariantMap>

namespace kelvra {

namespace detail {

// The org.freedesktop.Application object the first instance serves.
class SingleInstanceAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit SingleInstanceAdaptor(SingleInstance* owner) : m_owner(owner) {}

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) // NOLINT(readability-identifier-naming): D-Bus method names
    {
        Q_EMIT m_owner->activateRequested(activationToken(platformData));
    }

    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData) // NOLINT
    {
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        // An unknown name is answered with a D-Bus error, so the caller learns of it instead of
        // getting an empty success reply. sendErrorReply works from QDBusContext, which is valid
        // just while a slot is being called over the bus.
        if (name != QLatin1String(SingleInstance::toggleRecordingAction)) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unknown action: ") + name);
            return;
        }
        Q_EMIT m_owner->toggleRecordingRequested();
    }

    void Open(const QStringList& uris, const QVariantMap& platformData) // NOLINT
    {
        Q_UNUSED(uris);
        Q_UNUSED(platformData);
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("lumra. opens no files"));
    }

private:
    static QString activationToken(const QVariantMap& platformData)
    {
        const QString token = platformData.value(QStringLiteral("activation-token")).toString();
        // The activation token wins when both keys are present. With neither, value() yields an
        // invalid variant and the result is an empty string.
        return token.isEmpty() ? platformData.value(QStringLiteral("desktop-startup-id")).toString() : token;
    }

    SingleInstance* m_owner;
};

} // namespace detail

namespace {

QString objectPathFor(const QString& serviceName)
{
    // Object paths allow no hyphen, hence the underscore: "org.kelvra.Lumra-dev" becomes
    // "/org/kelvra/Lumra_dev". Both the serving and the asking side derive the path here, so they
    // agree as long as they use the same service name. The copy is needed because replace() edits
    // in place.
    return QLatin1Char('/') + QString(serviceName).replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

// What the desktop gave this process to raise a window with, passed on to the running instance.
QVariantMap platformData()
{
    QVariantMap data;
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty()) {
        data.insert(QStringLiteral("activation-token"), token);
    }
    if (const QString startupID = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startupID.isEmpty()) {
        data.insert(QStringLiteral("desktop-startup-id"), startupID);
    }
    return data;
}

} // namespace

QString SingleInstanceError::description() const
{
    switch (m_kind) {
    case Kind::noSessionBus: return QStringLiteral("The session bus is not available, so the running lumra. cannot be reached.");
    case Kind::notRunning: return QStringLiteral("lumra. is not running.");
    case Kind::requestFailed: return QStringLiteral("The running lumra. did not answer: ") + m_detail;
    }
    return {};
}

SingleInstance::SingleInstance(QDBusConnection connection, QString serviceName, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_serviceName(std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    // Nothing is left to undo in other instances, because claim() withdraws its export whenever it
    // does not become primary. The adaptor is still alive here, as members are destroyed after
    // this body.
    if (m_primary) {
        m_connection.unregisterObject(objectPath());
        m_connection.unregisterService(m_serviceName);
    }
}

QString SingleInstance::objectPath() const
{
    return objectPathFor(m_serviceName);
}

Result<SingleInstance::Claim> SingleInstance::claim()
{
    // A repeated claim must stop here; going on would replace the adaptor that is exported and
    // serving calls.
    if (m_primary) {
        return Claim::primary;
    }
    if (!m_connection.isConnected() || !m_connection.interface()) {
        return SingleInstanceError(SingleInstanceError::Kind::noSessionBus);
    }
    // The object is in place before the name is, so no caller ever finds the name without it.
    m_adaptor = std::make_unique<detail::SingleInstanceAdaptor>(this);
    if (!m_connection.registerObject(objectPath(), m_adaptor.get(), QDBusConnection::ExportAllSlots)) {
        m_adaptor.reset();
        return SingleInstanceError(SingleInstanceError::Kind::requestFailed,
                                   QStringLiteral("could not export ") + objectPath() + QStringLiteral(": ") + m_connection.lastError().message());
    }
    // With DontQueueService the bus refuses at once when the name is taken, rather than making
    // this process the owner later, when the current one leaves.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_primary = true;
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Single instance claimed name=") + m_serviceName);
        return Claim::primary;
    }
    // The export goes first and the adaptor after it, leaving the object as it was before the
    // call, so claim() can be tried again.
    m_connection.unregisterObject(objectPath());
    m_adaptor.reset();
    if (!reply.isValid()) {
        return SingleInstanceError(SingleInstanceError::Kind::requestFailed, reply.error().message());
    }
    return Claim::secondary;
}

QCoro::Task<Status<>> SingleInstance::ask(Request request)
{
    if (!m_connection.isConnected()) {
        co_return SingleInstanceError(SingleInstanceError::Kind::noSessionBus);
    }
    const bool activate = request == Request::activate;
    QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, objectPath(), QString::fromLatin1(applicationInterface),
                                                       activate ? QStringLiteral("Activate") : QStringLiteral("ActivateAction"));
    // The arguments must match the adaptor's slots in number, type and order, since D-Bus picks
    // the method by its signature: a map for Activate; a string, a list and a map for
    // ActivateAction.
    if (activate) {
        call << platformData();
    } else {
        call << QString::fromLatin1(toggleRecordingAction) << QVariantList{} << platformData();
    }
    call.setAutoStartService(false); // asking must never start an instance by itself
    // An owner that holds the name but does not reply within 5000 ms produces an error message
    // too, which ends below as requestFailed.
    const QDBusPendingCall pending = m_connection.asyncCall(call, requestTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ErrorMessage) {
        co_return Ok{};
    }
    const QString name = reply.errorName();
    // Both names mean that nobody owns the service. They are kept apart from other failures
    // because startOrForward() claims again on notRunning but not on requestFailed.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        co_return SingleInstanceError(SingleInstanceError::Kind::notRunning);
    }
    co_return SingleInstanceError(SingleInstanceError::Kind::requestFailed, reply.errorMessage());
}

SingleInstance::StartDecision SingleInstance::startOrForward(bool toggleRecording)
{
    // A toggle never claims the name, so this process exits whatever the outcome: code 0 when the
    // request was accepted, 1 with the reason otherwise.
    if (toggleRecording) {
        const Status<> asked = askAndWait(Request::toggleRecording);
        return asked ? StartDecision{false, 0, {}} : StartDecision{false, 1, asked.error().description()};
    }
    // Any claim error leads to the default decision, which is to run here. That covers a failed
    // export or registration as well as a missing bus, and such a process runs without owning the
    // name.
    const Result<Claim> claimed = claim();
    if (!claimed) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Single instance unavailable error=") + claimed.error().description());
        return {};
    }
    if (*claimed == Claim::primary) {
        return {};
    }
    const Status<> asked = askAndWait(Request::activate);
    if (!asked && asked.error().is<SingleInstanceError>(SingleInstanceError::Kind::notRunning)) {
        // The other instance ended between the claim and the call: be the one.
        const Result<Claim> again = claim();
        if (again && *again == Claim::primary) {
            return {};
        }
    }
    // Also reached when the second claim fails or finds yet another owner. No second request is
    // sent then; the first notRunning error is reported with exit code 1.
    return asked ? StartDecision{false, 0, {}} : StartDecision{false, 1, asked.error().description()};
}

Status<> SingleInstance::askAndWait(Request request)
{
    // waitFor spins a nested event loop, so other events of this thread can be delivered before it
    // returns.
    return QCoro::waitFor(ask(request));
}

} // namespace kelvra

#include "single_instance.moc"
