// The recorder's start and stop order, its chunk callbacks and every failure path, with fake
// capture sources and the real pipeline and files.
#include "audio/capture/capture_error.h"
#include "audio/capture/dual_channel_recorder.h"
#include "audio/host_clock.h"
#include "audio/wav_file.h"
#include "base/file_system_error.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <numbers>

using namespace kelvra;

namespace {

// What the fakes and the callbacks saw, in order, from any thread.
struct EventLog {
    // Guards the event list. add and snapshot each hold it for the whole access, because the chunk
    // callbacks may log from another thread than the one that reads the list.
    std::mutex mutex;
    QStringList events;
    void add(const QString& event)
    {
        std::lock_guard lock(mutex);
        events << event;
    }
    // Hands out a copy, so a test can search and index it while other threads go on adding to the
    // list.
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    QStringList without(const QString& event)
    {
        QStringList list = snapshot();
        list.removeAll(event);
        return list;
    }
};

std::vector<float> tone(std::size_t count, double frequency, int rate)
{
    // Each call starts at phase zero and swings between -0.5 and 0.5. That peak is what the
    // loudness check in the last test relies on.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// Delivers `seconds` of a 48 kHz tone in 20 ms chunks stamped from `start` on.
void deliver(const std::weak_ptr<AudioCaptureDelegate>& delegate, double start, double seconds, double frequency)
{
    // The locked pointer keeps the delegate alive through the whole loop. A delegate that was
    // never set or has gone makes this a silent no-op, so a test then sees missing audio, not a
    // crash.
    const auto target = delegate.lock();
    if (!target) {
        return;
    }
    const std::vector<float> all = tone(static_cast<std::size_t>(seconds * 48000), frequency, 48000);
    for (std::size_t from = 0; from < all.size(); from += 960) {
        // All chunks go out at once, with computed stamps instead of clock readings: the third
        // chunk starts at sample 1920 and is stamped start + 0.04. The min keeps the last chunk
        // inside the buffer: 1.05 s gives 50400 samples, which is 52 chunks of 960 and one of 480.
        target->didCapture(std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                              all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + 960))),
                           48000, start + static_cast<double>(from) / 48000);
    }
}

class FakeMic : public MicrophoneCapturing {
public:
    explicit FakeMic(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override { m_delegate = std::move(delegate); }
    // The call is logged before the outcome is known, so a start that fails leaves its entry too.
    Status<> start(const std::optional<QString>& preferredDeviceID) override
    {
        m_log->add(QStringLiteral("mic.start ") + preferredDeviceID.value_or(QStringLiteral("default")));
        // This audio reaches the delegate before start returns, and so before the recorder can go
        // on to the system audio. It lets a test have microphone audio in hand when the later
        // start fails.
        if (secondsOnStart > 0) {
            deliver(m_delegate, monotonicHostSeconds(), secondsOnStart, 440);
        }
        return result;
    }
    void stop() override { m_log->add(QStringLiteral("mic.stop")); }
    const std::weak_ptr<AudioCaptureDelegate>& delegate() const { return m_delegate; }

    // What the next start returns. It is read at each call, so a test can make one start fail and
    // let the following one succeed on the same fake.
    Status<> result = Ok{};
    double secondsOnStart = 0;

private:
    std::shared_ptr<EventLog> m_log;
    std::weak_ptr<AudioCaptureDelegate> m_delegate;
};

class FakeSystem : public SystemAudioCapturing {
public:
    explicit FakeSystem(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override { m_delegate = std::move(delegate); }
    QCoro::Task<Status<>> start(SystemAudioSource source) override
    {
        // A source without an application is logged as "all", one with an application by its
        // binary, as in "system.start zoom".
        m_log->add(QStringLiteral("system.start ") +
                   (source.application() ? source.application()->processBinary : QStringLiteral("all")));
        co_return result;
    }
    QCoro::Task<> stop() override
    {
        m_log->add(QStringLiteral("system.stop"));
        co_return;
    }
    const std::weak_ptr<AudioCaptureDelegate>& delegate() const { return m_delegate; }

    Status<> result = Ok{};

private:
    std::shared_ptr<EventLog> m_log;
    std::weak_ptr<AudioCaptureDelegate> m_delegate;
};

struct Fixture {
    // One log for both fakes, so the order between microphone and system events can be compared,
    // not just the order within each.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    // The recorder's clock runs this far ahead of the monotonic clock the fakes stamp their audio
    // with: the fakes deliver audio ahead of time, and a stop is a moment on the recorder's clock.
    std::shared_ptr<std::atomic<double>> clockShift = std::make_shared<std::atomic<double>>(0.0);
    // These lines and their mutex are declared before the recorder and so destroyed after it,
    // which matters because the recorder's log function writes to them through the fixture's this
    // pointer.
    QStringList logLines;
    std::mutex logMutex;
    FakeMic* mic = nullptr;
    FakeSystem* system = nullptr;
    std::unique_ptr<DualChannelRecorder> recorder;
    QTemporaryDir dir;

