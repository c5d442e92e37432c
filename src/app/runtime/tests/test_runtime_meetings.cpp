// Zoom meetings and manual recordings on the runtime with its real backends (this test's processes,
// the test display, the audio server), a fake Zoom client and a speech engine of the test's own.
#include "app/runtime/kelvra_runtime.h"
#include "audio/capture/tests/audio_test_support.h"
#include "detection/zoom_watcher.h"
#include "fake_zoom_process.h"
#include "scripted_speech_engine.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;

namespace {

QString readLog(const testing::TempHome& home)
{
    KelvraLogger::flush();
    QFile file(home.kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class RuntimeMeetingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_DISPLAY();
        KELVRA_REQUIRE_AUDIO_SERVER();
    }

    void aManualRecordingIsNotDisturbedByAMeeting()
    {
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        KelvraConfig config;
        config.anonymousSpeakerAttributionEnabled = false;
        KelvraRuntime::Options options;
        options.speechServiceOverride = std::make_shared<testing::ScriptedSpeechEngine>();
        options.watchMeetings = true;
        options.zoomProcesses = ProcessScope::descendantsOf(QCoreApplication::applicationPid()); // the fake client below, no other
        KelvraRuntime runtime(config, std::move(options));
        AppCoordinator& coordinator = runtime.coordinator();
        AppState& state = coordinator.appState();
        QSignalSpy finished(&coordinator, &AppCoordinator::processingFinished);
        QCoro::waitFor(coordinator.start());
        QCoro::waitFor(coordinator.startup().activateRuntime(false));
        QVERIFY(runtime.zoomWatcher() != nullptr && runtime.zoomWatcher()->isWatching());

        QCoro::waitFor(coordinator.startRecording(std::nullopt, QStringLiteral("Manual Recording"), RecordingScope::systemAudio));
        QVERIFY(state.state().isRecording());

        // A meeting during the manual recording is refused, and asked for again after the back-off.
        testing::FakeZoom zoom;
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Budget sync")));
        QVERIFY(zoom.send(QStringLiteral("window strip 300 80")));
        QTRY_VERIFY_WITH_TIMEOUT(readLog(home).contains(QStringLiteral("[detection] Recording did not start; asking again after 2000 ms")), 30'000);
        QTest::qWait(5'000); // asked again, refused again
        QCOMPARE(state.state().meetingTitle, QStringLiteral("Manual Recording"));
        QCOMPARE(state.state().scope, RecordingScope::systemAudio);

        // Its end does not stop the manual recording.
        QVERIFY(zoom.send(QStringLiteral("close meeting")));
        QTest::qWait(8'000);
        QVERIFY(state.state().isRecording());
        QCOMPARE(state.state().meetingTitle, QStringLiteral("Manual Recording"));

        // Once the manual recording stops, the meeting still running is recorded, and its end stops it.
        QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Budget sync")));
        QTest::qWait(3'000);
        QCoro::waitFor(coordinator.stopRecording());
        QTRY_VERIFY_WITH_TIMEOUT(state.state().isRecording(), 30'000);
        QCOMPARE(state.state().meetingTitle, QStringLiteral("Budget sync"));
        QCOMPARE(state.state().scope, RecordingScope::zoom);
        QVERIFY(zoom.send(QStringLiteral("close meeting")));
        QTRY_VERIFY_WITH_TIMEOUT(!state.state().isRecording(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 120'000);

        const QString log = readLog(home);
        QCOMPARE(log.count(QStringLiteral("[detection] Recording did not start")), 1);
        QCOMPARE(log.count(QStringLiteral("[recording] Start requested title=")), 2);
        QCOMPARE(log.count(QStringLiteral("[recording] Start requested title=Budget sync scope=zoom")), 1);
        QCOMPARE(log.count(QStringLiteral("[processing] Stop requested title=")), 2);
    }
};

QTEST_GUILESS_MAIN(RuntimeMeetingsTest)
#include "test_runtime_meetings.moc"
