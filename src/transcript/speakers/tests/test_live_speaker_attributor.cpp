/*
 * Runs LiveSpeakerAttributor through loading, chunking, failure and cancellation against a
 * scripted diarizer, so that results can be worked out by hand. One Script is shared by the test,
 * FakeDiarizer and the FakeLive it makes; it holds the gates and planned failures going in and the
 * recorded calls and counts coming out. A test closes a gate before the step that should stall,
 * feeds audio through Feeder, checks the stalled state, then opens the gate and checks the
 * outcome. Because the samples are numbered, a chunk's first sample shows which part of the stream
 * it was cut from, independently of the time offset passed with it.
 */
#include "transcript/speakers/live_speaker_attributor.h"

#include "base/logger.h"
#include "base/paths.h"
#include "temp_home.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QtTest>

#include <numeric>

using namespace kelvra;

namespace {

constexpr int kRate = LiveSpeakerAttributor::kSampleRate;

// A gate a coroutine can wait at until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Open by default, so a test that does not care about timing runs straight through.
    bool isOpen = true;
    QCoro::Task<> pass()
    {
        // The flag is needed beside the signal: a signal is not remembered, so a coroutine
        // arriving after open() would otherwise wait for an emission that has already happened.
        if (!isOpen) {
            co_await qCoro(this, &Gate::opened);
        }
    }
    void open()
    {
        // Set before the signal, so that a woken coroutine reaching the gate again passes instead
        // of waiting for another open().
        isOpen = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

struct ChunkCall {
    double timeOffset;
    std::size_t size;
    float firstSample; // the audio is numbered: sample n of the stream holds n
};

// What the fake diarizer did, shared between the test and the fakes.
struct Script {
    // Holds up makeLiveDiarizer(), which keeps prepare() unfinished while audio arrives.
    Gate loading;
    // Holds up diarize() after the call has been recorded, so a test can see a chunk in flight.
    Gate diarizing;
    std::optional<Error> loadError;
    QSet<int> failingChunks; // by call number
    QVector<ChunkCall> calls;
    int running = 0;
    // High-water mark of `running`. Two overlapping diarize() calls would leave 2 here even after
    // both had finished.
    int mostRunning = 0;
    // Counts successful loads only: it is raised after the loading gate and the error check.
    int made = 0;
    int cleanups = 0;
};

class FakeLive : public LiveSpeakerDiarizing {
public:
    explicit FakeLive(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // Labels alternate with the call number. Call 0 at offset 0 gives s0 at 1-4 and s1 at 5-9.5;
    // call 1 at offset 10 gives s1 at 11-14 and s0 at 15-19.5. A list in the wrong order or with a
    // wrong offset therefore differs from the expected one.
    QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> diarize(std::vector<float> samples, int sampleRate, double timeOffset) override
    {
        // A local copy lives in the coroutine frame. If this object is released while the call
        // waits at the gate, m_script goes with it, but the script is still reachable through the
        // copy.
        const auto script = m_script;
        // Read before the append, so the first call is number 0, the numbering failingChunks uses.
        const int call = static_cast<int>(script->calls.size());
        script->calls.append({timeOffset, samples.size(), samples.empty() ? -1.0f : samples.front()});
        script->mostRunning = std::max(script->mostRunning, ++script->running);
        co_await script->diarizing.pass();
        // Lowered before the error returns, so failed chunks also count as finished.
        --script->running;
        if (sampleRate != kRate) {
            co_return Error(QStringLiteral("Fake"), 1, QStringLiteral("wrong rate"));
        }
        if (script->failingChunks.contains(call)) {
            co_return Error(QStringLiteral("Fake"), 2, QStringLiteral("chunk %1 broke").arg(call));
        }
        // Two speakers per chunk, by the chunk's own numbering.
        co_return QVector<DiarizedSpeakerInterval>{{QStringLiteral("s%1").arg(call % 2), timeOffset + 1, timeOffset + 4},
                                                   {QStringLiteral("s%1").arg((call + 1) % 2), timeOffset + 5, timeOffset + 9.5}};
    }
    void cleanup() override { ++m_script->cleanups; }

private:
    std::shared_ptr<Script> m_script;
};

class FakeDiarizer : public SpeakerDiarizer {
public:
    explicit FakeDiarizer(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // Waits at the loading gate first, then either fails or counts the load. Cancelling during the
    // wait therefore does not stop a diarizer from being made, and the attributor has to deal with
    // one that arrives late.
    QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> makeLiveDiarizer() override
    {
        const auto script = m_script;
        co_await script->loading.pass();
        if (script->loadError) {
            const Error error = *script->loadError; // QCoro moves from a non-const lvalue
            co_return error;
        }
        ++script->made;
        co_return std::shared_ptr<LiveSpeakerDiarizing>(std::make_shared<FakeLive>(script));
    }
    std::unique_ptr<OfflineSpeakerDiarizing> makeOfflineDiarizer() override { return nullptr; }

private:
    std::shared_ptr<Script> m_script;
};

// Feeds numbered audio in pieces the way the pipeline does: each piece with its end time.
class Feeder {
public:
    Feeder(LiveSpeakerAttributor& attributor, double sessionStart) : m_attributor(attributor), m_sessionStart(sessionStart) {}
    // Sends `seconds` of audio in pieces, the last one shorter if the length does not divide
    // evenly. Numbering continues across calls. `pieceSeconds` must cover at least one sample, or
    // the loop would not advance.
    void feedSeconds(double seconds, double pieceSeconds = 0.5)
    {
        const auto total = static_cast<std::size_t>(seconds * kRate);
        const auto piece = static_cast<std::size_t>(pieceSeconds * kRate);
        for (std::size_t done = 0; done < total; done += piece) {
            std::vector<float> samples(std::min(piece, total - done));
            // A float holds whole numbers exactly up to 2^24, so the exact comparisons of
            // firstSample need streams shorter than that many samples.
            std::iota(samples.begin(), samples.end(), static_cast<float>(m_next));
            // Advanced before the call because appendAudio() takes the end time of the piece: with
            // a session start of 100, the first half second is sent with 100.5.
            m_next += samples.size();
            // Not awaited: while a chunk is being diarized the call that started it stays suspended.
            m_pending.push_back(m_attributor.appendAudio(std::move(samples), m_sessionStart + double(m_next) / kRate));
        }
    }

private:
    LiveSpeakerAttributor& m_attributor;
    double m_sessionStart;
    std::size_t m_next = 0;
    std::vector<QCoro::Task<>> m_pending;
};

// Flushes first so that the file includes what was logged just before. A file that cannot be
// opened reads as empty text.
QString logText()
{
    KelvraLogger::flush();
    QFile file(Paths::kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestLiveSpeakerAttributor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Made anew for each test: exact log checks, such as the single "unavailable" line, depend
        // on nothing being left from an earlier test.
        m_home = std::make_unique<testing::TempHome>();
        QVERIFY(QDir().mkpath(m_home->kelvraHome()));
    }
    void cleanup() { m_home.reset(); }

    void buffersUntilReadyThenDiarizesWholeChunks();
    void keepsOnlyTheLast30SecondsBeforeReadiness();
    void diarizesChunksAsTheyFillAndReportsTheWholeList();
    void oneChunkAtATimeWhileMoreAudioArrives();
    void aFailedChunkIsLoggedAndSkipped();
    void unavailableDiarizerIsLoggedAndRecordingGoesOn();
    void cancelStopsEverything();
    void cancelWhileLoadingFreesTheLoadedDiarizer();
    void prepareTwiceLoadsOnce();
    void ignoresEmptyAudioAndClampsTheStartAtZero();

private:
    std::unique_ptr<testing::TempHome> m_home;
};

void TestLiveSpeakerAttributor::buffersUntilReadyThenDiarizesWholeChunks()
{
    auto script = std::make_shared<Script>();
    script->loading.isOpen = false;
    int updates = 0;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), [&](QVector<DiarizedSpeakerInterval>) -> QCoro::Task<> {
        ++updates;
        co_return;
    });
    // Kept rather than awaited: the load is stuck at the closed gate, and waiting here would never
    // reach the line that opens it.
    auto preparing = attributor.prepare();
    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(25);
    QVERIFY(script->calls.isEmpty());
    QCOMPARE(attributor.bufferedSampleCount(), 25 * kRate);

    script->loading.open();
    QCoro::waitFor(preparing);

    QVERIFY(attributor.isReady());
    // Only prepare() was waited for, so the backlog must be worked off before its task completes.
    // 25 s give chunks at 0 and 10 s and leave 5 s that start at 20 s.
    QCOMPARE(script->calls.size(), 2);
    QCOMPARE(script->calls[0].timeOffset, 0.0);
    QCOMPARE(script->calls[0].size, std::size_t(10 * kRate));
    QCOMPARE(script->calls[0].firstSample, 0.0f);
    QCOMPARE(script->calls[1].timeOffset, 10.0);
    QCOMPARE(script->calls[1].firstSample, float(10 * kRate));
    QCOMPARE(attributor.bufferedSampleCount(), 5 * kRate);
    QCOMPARE(attributor.bufferStartTime(), std::optional<double>(20.0));
    QCOMPARE(updates, 2);
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("[diarization] Live speaker attribution ready chunkSeconds=10\n")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("[diarization] Live speaker chunk finished start=0.0 seconds=")));
    QVERIFY(log.contains(QStringLiteral("[diarization] Live speaker chunk finished start=10.0 seconds=")));
    QVERIFY(log.contains(QStringLiteral(" intervals=2\n")));
}