    Fixture()
    {
        auto fakeMic = std::make_unique<FakeMic>(log);
        auto fakeSystem = std::make_unique<FakeSystem>(log);
        // The raw pointers have to be taken before the unique_ptrs are moved into the recorder,
        // which leaves the local ones empty. They own nothing and are usable only while the
        // recorder keeps its sources.
        mic = fakeMic.get();
        system = fakeSystem.get();
        DualChannelRecorder::Options options;
        // The lambda holds its own share of the atomic shift, so a test can move the clock during
        // a recording, whichever thread reads it.
        options.clock = [shift = clockShift] { return monotonicHostSeconds() + shift->load(); };
        options.log = [this](const QString& category, const QString& message) {
            std::lock_guard lock(logMutex);
            logLines << category + QStringLiteral(": ") + message;
        };
        recorder = std::make_unique<DualChannelRecorder>(std::move(fakeMic), std::move(fakeSystem), std::move(options));
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Moves the recorder's clock to monotonic second `when`.
    void setClock(double when) { clockShift->store(when - monotonicHostSeconds()); }
    bool logged(const QString& start)
    {
        std::lock_guard lock(logMutex);
        // Matches only the beginning of "category: message", so a test need not know the details
        // that follow.
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& line) { return line.startsWith(start); });
    }
    Status<> start(const QString& micFile = QStringLiteral("mic.wav"), const QString& systemFile = QStringLiteral("system.wav"))
    {
        // waitFor runs an event loop until the coroutine is done, so the tests can be written as
        // plain sequential code. The missing device ID is what shows up in the log as "mic.start
        // default".
        return QCoro::waitFor(recorder->start(SystemAudioSource::application({QStringLiteral("zoom"), std::nullopt, {}}),
                                              std::nullopt, path(micFile), path(systemFile)));
    }
};

QByteArray head(const QString& path, qint64 bytes = 44)
{
    QFile file(path);
    // A file that can't be opened gives an empty array, which fails both the "RIFF" check and the
    // comparison with 44 zero bytes.
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

qint64 sampleCount(const QString& path)
{
    const Result<std::int64_t> count = WAVFile::sampleCount(path);
    // An unreadable file gives -1, which keeps it apart from a valid file with no samples, whose
    // count is 0.
    return count ? *count : -1;
}

} // namespace

class DualChannelRecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsBothChannelsInOrder()
    {
        Fixture f;
        f.recorder->setOnMicChunk([&f](std::vector<float>, double) { f.log->add(QStringLiteral("micChunk")); });
        std::vector<double> systemEnds;
        std::mutex systemMutex;
        f.recorder->setOnSystemChunk([&](std::vector<float> samples, double end) {
            std::lock_guard lock(systemMutex);
            // On failure QVERIFY returns from this lambda only. The test function runs on, but is
            // still reported as failed.
            QVERIFY(!samples.empty());
            systemEnds.push_back(end);
        });
        QVERIFY(f.start());
        QVERIFY(f.recorder->isRecording());
        QCOMPARE(f.log->snapshot(), QStringList({QStringLiteral("mic.start default"), QStringLiteral("system.start zoom")}));
        QVERIFY(f.logLines.contains(QStringLiteral("recording: Live acoustic echo cancellation enabled engine=SpeexDSP sampleRate=16000 frameMs=10")));

