#include "test_environment.h"
#include "x11_test_support.h"

#include "ui/shell/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>

using namespace kelvra;
using kelvra::testing::XClient;

namespace {

// Reads "host=0" / "host=1" lines from the tray probe.
bool waitForLine(QProcess& process, const QByteArray& line, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QByteArray seen;
    while (waited.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray read = process.readLine().trimmed();
            if (read == line) return true;
            seen += read + ' ';
        }
        if (process.state() == QProcess::NotRunning) break;
        process.waitForReadyRead(200);
    }
    qWarning() << "waited for" << line << "saw" << seen << process.readAllStandardError();
    return false;
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_DISPLAY(); }

    // The icon docks into the test display's tray host (trayer, an XEmbed host), reports where
    // it is, and a click on it asks for the panel.
    void docksIntoTheTrayHostAndReportsClicks()
    {
        XClient x;
        QVERIFY(x.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(x.trayOwner() != None, 20'000); // trayer starts beside the tests

        TrayIcon tray;
        QTRY_VERIFY_WITH_TIMEOUT(tray.isHostAvailable(), 10'000);
        QSignalSpy clicked(&tray, &TrayIcon::clicked);
        tray.show();
        const qint64 pid = QCoreApplication::applicationPid();
        QTRY_VERIFY_WITH_TIMEOUT(x.dockedRect(pid).has_value(), 20'000);
        // Where the host put the icon, as the icon reports it once the host has settled it.
        QTRY_COMPARE_WITH_TIMEOUT(tray.geometry(), x.dockedRect(pid).value_or(QRect()), 10'000);
        QVERIFY(!tray.geometry().isEmpty());
        QCOMPARE(tray.anchorRect(), tray.geometry());
        QCOMPARE(tray.toolTip(), QStringLiteral("lumra. is ready"));

        const QPoint centre = tray.geometry().center();
        x.click(centre.x(), centre.y());
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10'000);

        tray.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!x.isDockedInTray(QCoreApplication::applicationPid()), 10'000);
    }

    // Tooltip, icon and the Start/Finish entry follow the state; the entries ask for their actions.
    void followsTheStateAndOffersTheMenu()
    {
        TrayIcon tray;
        QSignalSpy start(&tray, &TrayIcon::startRequested);
        QSignalSpy finish(&tray, &TrayIcon::finishRequested);
        QSignalSpy window(&tray, &TrayIcon::windowRequested);
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);

        QCOMPARE(tray.startFinishAction().text(), QStringLiteral("Start recording"));
        QVERIFY(!tray.settingsAction().isVisible());
        tray.startFinishAction().trigger();
        QCOMPARE(start.size(), 1);

        const QImage idleIcon = tray.systemTrayIcon().icon().pixmap(QSize(24, 24)).toImage();
        tray.setRecordingState(RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Sync"), RecordingScope::systemAudio));
        QCOMPARE(tray.toolTip(), QStringLiteral("lumra. is recording"));
        QVERIFY(tray.systemTrayIcon().icon().pixmap(QSize(24, 24)).toImage() != idleIcon);
        QCOMPARE(tray.startFinishAction().text(), QStringLiteral("Finish recording"));
        tray.setStartEnabled(false); // finishing is always possible
        QVERIFY(tray.startFinishAction().isEnabled());
        tray.startFinishAction().trigger();
        QCOMPARE(finish.size(), 1);
        QCOMPARE(start.size(), 1);

        tray.setRecordingState(RecordingState::processing(QStringLiteral("Finalizing recording...")));
        QCOMPARE(tray.toolTip(), QStringLiteral("lumra. is processing"));
        QVERIFY(!tray.startFinishAction().isEnabled());
        tray.setRecordingState(RecordingState::error(QStringLiteral("Microphone failed")));
        QCOMPARE(tray.toolTip(), QStringLiteral("lumra. needs attention"));

        const QList<QAction*> entries = tray.contextMenu().actions();
        auto entry = [&](const QString& text) -> QAction* {
            for (QAction* action : entries) {
                if (action->text() == text) return action;
            }
            return nullptr;
        };
        QVERIFY(entry(QStringLiteral("Window")));
        QVERIFY(entry(QStringLiteral("Quit lumra.")));
        entry(QStringLiteral("Window"))->trigger();
        entry(QStringLiteral("Quit lumra."))->trigger();
        QCOMPARE(window.size(), 1);
        QCOMPARE(quit.size(), 1);
        tray.setSettingsVisible(true);
        QVERIFY(tray.settingsAction().isVisible());
    }

    // Started before any tray host, the icon reports that there is none, and docks as soon as a
    // host appears (and reports its loss). Runs the tray in a probe process on a private display.
    void docksWhenAHostAppearsLater()
    {
        kelvra::testing::PrivateXServer server;
        QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(KELVRA_TRAY_PROBE));
        QVERIFY(probe.waitForStarted());
        QVERIFY(waitForLine(probe, "host=0", 20'000));

        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right")});
        QVERIFY(host.waitForStarted());
        QVERIFY(waitForLine(probe, "host=1", 20'000));
        XClient x(server.display());
        QVERIFY(x.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(x.isDockedInTray(probe.processId()), 20'000);

        host.terminate();
        host.waitForFinished(5000);
        QVERIFY(waitForLine(probe, "host=0", 20'000));

        probe.closeWriteChannel(); // the probe quits when its input ends
        QVERIFY(probe.waitForFinished(10'000));
        QCOMPARE(probe.exitCode(), 0);
    }
};

KELVRA_X11_WIDGETS_TEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