void TestLiveSpeakerAttributor::keepsOnlyTheLast30SecondsBeforeReadiness()
{
    auto script = std::make_shared<Script>();
    script->loading.isOpen = false;
    // The update callback is empty here; chunks must still be diarized without anyone to report
    // to.
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    auto preparing = attributor.prepare();
    Feeder feeder(attributor, 100.0); // the recording's audio starts at session second 100
    feeder.feedSeconds(40);
    // 40 s from second 100 end at 140. The cap keeps the newest 30 s, so the buffer start moves
    // from 100 to 110.
    QCOMPARE(attributor.bufferedSampleCount(), LiveSpeakerAttributor::kBufferCapSamples);
    QCOMPARE(attributor.bufferStartTime(), std::optional<double>(110.0));

    script->loading.open();
    QCoro::waitFor(preparing);
    QCOMPARE(script->calls.size(), 3);
    const double starts[] = {110.0, 120.0, 130.0};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(script->calls[i].timeOffset, starts[i]);
        // The first ten seconds were dropped, so the sample numbers start at 10 s of audio
        // although the chunk is the first one diarized.
        QCOMPARE(script->calls[i].firstSample, float((10 + 10 * i) * kRate));
    }
    QCOMPARE(attributor.bufferedSampleCount(), 0);
}