        // Read while recording. The clock shift is still zero at this point, so the epoch and the
        // monotonic t0 below are on the same scale and can be subtracted.
        const double epoch = *f.recorder->sessionEpoch();
        const double t0 = monotonicHostSeconds();
        deliver(f.system->delegate(), t0, 1.05, 1000);
        deliver(f.mic->delegate(), t0, 1.05, 440);
        // Puts the stop at the end of the delivered audio. Without it the stop would fall close to
        // t0, before most of the 1.05 s that was handed over in advance.
        f.setClock(t0 + 1.05);
        QVERIFY(QCoro::waitFor(f.recorder->stop()));
        QVERIFY(!f.recorder->isRecording());

        // Capture stops first; the last microphone chunks are handed on while the pipeline finishes.
        const QStringList order = f.log->snapshot();
        const qsizetype systemStop = order.indexOf(QStringLiteral("system.stop"));
        // The microphone must stop directly before the system audio. If neither stop were logged,
        // this would compare -1 with -2 and still fail.
        QCOMPARE(order.indexOf(QStringLiteral("mic.stop")), systemStop - 1);
        QVERIFY(order.lastIndexOf(QStringLiteral("micChunk")) > systemStop);

        // Both files are complete WAV files on the session timeline: the audio starts where it was
        // captured, after silence from the epoch.
        for (const QString& name : {QStringLiteral("mic.wav"), QStringLiteral("system.wav")}) {
            QVERIFY(head(f.path(name)).startsWith("RIFF"));
            // With t0 0.01 s after the epoch, 1.06 s at 16 kHz makes 16960 samples. The tolerance
            // of 200 samples is 12.5 ms.
            const qint64 expected = std::llround((t0 - epoch + 1.05) * 16000);
            QVERIFY2(std::abs(sampleCount(f.path(name)) - expected) < 200, qPrintable(QString::number(sampleCount(f.path(name)) - expected)));
        }
        // The microphone channel is written in whole 10 ms frames, 160 samples at 16 kHz, the
        // frame length in the echo cancellation log line above.
        QCOMPARE(sampleCount(f.path(QStringLiteral("mic.wav"))) % 160, 0);
        std::lock_guard lock(systemMutex);
        QVERIFY(std::is_sorted(systemEnds.begin(), systemEnds.end()));
        // Chunk ends are seconds on the file's own timeline, so the last one times 16000 is the
        // file's length: an end of 1.06 goes with 16960 samples. QCOMPARE compares doubles with a
        // small relative tolerance.
        QCOMPARE(systemEnds.back() * 16000, double(sampleCount(f.path(QStringLiteral("system.wav")))));
    }

    void callbacksChangedWhileRecordingTakeEffect()
    {
        Fixture f;
        std::atomic<int> first = 0;
        std::atomic<int> second = 0;
        f.recorder->setOnSystemChunk([&](std::vector<float>, double) { ++first; });
        QVERIFY(f.start());
        deliver(f.system->delegate(), monotonicHostSeconds(), 0.2, 1000);
        // Waits, with the event loop running, until the first callback has really been used.
        // Otherwise the swap below could come before any chunk and prove nothing.
        QTRY_VERIFY(first > 0);
        f.recorder->setOnSystemChunk([&](std::vector<float>, double) { ++second; });
        // Read after the swap, so chunks the first callback got until then are included. Any later
        // call to it makes the comparison after the stop fail.
        const int before = first;
        // The first stretch was stamped from a slightly earlier moment and lasts 0.2 s, so this
        // start lies just past its end and the two don't overlap.
        const double later = monotonicHostSeconds() + 0.2;
        deliver(f.system->delegate(), later, 0.2, 1000);
        f.setClock(later + 0.2);
        QVERIFY(QCoro::waitFor(f.recorder->stop()));
        QCOMPARE(first.load(), before);
        QVERIFY(second > 0);
    }

