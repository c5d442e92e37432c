// The meeting watcher on the machine's own sources as the runtime puts them together: this test's
// processes in /proc, the X server of scripts/test-env with its window manager, and its audio
// server, with a fake Zoom client opening windows and streams.
#include "app/runtime/system_zoom_watcher.h"
#include "audio/capture/audio_server_error.h"
#include "base/logger.h"
#include "detection/zoom_audio_evidence.h"
#include "fake_zoom_process.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;
using testing::FakeZoom;

namespace {

// A sound file of `seconds` of a quiet tone, for streams that must stay open a while.
QString toneFile(const QTemporaryDir& folder, int seconds)
{
    // The length is part of the name, so the 30 and 60 second tones are separate files and a
    // second request for the same length reuses the first.
    const QString path = folder.filePath(QStringLiteral("tone-%1.wav").arg(seconds));
    if (!QFile::exists(path)) {
        QProcess sox;
        // With -n sox reads no input, and synth generates the sound: one channel at 48000 Hz, a
        // 440 Hz sine at a tenth of full volume.
        sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                          QStringLiteral("1"), path, QStringLiteral("synth"), QString::number(seconds),
                                          QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.1")});
        sox.waitForFinished(30'000);
    }
    return path;
}

// The stand-in clients this test starts, and no others.
ProcessScope ownProcesses()
{
    // The fake clients are child processes of this test, so they fall within the scope, while a
    // real Zoom client on the same desktop does not.
    return ProcessScope::descendantsOf(QCoreApplication::applicationPid());
}

} // namespace

// The first test questions the stream source alone, the second runs the whole watcher. The display
// is required just in the second, so the first needs no more than the audio server.
class SystemZoomWatcherTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_AUDIO_SERVER(); }

    void streamsOfTheZoomClient()
    {
        FakeZoom zoom;
        QVERIFY(zoom.start());
        const std::shared_ptr<AudioStreamSource> streams = makeAudioServerStreams();
        const ZoomClient client{{ZoomProcess{zoom.pid(), zoom.pid()}}};
        // Puts a fresh question to the same source on each call and turns an answer or an error
        // into text, so the polling comparisons below can repeat it and a failure shows what came
        // back.
        const auto callAudio = [&] {
            const Result<AudioStreamOwners> answer = QCoro::waitFor(streams->streamOwners());
            return answer ? zoomCallAudio(*answer, client).describe() : answer.error().description();
        };
        QCOMPARE(callAudio(), QStringLiteral("none"));
        QVERIFY(zoom.send(QStringLiteral("play ") + toneFile(m_files, 30)));
        // The stream appears on the server some time after the client was told to play, so the
        // answer is polled instead of checked once.
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("playback"), 10'000);
        QVERIFY(zoom.send(QStringLiteral("record")));
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("playback+recording"), 10'000);
        // The client gets no chance to close its streams; the server has to drop them by itself.
        zoom.kill();
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("none"), 10'000);

        // No server at all: a clear error, soon.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/kelvra/native");
        // A new source is made because the earlier one may still hold its connection to the real
        // server and would not notice the changed address.
        const Result<AudioStreamOwners> refused = QCoro::waitFor(makeAudioServerStreams()->streamOwners());
        // Restored before the checks: a failing QVERIFY leaves the function at once, and the next
        // test would inherit the dead address.
        qputenv("PULSE_SERVER", server);
        QVERIFY(!refused);
        QVERIFY(refused.error().is<AudioServerError>(AudioServerError::Kind::unavailable));
    }

    void watcherOnTheRealSources()
    {
        KELVRA_REQUIRE_DISPLAY();
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        std::unique_ptr<ZoomWatcher> watcher = makeSystemZoomWatcher(ownProcesses());
        QStringList starts;
        int ends = 0;
        watcher->setCallbacks([&](SystemAudioSource application, QString title) {
            // A mismatch leaves this callback, not the test, so the title is not appended and the
            // later comparison of starts fails as well.
            QCOMPARE(application.application()->processBinary, QStringLiteral("zoom"));
            starts.append(title);
        }, [&] { ++ends; });
        watcher->startWatching();

        // Kept outside the block because the log check at the end needs it after this client is
        // gone.
        qint64 firstPid = 0;
        {
            FakeZoom zoom;
            QVERIFY(zoom.start());
            firstPid = zoom.pid();
            QVERIFY(zoom.send(QStringLiteral("window home 1200 800 Zoom Workplace")));
            // The home window is enough to start polling, but it must not count as a meeting.
            QTRY_VERIFY_WITH_TIMEOUT(watcher->isPolling(), 10'000);
            QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Design review")));
            QVERIFY(zoom.send(QStringLiteral("window controls 400 60")));
            // The whole list is compared, so a start wrongly reported for the home window would
            // fail here too.
            QTRY_COMPARE_WITH_TIMEOUT(starts, QStringList{QStringLiteral("Design review")}, 15'000);
            // Windows flickering through the meeting change nothing.
            zoom.post(QStringLiteral("churn 300"));
            // Waiting by polling keeps the event loop running, so the watcher works while the
            // windows come and go.
            QTRY_VERIFY_WITH_TIMEOUT(zoom.hasAnswer(), 30'000);
            QCOMPARE(zoom.answer(), QStringLiteral("ok"));
            // Leaves time for a mistaken start or end to arrive before the counts are checked.
            QTest::qWait(2'000);
            QCOMPARE(starts.size(), 1);
            QCOMPARE(ends, 0);
            QVERIFY(zoom.send(QStringLiteral("close meeting")));
            QVERIFY(zoom.send(QStringLiteral("close controls")));
            QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 15'000);

            // Back in a meeting; then Zoom crashes.
            QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Zoom Meeting")));
            QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 2, 15'000);
            zoom.kill();
            // The meeting window was not closed on command this time; the death of the process
            // alone must end the meeting, and then the polling.
            QTRY_COMPARE_WITH_TIMEOUT(ends, 2, 15'000);
            QTRY_VERIFY_WITH_TIMEOUT(!watcher->isPolling(), 10'000);
        }

        // Where the windows cannot be seen, the call's audio tells.
        QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
        // Only the client loses its display. The watcher keeps its own, finds no window of this
        // client, and has to go by the streams.
        noDisplay.remove(QStringLiteral("DISPLAY"));
        FakeZoom zoom(noDisplay);
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("play ") + toneFile(m_files, 60)));
        QVERIFY(zoom.send(QStringLiteral("record")));
        // Playback and recording together make the third start. With no window to take a title
        // from, the general "Zoom Meeting" is used.
        QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 3, 15'000);
        QCOMPARE(starts.last(), QStringLiteral("Zoom Meeting"));
        QVERIFY(zoom.send(QStringLiteral("silence")));
        QTRY_COMPARE_WITH_TIMEOUT(ends, 3, 15'000);
        // Still three, so the end of the audio did not set off another start.
        QCOMPARE(starts.size(), 3);

        KelvraLogger::flush();
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        // The evidence field shows which route found the meeting, and the process ids tie the two
        // lines to the first and the last client.
        QVERIFY2(lines.contains(QStringLiteral("Meeting started title=Design review pid=%1 evidence=windows").arg(firstPid)), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Meeting started title=Zoom Meeting pid=%1 evidence=audio").arg(zoom.pid())), qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(SystemZoomWatcherTest)
#include "test_system_zoom_watcher.moc"