void TestLiveSpeakerAttributor::diarizesChunksAsTheyFillAndReportsTheWholeList()
{
    auto script = std::make_shared<Script>();
    QVector<QVector<DiarizedSpeakerInterval>> reported;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), [&](QVector<DiarizedSpeakerInterval> intervals) -> QCoro::Task<> {
        reported.append(intervals);
        co_return;
    });
    QCoro::waitFor(attributor.prepare());
    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(9.5);
    QVERIFY(script->calls.isEmpty());
    // Reaches exactly 10 s: a chunk starts as soon as it is full, not when the next piece arrives.
    feeder.feedSeconds(0.5);
    QCOMPARE(script->calls.size(), 1);
    feeder.feedSeconds(10);
    QCOMPARE(script->calls.size(), 2);

    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported[0].size(), 2);
    QCOMPARE(reported[1].size(), 4); // the whole list, in the order found
    const QVector<DiarizedSpeakerInterval> expected{{QStringLiteral("s0"), 1, 4},
                                                    {QStringLiteral("s1"), 5, 9.5},
                                                    {QStringLiteral("s1"), 11, 14},
                                                    {QStringLiteral("s0"), 15, 19.5}};
    QCOMPARE(reported[1], expected);
    QCOMPARE(attributor.intervals(), expected);
}