    void fileThatCannotBeOpenedStartsNothing()
    {
        Fixture f;
        // The subdirectory doesn't exist in the temporary directory, so opening the file fails.
        const Status<> noMicFile = f.start(QStringLiteral("missing/mic.wav"));
        QVERIFY(!noMicFile);
        QCOMPARE(noMicFile.error().domain(), QStringLiteral("FileSystemError"));
        // The microphone file is opened first, and its failure ends the start before the system
        // file is created.
        QVERIFY(!QFile::exists(f.path(QStringLiteral("system.wav"))));

        const Status<> noSystemFile = f.start(QStringLiteral("mic.wav"), QStringLiteral("missing/system.wav"));
        QVERIFY(!noSystemFile);
        QCOMPARE(noSystemFile.error().domain(), QStringLiteral("FileSystemError"));
        // The microphone file stays as it was opened: the zero header only.
        QCOMPARE(head(f.path(QStringLiteral("mic.wav")), 100), QByteArray(44, '\0'));

        // Covers both attempts: neither source was started, nor even stopped.
        QVERIFY(f.log->snapshot().isEmpty());
        QVERIFY(!f.recorder->isRecording());
    }

    void microphoneThatFailsStopsEverything()
    {
        Fixture f;
        std::atomic<int> chunks = 0;
        f.recorder->setOnMicChunk([&](std::vector<float>, double) { ++chunks; });
        f.mic->result = CaptureError(CaptureError::Kind::noMicrophone);
        const Status<> started = f.start();
        QVERIFY(!started);
        QVERIFY(started.error().is<CaptureError>(CaptureError::Kind::noMicrophone));
        // The system audio is not started, but both sources are stopped and both files finalized.
        QCOMPARE(f.log->snapshot(), QStringList({QStringLiteral("mic.start default"), QStringLiteral("mic.stop"), QStringLiteral("system.stop")}));
        // A finalized file begins with "RIFF", while one that was only opened still has its zero
        // header, so this tells the two apart.
        QVERIFY(head(f.path(QStringLiteral("mic.wav"))).startsWith("RIFF"));
        QVERIFY(head(f.path(QStringLiteral("system.wav"))).startsWith("RIFF"));
        QVERIFY(!f.recorder->isRecording());

        // The chunk callbacks stay set for the next start.
        f.mic->result = Ok{};
        // The same recorder starts again on the same two paths, so a failed start must leave it
        // ready for another.
        QVERIFY(f.start());
        const double now = monotonicHostSeconds();
        deliver(f.mic->delegate(), now, 0.3, 440);
        f.setClock(now + 0.3);
        QVERIFY(QCoro::waitFor(f.recorder->stop()));
        QVERIFY(chunks > 0);
    }

    void bothFilesEndAtTheStop_data()
    {
        QTest::addColumn<bool>("microphoneCatchesUp");
        QTest::newRow("the microphone's last audio comes while stopping") << true;
        QTest::newRow("the microphone falls silent") << false;
    }

