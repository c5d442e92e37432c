#include "test_environment.h"

#include "ui/shell/single_instance.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSignalSpy>

using namespace kelvra;

namespace {

// Each test uses its own name, so tests on the same bus never meet.
QString uniqueName(const char* what)
{
    return QStringLiteral("org.kelvra.LumraTest.%1.p%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

struct Run {
    int exitCode = -1;
    QString err;
};

// Starts `kelvra` as the user would (here the probe), keeping this process's event loop running
// so that an instance in this process can answer it.
Run startProgram(const QString& name, const QStringList& extra = {}, const QString& activationToken = {})
{
    QProcess process;
    if (!activationToken.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(KELVRA_INSTANCE_PROBE), QStringList{name} + extra);
    if (!process.waitForStarted()) return {};
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 30'000) {
        QTest::qWait(20);
    }
    // Only the first line: Qt 6.4's D-Bus thread may add metatype warnings while the process exits.
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()).section(QLatin1Char('\n'), 0, 0).trimmed()};
}

// The next line the program prints (data may already wait in the buffer).
QByteArray nextLine(QProcess& process, int timeoutMs = 20'000)
{
    QElapsedTimer waited;
    waited.start();
    while (!process.canReadLine() && waited.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
    }
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage message)
{
    const QDBusPendingCall pending = connection.asyncCall(message, 5000);
    co_return co_await pending;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_SESSION_BUS(); }

    // A second start asks the first to show its window, passing on the desktop's activation
    // token, and exits at once; `--toggle-recording` asks it to start or finish.
    void aSecondStartForwardsToTheFirst()
    {
        const QString name = uniqueName("forward");
        SingleInstance first(QDBusConnection::sessionBus(), name);
        QCOMPARE(first.startOrForward(false).runHere, true);
        QVERIFY(first.isPrimary());
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        QSignalSpy toggled(&first, &SingleInstance::toggleRecordingRequested);

        const Run second = startProgram(name, {}, QStringLiteral("token-42"));
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("token-42"));
        QCOMPARE(toggled.size(), 0);

        const Run toggle = startProgram(name, {QStringLiteral("--toggle-recording")});
        QCOMPARE(toggle.exitCode, 0);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(activated.size(), 1);
    }

    void togglingWithoutARunningInstanceSaysSo()
    {
        const Run run = startProgram(uniqueName("absent"), {QStringLiteral("--toggle-recording")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("lumra. is not running."));
    }

    // The name belongs to the first program while it runs and is free again once it ends.
    void theNameFollowsTheRunningProgram()
    {
        const QString name = uniqueName("handover");
        QProcess program;
        program.start(QStringLiteral(KELVRA_INSTANCE_PROBE), {name});
        QCOMPARE(nextLine(program), QByteArray("primary"));

        QDBusConnection ownConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("handover"));
        {
            SingleInstance here(ownConnection, name);
            const Result<SingleInstance::Claim> claimed = here.claim();
            QVERIFY(claimed);
            QCOMPARE(*claimed, SingleInstance::Claim::secondary);
            QVERIFY(QCoro::waitFor(here.ask(SingleInstance::Request::toggleRecording)));
            QCOMPARE(nextLine(program), QByteArray("toggle"));

            program.closeWriteChannel();
            QVERIFY(program.waitForFinished(10'000));
            const Status<> asked = QCoro::waitFor(here.ask(SingleInstance::Request::activate));
            QVERIFY(!asked);
            QVERIFY(asked.error().is<SingleInstanceError>(SingleInstanceError::Kind::notRunning));
            const Result<SingleInstance::Claim> again = here.claim();
            QVERIFY(again);
            QCOMPARE(*again, SingleInstance::Claim::primary);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("handover"));
    }

    // Only the one known action is accepted; unknown ones and file opening are refused.
    void unknownRequestsAreRefused()
    {
        const QString name = uniqueName("refuse");
        SingleInstance instance(QDBusConnection::sessionBus(), name);
        QVERIFY(instance.claim());
        QSignalSpy toggled(&instance, &SingleInstance::toggleRecordingRequested);
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("refuse-caller"));

        QDBusMessage unknown = QDBusMessage::createMethodCall(name, instance.objectPath(), QStringLiteral("org.freedesktop.Application"),
                                                              QStringLiteral("ActivateAction"));
        unknown << QStringLiteral("delete-everything") << QVariantList{} << QVariantMap{};
        const QDBusMessage refused = QCoro::waitFor(call(caller, unknown));
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));

        QDBusMessage open = QDBusMessage::createMethodCall(name, instance.objectPath(), QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("Open"));
        open << QStringList{QStringLiteral("file:///etc/passwd")} << QVariantMap{};
        const QDBusMessage notSupported = QCoro::waitFor(call(caller, open));
        QCOMPARE(notSupported.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        QCOMPARE(toggled.size(), 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("refuse-caller"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
