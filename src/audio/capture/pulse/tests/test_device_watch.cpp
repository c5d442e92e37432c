// The device watch against an audio server of the test's own (PulseAudio, or PipeWire's pulse
// server when the test environment runs PipeWire): new input devices are told, and so are the
// server's loss and its return, after which the watch follows the new server by itself.
#include "audio/capture/pulse/pulse_device_watch.h"
#include "audio/capture/tests/audio_test_support.h"

#include <QProcess>
#include <QTest>

#include <atomic>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// Adds an input device to the server PULSE_SERVER names, as when a headset is plugged in.
bool addInputDevice(const QString& name)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                          QStringLiteral("master=feed.monitor"), QStringLiteral("source_name=") + name});
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

} // namespace

class DeviceWatchTest : public QObject {
    Q_OBJECT

    std::atomic<int> m_notices = 0;

    // Waits for the notices of what was just done to stop coming, then counts from there.
    int settled()
    {
        int count = m_notices;
        do {
            count = m_notices;
            QTest::qWait(300);
        } while (m_notices != count);
        return count;
    }

    bool noticeAfter(int count, int milliseconds = 5000)
    {
        return waitFor([&] { return m_notices > count; }, milliseconds);
    }

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_AUDIO_SERVER(); }

    void followsTheServerAcrossARestart()
    {
        PrivateAudioServer server(speakersAndMicrophoneServerScript());
        QVERIFY2(server.start(), qPrintable(server.output()));
        ServerAddressOverride address(server.address());

        m_notices = 0;
        PulseDeviceWatch watch([this] { ++m_notices; });
        QVERIFY2(noticeAfter(0), "no notice once subscribed");

        int before = settled();
        QVERIFY(addInputDevice(QStringLiteral("headset")));
        QVERIFY2(noticeAfter(before), "a new input device was not told");

        before = settled();
        server.kill();
        QVERIFY2(noticeAfter(before), "the server's loss was not told");

        // The watch tries again every second, so it finds the server once it is back.
        before = settled();
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY2(noticeAfter(before, 10000), "the server's return was not told");

        before = settled();
        QVERIFY(addInputDevice(QStringLiteral("second_headset")));
        QVERIFY2(noticeAfter(before), "the watch does not follow the restarted server");
    }
};

QTEST_GUILESS_MAIN(DeviceWatchTest)
#include "test_device_watch.moc"