void TestLiveSpeakerAttributor::oneChunkAtATimeWhileMoreAudioArrives()
{
    auto script = std::make_shared<Script>();
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    QCoro::waitFor(attributor.prepare());
    // Closed only after prepare() has finished, so that loading is complete and the first chunk is
    // what stalls.
    script->diarizing.isOpen = false;

    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(10); // the first chunk starts and waits at the gate
    QCOMPARE(script->calls.size(), 1);
    feeder.feedSeconds(25); // meanwhile 25 s more arrive
    QCOMPARE(script->calls.size(), 1);
    // The chunk in flight has already left the buffer, so only the 25 s that came later are
    // counted, not 35.
    QCOMPARE(attributor.bufferedSampleCount(), 25 * kRate);

    script->diarizing.open();
    // Retries while events are processed, since the waiting chunk may resume through the event
    // loop. The 25 s then give two more chunks, one after the other, and 5 s stay behind.
    QTRY_COMPARE(script->calls.size(), 3);
    QCOMPARE(script->mostRunning, 1);
    QCOMPARE(script->calls[1].timeOffset, 10.0);
    QCOMPARE(script->calls[2].timeOffset, 20.0);
    QCOMPARE(script->calls[2].firstSample, float(20 * kRate));
    QCOMPARE(attributor.bufferedSampleCount(), 5 * kRate);
}

void TestLiveSpeakerAttributor::aFailedChunkIsLoggedAndSkipped()
{
    auto script = std::make_shared<Script>();
    // The middle chunk of three fails, so the test sees both that earlier intervals survive and
    // that later audio is still diarized.
    script->failingChunks = {1};
    int updates = 0;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), [&](QVector<DiarizedSpeakerInterval>) -> QCoro::Task<> {
        ++updates;
        co_return;
    });
    QCoro::waitFor(attributor.prepare());
    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(30);

    QCOMPARE(script->calls.size(), 3);
    // A failed chunk adds no intervals and sends no update; the two good ones bring two intervals
    // each.
    QCOMPARE(updates, 2);
    QCOMPARE(attributor.intervals().size(), 4);
    QCOMPARE(attributor.intervals()[2].startTime, 21.0); // chunk 2 (20-30 s) follows chunk 0
    QVERIFY2(logText().contains(QStringLiteral("[diarization] Live speaker attribution chunk failed start=10.0 error=chunk 1 broke\n")),
             qPrintable(logText()));
}

void TestLiveSpeakerAttributor::unavailableDiarizerIsLoggedAndRecordingGoesOn()
{
    auto script = std::make_shared<Script>();
    script->loadError = Error(QStringLiteral("Fake"), 4, QStringLiteral("The speaker models are not installed."));
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    QCoro::waitFor(attributor.prepare());
    QVERIFY(!attributor.isReady());

    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(45); // audio keeps arriving: buffered up to the cap, never diarized
    QVERIFY(script->calls.isEmpty());
    QCOMPARE(attributor.bufferedSampleCount(), LiveSpeakerAttributor::kBufferCapSamples);
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("[diarization] Live speaker attribution unavailable; final attribution will still run "
                                         "error=The speaker models are not installed.\n")),
             qPrintable(log));
    // 45 s arrive as 90 pieces after the failed load, yet the message must appear once, not once
    // per piece.
    QCOMPARE(log.count(QStringLiteral("unavailable")), 1);
}