    // At the stop the system audio has brought all of it and goes on while stopping; the
    // microphone is 0.4 s behind.
    void bothFilesEndAtTheStop()
    {
        QFETCH(bool, microphoneCatchesUp);
        Fixture f;
        QVERIFY(f.start());
        const double epoch = *f.recorder->sessionEpoch();
        const double t0 = monotonicHostSeconds();
        deliver(f.system->delegate(), t0, 1.0, 1000);
        deliver(f.mic->delegate(), t0, 0.6, 440);
        f.setClock(t0 + 1.0);
        // No event loop runs until waitFor below, so this can't fire before stop has been called.
        // The audio therefore arrives while the recorder is stopping.
        QTimer::singleShot(50, [&] {
            deliver(f.system->delegate(), t0 + 1.0, 0.5, 1000);
            if (microphoneCatchesUp) {
                // Continues where the microphone left off and runs to t0 + 1.5 s, as the system
                // audio does. Both channels now go half a second past the stop and have to be cut
                // there.
                deliver(f.mic->delegate(), t0 + 0.6, 0.9, 440);
            }
        });
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(QCoro::waitFor(f.recorder->stop()));

        // The stop is a moment or two after t0 + 1.0 s, by the time the recorder read its clock.
        const double stop = t0 + 1.0 - epoch;
        const qint64 system = sampleCount(f.path(QStringLiteral("system.wav")));
        const qint64 mic = sampleCount(f.path(QStringLiteral("mic.wav")));
        // With t0 0.01 s after the epoch, the stop is at 1.01 s and the file must have from 16160
        // up to, but not including, 16960 samples. Uncut, the system audio would reach about
        // 24160.
        QVERIFY2(system >= std::llround(stop * 16000) && system < std::llround((stop + 0.05) * 16000), qPrintable(QString::number(system)));
        QCOMPARE(f.logged(QStringLiteral("recording: Recording stopped before both channels reached the stop")), !microphoneCatchesUp);
        // Caught up, the microphone file may differ from the system file by less than one
        // 160-sample frame. Silent, it ends at its last whole frame, by integer division: 9700
        // samples would become 60 frames, or 9600.
        if (microphoneCatchesUp) {
            QVERIFY2(std::abs(mic - system) < 160, qPrintable(QString::number(mic - system)));
        } else {
            // What the microphone brought, and not a moment of invented silence after it; the wait
            // for it is bounded.
            QCOMPARE(mic, std::llround((t0 + 0.6 - epoch) * 16000) / 160 * 160);
            // The recorder must have given the late microphone the full tail wait before finishing
            // without it.
            QVERIFY(stopping.elapsed() >= DualChannelRecorder::tailWait.count());
        }
    }

    void systemAudioThatFailsKeepsWhatTheMicrophoneCaptured()
    {
        Fixture f;
        // The microphone delivers during its own start, so this half second is already with the
        // recorder when the system audio fails.
        f.mic->secondsOnStart = 0.5;
        f.system->result = CaptureError(CaptureError::Kind::zoomNotFound);
        const Status<> started = f.start();
        QVERIFY(!started);
        QCOMPARE(started.error().description(), QStringLiteral("Zoom window audio could not be found."));
        QCOMPARE(f.log->snapshot(), QStringList({QStringLiteral("mic.start default"), QStringLiteral("system.start zoom"),
                                                 QStringLiteral("mic.stop"), QStringLiteral("system.stop")}));
        QVERIFY(head(f.path(QStringLiteral("mic.wav"))).startsWith("RIFF"));
        QVERIFY(head(f.path(QStringLiteral("system.wav"))).startsWith("RIFF"));
        // Half a second of microphone audio, placed after the moments the recorder took to start.
        const Result<std::vector<float>> mic = WAVFile::loadSamples(f.path(QStringLiteral("mic.wav")));
        QVERIFY(mic);
        // Half a second is 8000 samples at 16 kHz. The lower bound allows 100 to be missing, the
        // upper one up to 0.1 s, or 1600 samples, of leading silence.
        QVERIFY2(mic->size() >= 7900 && mic->size() < 8000 + 1600, qPrintable(QString::number(mic->size())));
        const auto loudest = std::max_element(mic->begin(), mic->end());
        // The length alone could be silence. A peak above 0.3 from a tone of amplitude 0.5 shows
        // that the captured sound is in the file.
        QVERIFY(*loudest > 0.3F);
        // The system file is valid but empty; an unreadable one would give -1.
        QCOMPARE(sampleCount(f.path(QStringLiteral("system.wav"))), qint64{0});
        QVERIFY(!f.recorder->isRecording());
    }
};

// Creates a QCoreApplication, which gives waitFor and the timer their event loop without needing a
// display.
QTEST_GUILESS_MAIN(DualChannelRecorderTest)
#include "test_dual_channel_recorder.moc"
