// The recorder against the audio server of scripts/test-env: a tone played into the virtual
// microphone and another into the speakers land each in its own file, on one timeline.
#include "audio/capture/dual_channel_recorder.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "audio/wav_file.h"
#include "audio/capture/tests/audio_test_support.h"
#include "temp_home.h"

#include <QCoroTask>
#include <QTest>

#include <atomic>

using namespace kelvra;
using namespace kelvra::testing;

class RecorderWithAudioServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_AUDIO_SERVER(); }

    void eachChannelHoldsItsOwnSignalOnOneTimeline()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        QTemporaryDir dir;
        const QString micPath = dir.path() + QStringLiteral("/mic.wav");
        const QString systemPath = dir.path() + QStringLiteral("/system.wav");

        // Atomic so that the chunk callbacks may count on another thread than the one waiting
        // here. Declared before the recorder, the counters also outlive the callbacks that refer
        // to them.
        std::atomic<int> micChunks = 0;
        std::atomic<int> systemChunks = 0;
        const PulseAudioServer server;
        DualChannelRecorder recorder(server.makeMicrophoneCapture(), server.makeSystemAudioCapture(), {});
        recorder.setOnMicChunk([&](std::vector<float>, double) { ++micChunks; });
        recorder.setOnSystemChunk([&](std::vector<float>, double) { ++systemChunks; });
        const Status<> started =
            QCoro::waitFor(recorder.start(SystemAudioSource::allSystemAudio(), std::nullopt, micPath, systemPath));
        QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
        // Read only after the start is known to have succeeded. The epoch is subtracted from
        // monotonicHostSeconds() below, so both have to be on the same clock.
        const double epoch = *recorder.sessionEpoch();
        // Both channels run before anything plays.
        QVERIFY(waitFor([&] { return micChunks > 0 && systemChunks > 0; }, 5000));

        // Taken before either player exists, so played - epoch is the earliest place in the files
        // where a tone can be expected.
        const double played = monotonicHostSeconds();
        {
            // Both players exist before the first wait, so the two tones overlap. Played one after
            // the other, they would leave nothing of the other tone to find in the stretch where
            // crosstalk is measured.
            Player intoMicrophone(sine(440, 2.0), QStringLiteral("mic_feed"));
            Player intoSpeakers(sine(1000, 2.0));
            QVERIFY(intoMicrophone.waitForFinished());
            QVERIFY(intoSpeakers.waitForFinished());
        }
        // The tones reach the recorder late through the virtual devices; stopping at once could
        // cut off their ends.
        QTest::qWait(300);
        const Status<> stopped = QCoro::waitFor(recorder.stop());
        QVERIFY2(stopped, qPrintable(stopped ? QString() : stopped.error().description()));

        const Result<std::vector<float>> mic = WAVFile::loadSamples(micPath);
        const Result<std::vector<float>> system = WAVFile::loadSamples(systemPath);
        QVERIFY(mic && system);

        // Both files run from the session epoch to the stop: their lengths agree.
        const double lengthDifference = std::abs(double(mic->size()) - double(system->size())) / 16000;
        qInfo("lengths: microphone %.3f s, system %.3f s, difference %.1f ms", double(mic->size()) / 16000,
              double(system->size()) / 16000, lengthDifference * 1000);
        // At 16000 samples a second, 0.05 s allows the files to differ by fewer than 800 samples.
        QVERIFY(lengthDifference < 0.05);

        // Each file holds its own tone once, where it was played, and hardly any of the other one.
        const auto micPlay = loudStretches(*mic, 160);
        const auto systemPlay = loudStretches(*system, 160);
        // One stretch exactly: silence would give none, and a tone broken by a gap or heard twice
        // would give more. The calls to front() below rely on this check, because a failed
        // QCOMPARE leaves the test.
        QCOMPARE(micPlay.size(), std::size_t{1});
        QCOMPARE(systemPlay.size(), std::size_t{1});
        const double micOnset = double(micPlay.front().first) / 16000;
        const double systemOnset = double(systemPlay.front().first) / 16000;
        qInfo("onsets after the epoch: microphone %.3f s, system %.3f s, played at %.3f s", micOnset, systemOnset, played - epoch);
        // Sample 0 of both files is the epoch: each tone lies where it was played (the test server's
        // virtual devices add up to a few hundred milliseconds on their way).
        for (const double onset : {micOnset, systemOnset}) {
            // With a tone played 1.2 s after the epoch, an onset from 1.1 s to 1.7 s passes. The
            // 0.1 s before allows for small errors in placing it, the 0.5 s after for the delay of
            // the devices.
            QVERIFY(onset >= played - epoch - 0.1 && onset <= played - epoch + 0.5);
        }

        const auto [micFrom, micCount] = micPlay.front();
        const auto [systemFrom, systemCount] = systemPlay.front();
        // Both powers of a file are taken over the same loud stretch, so their ratio compares the
        // same samples and the silence around the tone does not dilute either.
        const double micOwn = tonePower(*mic, 16000, 440, micFrom, micCount);
        const double micCrosstalk = tonePower(*mic, 16000, 1000, micFrom, micCount);
        const double systemOwn = tonePower(*system, 16000, 1000, systemFrom, systemCount);
        const double systemCrosstalk = tonePower(*system, 16000, 440, systemFrom, systemCount);
        // The 1e-30 keeps the logarithm finite when no crosstalk at all is measured: the line then
        // prints -300 dB.
        qInfo("crosstalk: microphone %.1f dB, system %.1f dB", 10 * std::log10(micCrosstalk / micOwn + 1e-30),
              10 * std::log10(systemCrosstalk / systemOwn + 1e-30));
        qInfo("own tone power: microphone %.4f, system %.4f (0.0625 in full)", micOwn, systemOwn);
        // About half of the full power is enough. This floor comes before the ratios below, which
        // would mean little if a file's own tone were nearly absent.
        QVERIFY(micOwn > 0.03 && systemOwn > 0.03);
        QVERIFY(micCrosstalk < micOwn / 1000);       // below -30 dB
        QVERIFY(systemCrosstalk < systemOwn / 1000);
    }

    void recordingGoesOnAcrossAServerRestart()
    {
        TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        // A server of the test's own, because the test kills it. The order of declaration matters:
        // the address override is in place before the captures are made, and the recorder is
        // destroyed before the override and the server.
        PrivateAudioServer server(speakersAndMicrophoneServerScript());
        QVERIFY2(server.start(), qPrintable(server.output()));
        ServerAddressOverride address(server.address());
        QTemporaryDir dir;
        const QString micPath = dir.path() + QStringLiteral("/mic.wav");
        const QString systemPath = dir.path() + QStringLiteral("/system.wav");

        std::atomic<int> micChunks = 0;
        std::atomic<int> systemChunks = 0;
        const PulseAudioServer pulse;
        DualChannelRecorder recorder(pulse.makeMicrophoneCapture(), pulse.makeSystemAudioCapture(), {});
        recorder.setOnMicChunk([&](std::vector<float>, double) { ++micChunks; });
        recorder.setOnSystemChunk([&](std::vector<float>, double) { ++systemChunks; });
        QVERIFY(QCoro::waitFor(recorder.start(SystemAudioSource::allSystemAudio(), std::nullopt, micPath, systemPath)));
        const double epoch = *recorder.sessionEpoch();
        // Both channels must have delivered before the kill, so that the outage falls inside a
        // running recording and not into its start.
        QVERIFY(waitFor([&] { return micChunks > 0 && systemChunks > 0; }, 5000));

        server.kill();
        QTest::qWait(700);
        QVERIFY2(server.start(), qPrintable(server.output()));
        // Counted only once the server is back, so chunks from before the outage cannot pass for a
        // recovery. From a count of 20, the wait below needs at least 24, on both channels, so a
        // single late chunk is not enough.
        const int micBefore = micChunks;
        const int systemBefore = systemChunks;
        QVERIFY(waitFor([&] { return micChunks > micBefore + 3 && systemChunks > systemBefore + 3; }, 8000));
        QTest::qWait(300);
        // Taken before stop() is called, so the time that stopping takes is not part of stopped -
        // epoch; the tolerance at the end has to cover it.
        const double stopped = monotonicHostSeconds();
        QVERIFY(QCoro::waitFor(recorder.stop()));

        // The outage is silence on the timeline: both files still run from the epoch to the stop.
        const Result<std::int64_t> micCount = WAVFile::sampleCount(micPath);
        const Result<std::int64_t> systemCount = WAVFile::sampleCount(systemPath);
        QVERIFY(micCount && systemCount);
        const double micSeconds = double(*micCount) / 16000;
        const double systemSeconds = double(*systemCount) / 16000;
        qInfo("after a restart: microphone %.3f s, system %.3f s, recording %.3f s", micSeconds, systemSeconds, stopped - epoch);
        QVERIFY(std::abs(micSeconds - systemSeconds) < 0.05);
        // Equal lengths alone would not show a lost outage, since both files could lack the same
        // part. Without the silence a file would be at least the 0.7 s wait too short, well beyond
        // 0.15 s.
        QVERIFY(std::abs(systemSeconds - (stopped - epoch)) < 0.15);
    }
};

QTEST_GUILESS_MAIN(RecorderWithAudioServerTest)
#include "test_recorder_with_audio_server.moc"
