#include "test_environment.h"

#include "temp_home.h"
#include "ui/shell/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QSignalSpy>

using namespace kelvra;

namespace {

// A notification server as a desktop runs one, on its own bus connection: it records what it
// was asked to show and emits the signals a user's click would.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationServer(const QString& connectionName, QStringList capabilities)
        : m_connectionName(connectionName),
          m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
          m_capabilities(std::move(capabilities))
    {
    }

    // Gives up the bus name so that the next test can claim it, and so that the test without a
    // server really finds none.
    ~FakeNotificationServer() override
    {
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool publish()
    {
        // The object goes up before the name, so a client that sees the name already finds the
        // object behind it. The result is false if another program owns the name, for example a
        // desktop's own notification server.
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots) &&
               m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void emitSignal(const QString& name, const QVariantList& arguments) { emitFrom(m_connection, name, arguments); }

    // Static, with the connection passed in, so that a test can send the same signal from a
    // connection that does not own the notification name.
    static void emitFrom(QDBusConnection connection, const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        connection.send(signal);
    }

    // One entry per Notify call, in order of arrival.
    QVector<Shown> shown;

public Q_SLOTS:
    QStringList GetCapabilities() { return m_capabilities; } // NOLINT: D-Bus names

    // ExportAllSlots publishes this slot under its C++ name, and the parameter types and their
    // order form the D-Bus signature. Changing either makes the client's call miss it.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body, // NOLINT
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(timeout);
        // Filled in the field order of Shown, which leaves out the three unused arguments.
        shown.append({appName, summary, body, actions, hints});
        // Ids follow the count after the append: the first notification gets 101, the second 102.
        // They are never 0 and never repeat within one server.
        return static_cast<uint>(100 + shown.size());
    }

private:
    // Kept because disconnectFromBus takes the name, not the connection object.
    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_capabilities;
};

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_SESSION_BUS(); }

    // A ready note is announced with its title; the user's click (after the server hands over an
    // activation token) opens exactly that note, once.
    void clickingANoteNotificationOpensTheNote()
    {
        FakeNotificationServer server(QStringLiteral("server-note"), {QStringLiteral("actions"), QStringLiteral("body")});
        QVERIFY(server.publish());
        DesktopNotifier notifier;
        QSignalSpy opened(&notifier, &DesktopNotifier::openNoteRequested);
        QSignalSpy window(&notifier, &DesktopNotifier::windowRequested);

        // waitFor spins the event loop while the reply is pending. The server's slot runs in this
        // same thread, so a plain blocking wait would keep it from answering.
        const Result<uint> id = QCoro::waitFor(notifier.notifyNoteReady(QStringLiteral("Weekly sync"), QStringLiteral("/notes/weekly.md")));
        QVERIFY(id);
        QCOMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown[0].appName, QStringLiteral("lumra."));
        QCOMPARE(server.shown[0].summary, QStringLiteral("Notes saved"));
        QCOMPARE(server.shown[0].body, QStringLiteral("Weekly sync"));
        QCOMPARE(server.shown[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open note")}));
        QCOMPARE(notifier.pendingCount(), 1);

        // The token travels in its own signal and must go first, since it has to be known when the
        // click is handled. D-Bus keeps the order of messages from one sender.
        server.emitSignal(QStringLiteral("ActivationToken"), {*id, QStringLiteral("token-7")});
        server.emitSignal(QStringLiteral("ActionInvoked"), {*id, QStringLiteral("default")});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("/notes/weekly.md"));
        QCOMPARE(opened.at(0).at(1).toString(), QStringLiteral("token-7"));
        // The click used up the entry, which is why the repeated click below finds nothing to
        // open.
        QCOMPARE(notifier.pendingCount(), 0);

        server.emitSignal(QStringLiteral("ActionInvoked"), {*id, QStringLiteral("default")}); // already handled
        // An event that must not happen cannot be polled for, so the test gives a wrong second
        // signal time to arrive.
        QTest::qWait(200);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(window.size(), 0);
    }

    void clickingAFailureNotificationShowsTheWindow()
    {
        FakeNotificationServer server(QStringLiteral("server-failure"), {QStringLiteral("actions")});
        QVERIFY(server.publish());
        DesktopNotifier notifier;
        QSignalSpy window(&notifier, &DesktopNotifier::windowRequested);
        const Result<uint> id = QCoro::waitFor(notifier.notifyRecordingFailed(QStringLiteral("Microphone transcription failed: no model")));
        QVERIFY(id);
        QCOMPARE(server.shown[0].summary, QStringLiteral("Recording failed"));
        QCOMPARE(server.shown[0].body, QStringLiteral("Microphone transcription failed: no model"));
        server.emitSignal(QStringLiteral("ActionInvoked"), {*id, QStringLiteral("default")});
        QTRY_COMPARE(window.size(), 1);
    }

    // Closed notifications, unknown ids, other action keys and signals from anyone but the
    // notification server open nothing.
    void onlyTheServersClicksOnOurNotificationsCount()
    {
        FakeNotificationServer server(QStringLiteral("server-ignore"), {});
        QVERIFY(server.publish());
        DesktopNotifier notifier;
        QSignalSpy opened(&notifier, &DesktopNotifier::openNoteRequested);
        // Two live notifications, ids 101 and 102: one gets closed, the other stays open to the
        // end.
        const Result<uint> closedID = QCoro::waitFor(notifier.notifyNoteReady(QStringLiteral("A"), QStringLiteral("/notes/a.md")));
        const Result<uint> liveID = QCoro::waitFor(notifier.notifyNoteReady(QStringLiteral("B"), QStringLiteral("/notes/b.md")));
        QVERIFY(closedID && liveID);

        server.emitSignal(QStringLiteral("NotificationClosed"), {*closedID, uint(2)});
        // Waits for the count to fall from 2 to 1, so the closing is known to be handled before
        // the late click on that id is sent.
        QTRY_COMPARE(notifier.pendingCount(), 1);
        server.emitSignal(QStringLiteral("ActionInvoked"), {*closedID, QStringLiteral("default")});
        server.emitSignal(QStringLiteral("ActionInvoked"), {uint(9999), QStringLiteral("default")});
        server.emitSignal(QStringLiteral("ActionInvoked"), {*liveID, QStringLiteral("something-else")});
        // A second connection has its own unique bus name, so its signal matches a real click in
        // everything but the sender.
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
        FakeNotificationServer::emitFrom(stranger, QStringLiteral("ActionInvoked"), {*liveID, QStringLiteral("default")});
        QTest::qWait(300);
        QCOMPARE(opened.size(), 0);

        // The counter-check: the same id and key from the real server still open the note, so the
        // ignored signals neither consumed the entry nor passed merely because nothing was
        // listening.
        server.emitSignal(QStringLiteral("ActionInvoked"), {*liveID, QStringLiteral("default")});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("/notes/b.md"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }

    void textIsEscapedForServersThatReadMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // Has an ampersand and angle brackets, so both kinds of escaping show. The test below
        // repeats this literal and the two must stay equal, as the plain text row expects it back
        // unchanged.
        const QString title = QStringLiteral("Q&A <b>launch</b>");
        QTest::newRow("markup") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                << QStringLiteral("Q&amp;A &lt;b&gt;launch&lt;/b&gt;");
        QTest::newRow("plain text") << QStringList{QStringLiteral("body")} << title;
    }

    void textIsEscapedForServersThatReadMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        // Both rows reuse this connection name, which works because the server's destructor
        // disconnects it between rows.
        FakeNotificationServer server(QStringLiteral("server-markup"), capabilities);
        QVERIFY(server.publish());
        DesktopNotifier notifier;
        QVERIFY(QCoro::waitFor(notifier.notifyNoteReady(QStringLiteral("Q&A <b>launch</b>"), QStringLiteral("/notes/qa.md"))));
        QCOMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown[0].body, body);
    }

    void withoutANotificationServerItIsAnErrorInTheLog()
    {
        // Gives the test its own home, so the log read below holds no lines from elsewhere.
        kelvra::testing::TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        DesktopNotifier notifier;
        const Result<uint> id = QCoro::waitFor(notifier.notifyNoteReady(QStringLiteral("A"), QStringLiteral("/notes/a.md")));
        QVERIFY(!id);
        QVERIFY(id.error().is<NotificationError>(NotificationError::Kind::serverUnavailable));
        // Pending log lines must reach the file before it is read.
        KelvraLogger::flush();
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("[app] Desktop notification failed error=No notification server is running")));
    }
};

// Runs on a QCoreApplication, so these tests need a session bus but no display.
QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
