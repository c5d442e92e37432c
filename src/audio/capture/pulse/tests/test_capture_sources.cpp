// The capture sources against a real audio server (scripts/test-env): device listing, the
// microphone, all system audio, one application's audio, start failures, and the capture check.
#include "audio/capture/audio_capture_check.h"
#include "audio/capture/audio_server_error.h"
#include "audio/capture/capture_error.h"
#include "audio/capture/pulse/mic_capture.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "audio/capture/pulse/system_audio_capture.h"
#include "audio/capture/tests/audio_test_support.h"
#include "base/logger.h"
#include "temp_home.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

QString appLog(const TempHome& home)
{
    // Log lines may still be waiting to be written, so they are flushed before the file is read. A
    // file that cannot be opened reads as an empty log, which then fails the caller's check.
    KelvraLogger::flush();
    QFile file(home.kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Prints figures for a person reading the test output and checks nothing. Lag is how long after a
// chunk's last sample it arrived; discontinuity is how far a chunk's time lies from the end of the
// chunk before.
void printTiming(const char* what, const std::vector<CapturedAudio::Chunk>& chunks)
{
    if (chunks.size() < 3) {
        return;
    }
    double maxLag = -1e9, minLag = 1e9, maxGap = 0;
    std::size_t minCount = SIZE_MAX, maxCount = 0;
    // Starts at the second chunk because each one is compared with its predecessor, so the first
    // chunk's lag and size are not part of the figures.
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const auto& c = chunks[i];
        const double end = c.presentationTime + double(c.count) / c.rate;
        maxLag = std::max(maxLag, c.arrival - end);
        minLag = std::min(minLag, c.arrival - end);
        // For example, 480 samples at 48000 Hz starting at 2.000 s put the next chunk at 2.010 s;
        // a chunk stamped 2.012 s counts as a 2 ms discontinuity.
        const double expected = chunks[i - 1].presentationTime + double(chunks[i - 1].count) / chunks[i - 1].rate;
        maxGap = std::max(maxGap, std::abs(c.presentationTime - expected));
        minCount = std::min(minCount, c.count);
        maxCount = std::max(maxCount, c.count);
    }
    qInfo("%s: %zu chunks of %zu..%zu samples at %d Hz; arrival after chunk end %.1f..%.1f ms; discontinuity max %.3f ms", what,
          chunks.size(), minCount, maxCount, chunks.front().rate, minLag * 1000, maxLag * 1000, maxGap * 1000);
}

// The recording holds the played tone once, for about its length, near its level (amplitude 0.5, so
// 0.0625 in full). The test server may cut a few of its first milliseconds (an output that starts a
// stream re-renders what it had rendered ahead, and a monitor cannot take back what it delivered),
// hence the margins.
void expectOneTone(const std::vector<float>& samples, double frequency, double seconds)
{
    // A failed check returns from this helper only, so the calling test runs on after it, though
    // Qt Test still records the failure.
    const auto stretches = loudStretches(samples);
    // More than one stretch means the tone was interrupted or something else was recorded; none
    // means it never arrived. The front() below relies on this check.
    QCOMPARE(stretches.size(), std::size_t{1});
    const auto [from, count] = stretches.front();
    QVERIFY2(std::abs(double(count) / 48000 - seconds) <= 0.3, qPrintable(QString::number(double(count) / 48000)));
    // The tone's level, as the median over 100 ms frames (a whole number of periods of each test
    // tone). Over the whole stretch the player's clock drift smears the tone to about half its
    // power, and a short underrun of the test server's own player, which the capture never sees,
    // took it below the mark under load; the median frame is neither.
    constexpr std::size_t frame = 4800;
    std::vector<double> framePowers;
    // Only whole frames count, so a partial one at the end cannot pull the level down. A full 1.5
    // s tone has 72000 samples and gives 15 frames.
    for (std::size_t at = from; at + frame <= from + count; at += frame) {
        framePowers.push_back(tonePower(samples, 48000, frequency, at, frame));
    }
    // Even the shortest accepted recording of a 1 s tone, about 0.7 s, leaves about 7 frames, so
    // fewer than 5 points at a broken stretch.
    QVERIFY(framePowers.size() >= 5);
    // Only the middle element has to be in its sorted place. With 15 frames that is index 7; with
    // an even count it is the upper of the two middle ones.
    std::nth_element(framePowers.begin(), framePowers.begin() + framePowers.size() / 2, framePowers.end());
    const double power = framePowers[framePowers.size() / 2];
    qInfo("tone power %.5f, median of %zu frames (0.0625 as played)", power, framePowers.size());
    // The mark is just under half of the 0.0625 expected. Power grows with the square of the
    // amplitude, so a tone of amplitude 0.35 instead of 0.5 still passes.
    QVERIFY2(power > 0.03, qPrintable(QString::number(power)));
}

} // namespace

class CaptureSourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the other slots, and when it fails or skips, none of them run.
    void initTestCase() { KELVRA_REQUIRE_AUDIO_SERVER(); }

    void listsInputDevicesAndTheDefaults()
    {
        const Result<AudioServerSnapshot> snapshot = PulseAudioServer().query();
        // The message expression can be evaluated even when the check passes, and a successful
        // result has no error to describe, hence the conditional.
        QVERIFY2(snapshot, qPrintable(snapshot ? QString() : snapshot.error().description()));
        // Monitors of outputs are not input devices.
        QCOMPARE(snapshot->inputDevices, QVector<MicrophoneDevice>({{QStringLiteral("virtual_mic"), QStringLiteral("Virtual_Microphone")}}));
        // Checked before the value is read in the next line, since reading an empty optional is
        // undefined.
        QVERIFY(snapshot->defaultInput.has_value());
        QCOMPARE(snapshot->defaultInput->id, QStringLiteral("virtual_mic"));
        QVERIFY(snapshot->defaultOutput.has_value());
        QCOMPARE(snapshot->defaultOutput->name, QStringLiteral("sys_out"));
        QCOMPARE(snapshot->defaultOutput->monitorSourceName, QStringLiteral("sys_out.monitor"));
        // The static listing and the full snapshot have to name the same devices in the same
        // order.
        QCOMPARE(MicCapture::availableDevices(), snapshot->inputDevices);
    }

    void microphoneRecordsTheDefaultInput()
    {
        TempHome home;
        // The log is read from this directory later, so it has to exist before the capture writes
        // its first line.
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        // The capture is given a shared delegate, and the test keeps its own reference to read the
        // recording after the capture has stopped.
        auto captured = std::make_shared<CapturedAudio>();
        MicCapture mic;
        mic.setDelegate(captured);
        const Status<> started = mic.start(std::nullopt);
        QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
        // The tone is played only after chunks flow, so that its beginning is not lost while the
        // stream is still starting.
        QVERIFY(waitFor([&] { return captured->chunkCount() > 5; }, 5000));

        // Played into the output that feeds the virtual microphone, so the tone comes back as
        // microphone input.
        Player player(sine(440, 1.5), QStringLiteral("mic_feed"));
        QVERIFY(player.waitForFinished());
        // The player finishes before the last of its audio has passed through the server, so the
        // capture is given time to receive it.
        QTest::qWait(200);
        mic.stop();
        // Once stop() has returned no chunk may follow; the count is taken, 100 ms pass, and it
        // has to be unchanged.
        const std::size_t afterStop = captured->chunkCount();
        QTest::qWait(100);
        QCOMPARE(captured->chunkCount(), afterStop);

        const std::vector<float> samples = captured->samples();
        const auto chunks = captured->chunks();
        printTiming("microphone", chunks);
        QCOMPARE(chunks.front().rate, 48000);
        expectOneTone(samples, 440, 1.5);

        const QString log = appLog(home);
        QVERIFY2(log.contains(QStringLiteral("[recording] Using microphone name=Virtual_Microphone")), qPrintable(log));
        // The virtual microphone's own sample format: 16-bit integers on PulseAudio, 32-bit floats
        // on PipeWire's pulse server.
        const QString format = testEnvironmentRunsPipeWire() ? QStringLiteral("rate=48000.0 channels=2 bits=32 bytesPerFrame=8 flags=1")
                                                             : QStringLiteral("rate=48000.0 channels=2 bits=16 bytesPerFrame=4 flags=4");
        // The frame size follows from the format: 2 channels of 2-byte integers make 4 bytes, and
        // 2 channels of 4-byte floats make 8. The peak's value varies, so the match ends before
        // it.
        QVERIFY2(log.contains(QStringLiteral("[recording] Microphone stream format ") + format + QStringLiteral(" firstPeak=")),
                 qPrintable(log));
        // The format is logged once for the capture and not for each chunk.
        QCOMPARE(log.count(QStringLiteral("Microphone stream format")), 1);
    }

    void allSystemAudio()
    {
        auto captured = std::make_shared<CapturedAudio>();
        SystemAudioCapture system;
        system.setDelegate(captured);
        // waitFor() runs an event loop until the coroutine has finished, which lets a plain test
        // slot use the asynchronous start.
        const Status<> started = QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio()));
        QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
        QVERIFY(waitFor([&] { return captured->chunkCount() > 5; }, 5000));
        // Names no output, so it plays on the default one, whose monitor is being recorded.
        Player player(sine(660, 1.5));
        QVERIFY(player.waitForFinished());
        QTest::qWait(200);
        QCoro::waitFor(system.stop());
        const auto chunks = captured->chunks();
        printTiming("system", chunks);

        // Reading the first chunk relies on the wait above having seen more than five.
        QCOMPARE(chunks.front().rate, 48000);
        expectOneTone(captured->samples(), 660, 1.5);
    }

    void oneApplicationOnly()
    {
        // Stand-ins for the meeting application: an idle process whose binary is "zoom", then a player
        // whose binary is "zoom". A second player of another binary plays on the same output.
        QTemporaryDir idleDir;
        // Both copies are called "zoom", so they need separate directories.
        QTemporaryDir playerDir;
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), idleDir.path() + QStringLiteral("/zoom")));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("pacat")), playerDir.path() + QStringLiteral("/zoom")));
        QProcess idle;
        // Keeps a matching process alive that plays nothing. Without it, start() would find
        // neither a stream nor a process and fail with zoomNotFound.
        idle.start(idleDir.path() + QStringLiteral("/zoom"), {QStringLiteral("30")});
        QVERIFY(idle.waitForStarted());

        auto captured = std::make_shared<CapturedAudio>();
        SystemAudioCapture system;
        system.setDelegate(captured);
        // Taken before start(), because the mix begins at the moment the capture is started and
        // its first chunk is checked against this time.
        const double startTime = monotonicHostSeconds();
        const Status<> started = QCoro::waitFor(system.start(SystemAudioSource::application({QStringLiteral("zoom"), std::nullopt, QStringLiteral("Zoom")})));
        QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
        // Running but silent: the capture delivers silence.
        QVERIFY(waitFor([&] { return captured->chunkCount() > 10; }, 5000));

        const QString fakeZoom = playerDir.path() + QStringLiteral("/zoom");
        {
            // Starts first and lasts 2.2 s, while the two matching plays run from about 0 to 1.0 s
            // and 1.4 to 2.4 s. It therefore fills the gap between them, where leaked audio would
            // join the two stretches into one.
            Player other(sine(300, 2.2));
            Player zoom(sine(1000, 1.0), {}, fakeZoom);
            QVERIFY(zoom.waitForFinished());
            // The pause separates the two plays clearly enough to be counted as two stretches, and
            // lets the first stream's end be handled before the second begins.
            QTest::qWait(400);
            // The application's first stream has ended; a new one later is followed as well.
            Player again(sine(1000, 1.0), {}, fakeZoom);
            QVERIFY(again.waitForFinished());
            QVERIFY(other.waitForFinished());
        }
        // Longer than the 50 ms the mix is held back, so the end of the last play is in the
        // recording, followed by silence.
        QTest::qWait(300);
        QCoro::waitFor(system.stop());
        const double stopTime = monotonicHostSeconds();
        idle.kill();
        idle.waitForFinished();

        const auto chunks = captured->chunks();
        const std::vector<float> samples = captured->samples();
        printTiming("application", chunks);
        // One continuous stream from start to stop.
        QCOMPARE(chunks.front().presentationTime, std::clamp(chunks.front().presentationTime, startTime, startTime + 0.05));
        // The samples are mono at 48 kHz, so their count divided by 48000 is the recorded time in
        // seconds.
        const double covered = double(samples.size()) / 48000;
        // Compares the recorded length with the clock: samples lost or repeated anywhere between
        // start and stop add up here, and 50 ms is the margin for the stop itself.
        QVERIFY2(std::abs(covered - (stopTime - chunks.front().presentationTime)) < 0.05, qPrintable(QString::number(covered)));
        // Each chunk has to begin exactly where the one before ended. One sample lasts about 21
        // microseconds, so the limit of one microsecond catches even a single missing sample.
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            QVERIFY(std::abs(chunks[i].presentationTime - chunks[i - 1].presentationTime - double(chunks[i - 1].count) / 48000) < 1e-6);
        }
        // The application's two plays, each about 1 s, with silence before, between and after; the
        // other player not at all.
        const auto plays = loudStretches(samples);
        QCOMPARE(plays.size(), std::size_t{2});
        for (const auto& [from, count] : plays) {
            // Frames of 4800 samples last 100 ms, so a play may measure between 0.8 and 1.2 s.
            QVERIFY2(count >= 8 * 4800 && count <= 12 * 4800, qPrintable(QString::number(count)));
        }
        // The first 100 ms lie before any player was started and have to be silence from the
        // mixer.
        QVERIFY(rms(samples, 0, 4800) < 1e-4);
        // Both powers are taken over the whole recording, silence included, so their absolute
        // values are low and only the ratio between them is checked.
        const double zoomPower = tonePower(samples, 48000, 1000);
        const double otherPower = tonePower(samples, 48000, 300);
        qInfo("application tone power %.6f, other player's %.10f", zoomPower, otherPower);
        // A factor of 1000 in power is 30 dB, which the other player's tone could not miss by if
        // it had been mixed in at a similar level.
        QVERIFY(zoomPower > 1000 * otherPower);
    }

    void applicationThatDoesNotRun()
    {
        SystemAudioCapture system;
        const Status<> started =
            QCoro::waitFor(system.start(SystemAudioSource::application({QStringLiteral("kelvra-no-such-app"), std::nullopt, {}})));
        QVERIFY(!started);
        QVERIFY(started.error().is<CaptureError>(CaptureError::Kind::zoomNotFound));
        // The text is fixed and does not depend on the name of the application that was asked for.
        QCOMPARE(started.error().description(), QStringLiteral("Zoom window audio could not be found."));
        // A failed start has to leave nothing running, so the object is idle again without a call
        // to stop().
        QVERIFY(!system.isRunning());
    }

    void unknownPreferredMicrophoneFallsBackToTheDefault()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        MicCapture mic;
        const Status<> started = mic.start(QStringLiteral("no-such-device"));
        // An unknown device is no reason to fail: the start succeeds with the default input, and
        // only the log tells that the choice was not honoured.
        QVERIFY(started);
        QVERIFY(mic.isRunning());
        mic.stop();
        QVERIFY(!mic.isRunning());
        QVERIFY(appLog(home).contains(QStringLiteral(
            "[recording] Selected microphone is unavailable; falling back to system default name=Virtual_Microphone")));
    }

    void noAudioServerFailsFastWithTheReason()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        // There is no socket at this path, so connecting fails at once instead of waiting for a
        // deadline.
        ServerAddressOverride server(QStringLiteral("unix:/nonexistent/kelvra-test/native"));
        QElapsedTimer timer;
        timer.start();

        MicCapture mic;
        const Status<> micStarted = mic.start(std::nullopt);
        QVERIFY(!micStarted);
        // The kind matters as much as the failure: a server that cannot be reached is unavailable,
        // while one that stays silent is reported as timed out.
        QVERIFY(micStarted.error().is<AudioServerError>(AudioServerError::Kind::unavailable));

        SystemAudioCapture system;
        const Status<> systemStarted = QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio()));
        QVERIFY(!systemStarted);
        QVERIFY(systemStarted.error().is<AudioServerError>(AudioServerError::Kind::unavailable));

        QVERIFY(!PulseAudioServer().query());
        // The listing has no way to return an error, so without a server it is simply empty.
        QVERIFY(MicCapture::availableDevices().isEmpty());
        // The limit covers all four attempts together: both starts, the query and the device
        // listing.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        const QString log = appLog(home);
        // The match stops at the opening bracket because the text after it gives the detailed
        // reason, which the test leaves open.
        QVERIFY(log.contains(QStringLiteral("[recording] Microphone capture could not start server=unix:/nonexistent/kelvra-test/native error=The audio server is not available (")));
        QVERIFY(log.contains(QStringLiteral("[recording] System audio capture could not start server=unix:/nonexistent/kelvra-test/native error=")));
    }

    void audioServerThatNeverAnswersTimesOut()
    {
        // Something listens on the socket but never speaks the protocol.
        QTemporaryDir dir;
        QLocalServer silent;
        // The connection is accepted by the system even though the test thread is busy inside
        // start() and never reads from the socket. That gives a server that is reachable but
        // silent.
        QVERIFY(silent.listen(dir.path() + QStringLiteral("/native")));
        ServerAddressOverride server(QStringLiteral("unix:") + dir.path() + QStringLiteral("/native"));
        QElapsedTimer timer;
        timer.start();
        MicCapture mic;
        const Status<> started = mic.start(std::nullopt);
        QVERIFY(!started);
        QVERIFY(started.error().is<AudioServerError>(AudioServerError::Kind::timedOut));
        // The lower bound proves that the start waited for its deadline and did not fail for
        // another reason; the upper bound leaves room for a slow machine.
        QVERIFY(timer.elapsed() >= 4000 && timer.elapsed() < 8000);
        QVERIFY(!mic.isRunning());
    }

    void noInputDeviceAndNoOutput()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        // A server whose only device is an output: its default source is that output's monitor,
        // which is not a microphone. (PipeWire's pulse server would put its "Dummy Output" in place
        // of the last output; without that module it runs without any, as PulseAudio does.)
        PrivateAudioServer server(testEnvironmentRunsPipeWire()
                                      ? QStringLiteral("unload-module module-always-sink\nload-module module-null-sink sink_name=speakers")
                                      : QStringLiteral("load-module module-null-sink sink_name=speakers"));
        QVERIFY2(server.start(), qPrintable(server.output()));
        ServerAddressOverride address(server.address());

        const Result<AudioServerSnapshot> snapshot = PulseAudioServer().query();
        QVERIFY(snapshot);
        // The output's monitor is a source on the server too, and it must be neither listed nor
        // taken as the default input.
        QVERIFY(snapshot->inputDevices.isEmpty());
        QVERIFY(!snapshot->defaultInput);

        MicCapture mic;
        // The name belongs to the shared test server's microphone. It is unknown here, and unlike
        // in the fallback test there is no default input to use instead.
        const Status<> micStarted = mic.start(QStringLiteral("virtual_mic"));
        QVERIFY(!micStarted);
        QVERIFY(micStarted.error().is<CaptureError>(CaptureError::Kind::noMicrophone));
        QVERIFY(!mic.isRunning());

        QProcess unload;
        // No server is named on the command line, so the command depends on the address override
        // reaching child processes. Unloading by module name removes the only output.
        unload.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
        QVERIFY(unload.waitForFinished() && unload.exitCode() == 0);
        SystemAudioCapture system;
        const Status<> systemStarted = QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio()));
        // Without any output there is no system audio to record.
        QVERIFY(!systemStarted);
        // The server still answers, so the error has to be the missing output and not an
        // unavailable server.
        QVERIFY2(systemStarted.error().is<CaptureError>(CaptureError::Kind::noOutput),
                 qPrintable(systemStarted.error().description()));

        if (testEnvironmentRunsPipeWire()) {
            // As PipeWire runs on desktops: the last output gone, its silent "Dummy Output" takes its
            // place, and all system audio is recorded from it.
            QProcess load;
            load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-always-sink")});
            QVERIFY(load.waitForFinished() && load.exitCode() == 0);
            // The replacement output may show up a little after the command returns, so the server
            // is asked again until it reports a default.
            QVERIFY(waitFor([] {
                const Result<AudioServerSnapshot> now = PulseAudioServer().query();
                return now && now->defaultOutput.has_value();
            }, 5000));
            // The same object whose start just failed is started again, which shows that the
            // failure left it usable.
            QVERIFY(QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio())));
            QVERIFY(appLog(home).contains(QStringLiteral("[recording] Capturing all system audio output=auto_null")));
            QCoro::waitFor(system.stop());
        }
    }

    // The check the first-run steps show, against the test environment's server, a server without
    // a microphone, and no server at all.
    void captureCheckFindsWhatTheServerOffers()
    {
        // One object is used for three server addresses in turn, so it has to pick up the address
        // in force at each check.
        const PulseAudioServer server;
        const AudioCaptureCheck complete = QCoro::waitFor(checkAudioCapture(server));
        QVERIFY2(complete.ready(), qPrintable(complete.summary() + QLatin1Char(' ') + complete.systemAudio.text));
        QCOMPARE(complete.serverName, testEnvironmentRunsPipeWire() ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio"));
        QCOMPARE(complete.microphone.text, QStringLiteral("Virtual_Microphone"));

        {
            // The inner scope ends the private server and its address before the last case sets
            // its own.
            PrivateAudioServer speakersOnly(testEnvironmentRunsPipeWire()
                                                ? QStringLiteral("unload-module module-always-sink\nload-module module-null-sink sink_name=speakers")
                                                : QStringLiteral("load-module module-null-sink sink_name=speakers"));
            QVERIFY2(speakersOnly.start(), qPrintable(speakersOnly.output()));
            ServerAddressOverride address(speakersOnly.address());
            const AudioCaptureCheck noMicrophone = QCoro::waitFor(checkAudioCapture(server));
            QVERIFY(noMicrophone.server.found);
            QVERIFY2(noMicrophone.systemAudio.found, qPrintable(noMicrophone.systemAudio.text));
            QVERIFY(!noMicrophone.microphone.found);
            // The summary names only what is missing; the output that was found does not appear in
            // it.
            QCOMPARE(noMicrophone.summary(), QStringLiteral("Missing: a microphone."));
        }

        ServerAddressOverride nowhere(QStringLiteral("unix:/nonexistent/kelvra-test/native"));
        const AudioCaptureCheck noServer = QCoro::waitFor(checkAudioCapture(server));
        QVERIFY(!noServer.server.found);
        QVERIFY2(noServer.server.text.startsWith(QStringLiteral("The audio server is not available (")), qPrintable(noServer.server.text));
        // Without a server neither device can be found, yet the summary names just the server, the
        // one cause of both.
        QCOMPARE(noServer.summary(), QStringLiteral("Missing: an audio server."));
    }

    void allSystemAudioFollowsTheDefaultOutput()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        // Two outputs are needed, and the first is made the default explicitly so that the later
        // switch is a real change. Their rate equals the capture's.
        PrivateAudioServer server(QStringLiteral("load-module module-null-sink sink_name=speakers rate=48000\n"
                                                 "load-module module-null-sink sink_name=headphones rate=48000\n"
                                                 "set-default-sink speakers"));
        QVERIFY2(server.start(), qPrintable(server.output()));
        ServerAddressOverride address(server.address());

        auto captured = std::make_shared<CapturedAudio>();
        SystemAudioCapture system;
        system.setDelegate(captured);
        QVERIFY(QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio())));
        QVERIFY(waitFor([&] { return captured->chunkCount() > 5; }, 5000));

        // The user plugs in headphones: the default output changes and the recording follows it.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("headphones")});
        QVERIFY(pactl.waitForFinished() && pactl.exitCode() == 0);
        // The log line is written when the server has confirmed the move, so waiting for it keeps
        // the tone from starting while the old output is still recorded.
        QVERIFY(waitFor([&] { return appLog(home).contains(QStringLiteral("System audio follows the default output output=headphones")); }, 5000));
        // Marks where the recording stood after the move, so that only what was captured from the
        // new output is judged.
        const std::size_t before = captured->samples().size();
        // Played on the new output by name: the tone can be in the recording only if the stream
        // really moved there.
        Player player(sine(660, 1.0), QStringLiteral("headphones"));
        QVERIFY(player.waitForFinished());
        QTest::qWait(200);
        QCoro::waitFor(system.stop());
        const std::vector<float> samples = captured->samples();
        // The iterator offset is signed, hence the cast of the sample count.
        expectOneTone(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end()), 660, 1.0);
    }

    void captureResumesAfterTheServerRestarts()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        PrivateAudioServer server(speakersAndMicrophoneServerScript());
        QVERIFY2(server.start(), qPrintable(server.output()));
        ServerAddressOverride address(server.address());

        auto micAudio = std::make_shared<CapturedAudio>();
        auto systemAudio = std::make_shared<CapturedAudio>();
        MicCapture mic;
        mic.setDelegate(micAudio);
        SystemAudioCapture system;
        system.setDelegate(systemAudio);
        QVERIFY(mic.start(std::nullopt));
        QVERIFY(QCoro::waitFor(system.start(SystemAudioSource::allSystemAudio())));
        // Both captures have to be delivering before the server is killed, otherwise the test
        // would exercise a first start instead of a resumption.
        QVERIFY(waitFor([&] { return micAudio->chunkCount() > 5 && systemAudio->chunkCount() > 5; }, 5000));

        server.kill();
        const double killed = monotonicHostSeconds();
        QTest::qWait(500);
        // Losing the server does not end the capture: it counts as running throughout the outage.
        QVERIFY(mic.isRunning());
        // The same object is started again, since the captures keep using the address set above.
        QVERIFY2(server.start(), qPrintable(server.output()));
        // Both sources come back by themselves, later on the same clock.
        const std::size_t micBefore = micAudio->chunkCount();
        // The counts are taken after the restart, so chunks delivered before the outage cannot
        // satisfy the wait below.
        const std::size_t systemBefore = systemAudio->chunkCount();
        QVERIFY(waitFor([&] { return micAudio->chunkCount() > micBefore + 5 && systemAudio->chunkCount() > systemBefore + 5; }, 8000));
        // The server was down for at least 500 ms after the kill, so resumed audio has to carry
        // later times. Stamps that continued from the old stream without the gap would fail here.
        QVERIFY(micAudio->chunks().back().presentationTime > killed + 0.5);
        QVERIFY(systemAudio->chunks().back().presentationTime > killed + 0.5);
        mic.stop();
        QCoro::waitFor(system.stop());

        const QString log = appLog(home);
        // The loss and the resumption are logged separately, so that a gap in a recording can be
        // explained from the log.
        QVERIFY2(log.contains(QStringLiteral("[recording] Microphone capture lost the audio server server=") + server.address()), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[recording] Microphone capture resumed")));
        QVERIFY(log.contains(QStringLiteral("[recording] System audio capture resumed")));
    }
};

// Runs the tests on a core application without a graphical interface, so no display is needed,
// while the event loop that waitFor() uses is still there.
QTEST_GUILESS_MAIN(CaptureSourcesTest)
#include "test_capture_sources.moc"