void TestLiveSpeakerAttributor::cancelStopsEverything()
{
    auto script = std::make_shared<Script>();
    int updates = 0;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), [&](QVector<DiarizedSpeakerInterval>) -> QCoro::Task<> {
        ++updates;
        co_return;
    });
    QCoro::waitFor(attributor.prepare());
    Feeder feeder(attributor, 0.0);
    feeder.feedSeconds(10);
    QCOMPARE(updates, 1);

    script->diarizing.isOpen = false;
    // The first 10 s start the second chunk, which stalls at the gate.
    feeder.feedSeconds(15); // chunk 2 is in flight, 5 s buffered
    QCOMPARE(script->calls.size(), 2);

    attributor.cancel();
    QVERIFY(attributor.isCancelled());
    QVERIFY(!attributor.isReady());
    // The diarizer is cleaned up at once, without waiting for the chunk in flight.
    QCOMPARE(script->cleanups, 1);
    QCOMPARE(attributor.bufferedSampleCount(), 0);
    QVERIFY(attributor.intervals().isEmpty());

    script->diarizing.open(); // the chunk in flight finishes: its result is dropped
    // Gives the suspended chunk a chance to resume; without it the checks below could pass merely
    // because nothing had run yet.
    QCoreApplication::processEvents();
    QCOMPARE(updates, 1);
    QVERIFY(attributor.intervals().isEmpty());

    // Cancelling is final: later audio is not buffered, and another prepare() loads nothing, so
    // `made` stays at 1.
    feeder.feedSeconds(20);
    QCoro::waitFor(attributor.prepare());
    QCOMPARE(script->calls.size(), 2);
    QCOMPARE(script->made, 1);
    QCOMPARE(attributor.bufferedSampleCount(), 0);
    QCOMPARE(updates, 1);
}

void TestLiveSpeakerAttributor::cancelWhileLoadingFreesTheLoadedDiarizer()
{
    auto script = std::make_shared<Script>();
    script->loading.isOpen = false;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    auto preparing = attributor.prepare();
    Feeder feeder(attributor, 0.0);
    // More than a whole chunk, so a diarizer that became ready despite the cancel would show up as
    // a call.
    feeder.feedSeconds(12);
    attributor.cancel();
    script->loading.open();
    QCoro::waitFor(preparing);

    // The load still completes after the cancel. The attributor must clean up the diarizer it
    // receives then, since cancel() ran before there was one to free.
    QCOMPARE(script->made, 1);
    QCOMPARE(script->cleanups, 1);
    QVERIFY(!attributor.isReady());
    QVERIFY(script->calls.isEmpty());
    QVERIFY(!logText().contains(QStringLiteral("ready")));
}

void TestLiveSpeakerAttributor::prepareTwiceLoadsOnce()
{
    auto script = std::make_shared<Script>();
    script->loading.isOpen = false;
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    auto first = attributor.prepare();
    // Must neither start a second load nor hang: both tasks are waited for below.
    auto second = attributor.prepare(); // while the first is loading
    script->loading.open();
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    QCoro::waitFor(attributor.prepare()); // once loaded
    QCOMPARE(script->made, 1);
    QVERIFY(attributor.isReady());
}

void TestLiveSpeakerAttributor::ignoresEmptyAudioAndClampsTheStartAtZero()
{
    auto script = std::make_shared<Script>();
    LiveSpeakerAttributor attributor(std::make_shared<FakeDiarizer>(script), {});
    QCoro::waitFor(attributor.appendAudio({}, 5.0));
    // Empty audio sets no start time, even though it came with an end time of 5 s.
    QCOMPARE(attributor.bufferStartTime(), std::optional<double>());
    // 1 s of audio said to end at 0.5 s: the start cannot be before the session.
    QCoro::waitFor(attributor.appendAudio(std::vector<float>(kRate, 0.0f), 0.5));
    QCOMPARE(attributor.bufferStartTime(), std::optional<double>(0.0));
    // Later pieces follow the buffer, whatever their end times say.
    QCoro::waitFor(attributor.appendAudio(std::vector<float>(9 * kRate, 0.0f), 42.0));
    // The buffer now holds 1 + 9 = 10 s, one whole chunk. Taken from its end time, the second
    // piece would start at 42 - 9 = 33 s; the chunk's offset of 0 shows that the first piece sets
    // the time.
    QCoro::waitFor(attributor.prepare());
    QCOMPARE(script->calls.size(), 1);
    QCOMPARE(script->calls[0].timeOffset, 0.0);
}

// Provides a QCoreApplication without a GUI, whose event loop the waits need. The moc include
// below is required because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestLiveSpeakerAttributor)
#include "test_live_speaker_attributor.moc"
