/*
 * Checks the dual-channel pipeline end to end: chunks go in through PipelineHarness with chosen
 * presentation and arrival times, and the received chunks, WAV files and log lines are compared
 * with expected values. Where exact chunk sizes matter, they come from a separate
 * StreamingAudioResampler given the same chunks, and ScriptedCanceller replaces the echo canceller
 * where a test needs to know its output. The numbers rest on 16 kHz output and frames of 160
 * samples (10 ms), so 100 frames make a second. Results are read after waitUntilProcessed() or
 * finish().
 */
#include "audio/audio_error.h"
#include "audio/streaming_audio_resampler.h"
#include "pipeline_harness.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <random>

using namespace kelvra;
using kelvra::testing::PipelineHarness;
using kelvra::testing::ReceivedChunk;
using kelvra::testing::ScriptedCanceller;

namespace {

constexpr double epoch = PipelineHarness::epoch;

std::vector<float> constant(int count, float value)
{
    return std::vector<float>(static_cast<std::size_t>(count), value);
}

// How many 16 kHz samples the pipeline's resampler makes of each chunk in turn.
std::vector<std::int64_t> resampledCounts(const std::vector<std::vector<float>>& chunks, int rate)
{
    // One resampler handles the whole list, as its state and start-up delay make a chunk's count
    // depend on the chunks before it; 960 samples at 48 kHz need not give exactly 320.
    StreamingAudioResampler resampler;
    std::vector<std::int64_t> counts;
    for (const auto& chunk : chunks) {
        counts.push_back(static_cast<std::int64_t>(resampler.process(chunk, rate).size()));
    }
    return counts;
}

std::int64_t endIndex(const ReceivedChunk& chunk)
{
    // Rounded because seconds held as a double may miss the whole sample by a hair: 0.1 s gives
    // 1600.
    return std::llround(chunk.endSeconds * 16000);
}

// Ownership passes to the harness; the pointer left in keep is for reading counters and setting
// behaviour while the harness lives.
std::unique_ptr<ScriptedCanceller> scripted(ScriptedCanceller** keep)
{
    auto canceller = std::make_unique<ScriptedCanceller>();
    *keep = canceller.get();
    return canceller;
}

// Depends only on the index, so two pipelines fed the same range receive identical input and their
// files can be compared sample by sample.
float noiseAt(std::int64_t i)
{
    // A deterministic, speech-level pseudo-random signal.
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The remainder, 0 to 20000, becomes -1 to 1 and then -0.2 to 0.2; 15000 gives 0.1.
    return (static_cast<float>(x % 20001u) / 10000.0f - 1.0f) * 0.2f;
}

bool samePrefix(const std::vector<float>& a, const std::vector<float>& b, std::size_t count)
{
    if (a.size() < count || b.size() < count) {
        return false;
    }
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
}

} // namespace

class AudioPipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothFilesStartAtTheSessionEpoch()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        QCOMPARE(h.pipeline->sessionEpoch(), epoch);
        const auto counts = resampledCounts({constant(960, 0.5f)}, 48000);
        h.feed(1.0, 48000, 960, [](std::int64_t) { return 0.5f; }, [](std::int64_t) { return 0.5f; }, 0.5);
        QVERIFY(h.pipeline->finish().hasValue());

        const auto system = h.systemReceived();
        QVERIFY(!system.empty());
        // The first chunk handed over includes the filled gap: 0.5 s × 16000 = 8000 zeros plus the
        // resampled samples.
        QCOMPARE(static_cast<std::int64_t>(system.front().samples.size()), 8000 + counts[0]);
        QCOMPARE(endIndex(system.front()), 8000 + counts[0]);

        const auto systemFile = h.systemFile();
        const auto micFile = h.micFile();
        QVERIFY(micFile.size() > 8000 && systemFile.size() > 8000);
        QVERIFY(std::all_of(systemFile.begin(), systemFile.begin() + 8000, [](float x) { return x == 0.0f; }));
        QVERIFY(systemFile[8010] > 0.1f);
        QCOMPARE(micFile.size() % 160, std::size_t(0));
        QVERIFY(samePrefix(micFile, systemFile, micFile.size())); // same input, same timeline
    }

    void chunksAreAlignedOnTheTimeline()
    {
        PipelineHarness h;
        // Offsets of each chunk's computed index from the stream's next index, with the result
        // expected: jitter is appended as is, 33 samples late opens a gap, 33 early loses the
        // head, a chunk wholly before the next index is dropped.
        enum : std::int64_t { whollyOld = std::numeric_limits<std::int64_t>::min() };
        // The unit is 16 kHz samples, so the tolerance of 32 is 2 ms. The last two entries show
        // that the stream carries on after a dropped chunk.
        const std::vector<std::int64_t> offsets{0, 32, 33, -32, -33, whollyOld, 0, 500};
        std::vector<std::vector<float>> chunks;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            // Each chunk has its own level, 0.1 to 0.8, and none is near zero, so zeros in the
            // file can only be filled gaps.
            chunks.push_back(constant(960, 0.1f * static_cast<float>(k + 1)));
        }
        const auto counts = resampledCounts(chunks, 48000);

        std::int64_t next = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected; // (chunk size, end index)
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;      // zero runs in the file
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const std::int64_t r = counts[k];
            // Placed its own length early, the chunk ends exactly at next and contributes nothing;
            // that length is known only after resampling, hence the marker in the table.
            const std::int64_t offset = offsets[k] == whollyOld ? -r : offsets[k];
            const std::int64_t index = next + offset;
            const double presentation = epoch + static_cast<double>(index) / 16000;
            h.system(chunks[k], 48000, presentation, presentation - epoch + 0.02);
            // Offsets from -32 to 32 keep this size: the chunk is appended at next whatever its
            // computed index.
            std::int64_t size = r;
            if (offset >= 33) {
                // The gap is delivered as part of the chunk, so an offset of 33 gives 33 zeros
                // followed by r samples.
                size = offset + r;
                gaps.emplace_back(next, offset);
            } else if (offset <= -33) {
                size = -offset >= r ? 0 : r + offset;
            }
            if (size > 0) {
                next += size;
                expected.emplace_back(size, next);
            }
        }
        QVERIFY(h.pipeline->finish().hasValue());

        const auto received = h.systemReceived();
        QCOMPARE(received.size(), expected.size());
        std::vector<float> concatenated;
        for (std::size_t i = 0; i < received.size(); ++i) {
            QCOMPARE(static_cast<std::int64_t>(received[i].samples.size()), expected[i].first);
            QCOMPARE(endIndex(received[i]), expected[i].second);
            concatenated.insert(concatenated.end(), received[i].samples.begin(), received[i].samples.end());
        }
        const auto file = h.systemFile();
        QCOMPARE(static_cast<std::int64_t>(file.size()), next);
        for (const auto& [start, length] : gaps) {
            for (std::int64_t i = start; i < start + length; ++i) {
                QCOMPARE(file[static_cast<std::size_t>(i)], 0.0f);
            }
            // The chunks after the gaps have levels 0.3 and 0.8, so the sound must be back soon
            // after the zeros end.
            QVERIFY(std::abs(file[static_cast<std::size_t>(start + length + 40)]) > 0.05f);
        }
        for (std::size_t i = 0; i < file.size(); ++i) {
            // One 16-bit step of tolerance, as the file stores rounded samples while the callback
            // delivers floats.
            QVERIFY(std::abs(file[i] - concatenated[i]) <= 1.0f / 32767);
        }
    }

    void presentationTimesArePlacedOnTheHostClock_data()
    {
        // p1 and p2 are presentation times passed on unchanged; h1, h2, start1 and start2 are
        // arrivals and expected starts in seconds from the epoch.
        QTest::addColumn<double>("p1");
        QTest::addColumn<double>("h1");
        QTest::addColumn<double>("p2");
        QTest::addColumn<double>("h2");
        QTest::addColumn<double>("start1");
        QTest::addColumn<int>("minusD1"); // 1: expected start1 minus the first chunk's duration
        QTest::addColumn<double>("start2");
        QTest::addColumn<int>("minusD2"); // 1: minus the first chunk's, 2: minus the second's
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("4.9 s before arrival is host time") << epoch + 0.3 << 5.2 << epoch + 0.6 << 5.5 << 0.3 << 0 << 0.6 << 0;
        QTest::newRow("4.9 s after arrival is host time") << epoch + 5.2 << 0.3 << epoch + 5.5 << 0.6 << 5.2 << 0 << 5.5 << 0;
        // The first chunk is taken to end on arrival, at 1.0, which fixes the offset between the
        // clocks. The second is presented 0.5 s later, so it starts at 1.5 minus the first chunk's
        // duration, although it arrives at 9.0.
        QTest::newRow("5 s away is mapped by the first offset") << epoch - 4.0 << 1.0 << epoch - 3.5 << 9.0 << 1.0 << 1 << 1.5 << 1;
        QTest::newRow("another clock keeps its first offset") << 3.0 << 1.0 << 3.5 << 2.7 << 1.0 << 1 << 1.5 << 1;
        // With no time to map, each chunk ends at its own arrival, so its own duration is
        // subtracted.
        QTest::newRow("no presentation time uses arrival") << nan << 1.0 << nan << 1.5 << 1.0 << 1 << 1.5 << 2;
    }

    void presentationTimesArePlacedOnTheHostClock()
    {
        QFETCH(double, p1);
        QFETCH(double, h1);
        QFETCH(double, p2);
        QFETCH(double, h2);
        QFETCH(double, start1);
        QFETCH(int, minusD1);
        QFETCH(double, start2);
        QFETCH(int, minusD2);

        PipelineHarness h;
        // Different lengths, so that subtracting the wrong chunk's duration would show.
        const std::vector<std::vector<float>> chunks{constant(960, 0.3f), constant(1440, 0.3f)};
        const auto counts = resampledCounts(chunks, 48000);
        const double d1 = static_cast<double>(counts[0]) / 16000;
        const double d2 = static_cast<double>(counts[1]) / 16000;
        h.system(chunks[0], 48000, p1, h1);
        h.system(chunks[1], 48000, p2, h2);
        QVERIFY(h.pipeline->finish().hasValue());

        const double expected1 = start1 - (minusD1 == 1 ? d1 : 0.0);
        const double expected2 = start2 - (minusD2 == 1 ? d1 : minusD2 == 2 ? d2 : 0.0);
        // The end minus the resampled count is the chunk's start, whatever length of zeros was
        // delivered in front of it.
        const auto received = h.systemReceived();
        QCOMPARE(received.size(), std::size_t(2));
        // Both chunks start well past the stream's end, so each lands exactly at its own index.
        QCOMPARE(endIndex(received[0]) - counts[0], std::llround(expected1 * 16000));
        QCOMPARE(endIndex(received[1]) - counts[1], std::llround(expected2 * 16000));
    }

    void microphoneWaitsForTheReferenceAtMostHalfASecond()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        h.feed(1.0, 48000, 960, [](std::int64_t) { return 0.5f; }, nullptr);
        h.pipeline->waitUntilProcessed();
        // The clock stands at 1.0 s: frames ending by 0.5 s were released against silence.
        QCOMPARE(canceller->frames.load(), 50);
        const auto early = h.mic();
        // 50 frames of 160 samples are 8000, delivered as five chunks of 1600 (100 ms).
        QCOMPARE(early.size(), std::size_t(5));
        for (std::size_t i = 0; i < early.size(); ++i) {
            QCOMPARE(early[i].samples.size(), std::size_t(1600));
            QCOMPARE(endIndex(early[i]), static_cast<std::int64_t>(1600 * (i + 1)));
        }

        // The system audio for the whole second arrives (late): everything it covers goes.
        h.feed(1.0, 48000, 960, nullptr, [](std::int64_t) { return 0.1f; });
        h.pipeline->waitUntilProcessed();
        const std::int64_t covered = endIndex(h.systemReceived().back());
        // Whole frames only: the division drops the part of a frame the system audio does not yet
        // complete.
        QCOMPARE(static_cast<std::int64_t>(canceller->frames.load()), covered / 160);

        // A microphone chunk arriving 0.5 s past the next frame's end releases it without reference.
        h.feed(1.0, 48000, 960, [](std::int64_t) { return 0.5f; }, nullptr, 1.0);
        h.pipeline->waitUntilProcessed();
        // The clock ends at 2.0 s, so frames ending by 1.5 s are out: 24000 samples, 150 frames.
        QCOMPARE(canceller->frames.load(), (32000 - 8000) / 160);

        QVERIFY(h.pipeline->finish().hasValue());
        QCOMPARE(static_cast<std::int64_t>(h.micFile().size()), static_cast<std::int64_t>(canceller->frames.load()) * 160);
    }

    void aStalledMicrophoneDoesNotHoldEverySystemSample()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        h.feed(30.0, 48000, 480, nullptr, [](std::int64_t) { return 0.25f; });
        h.pipeline->waitUntilProcessed();
        // The held reference must stay bounded however long the microphone is away, and no frame
        // runs without microphone samples.
        QVERIFY(h.pipeline->heldReferenceSamples() <= DualChannelAudioPipeline::referenceHoldSamples);
        QCOMPARE(canceller->frames.load(), 0);

        // The microphone comes back: the stretch it missed is silence, and it is cancelled
        // against the system audio that is still held.
        h.feed(1.0, 48000, 480, [](std::int64_t) { return 0.5f; }, [](std::int64_t) { return 0.25f; }, 30.0);
        QVERIFY(h.pipeline->finish().hasValue());
        const auto mic = h.micFile();
        QVERIFY(mic.size() > 30 * 16000 + 8000 && mic.size() <= 31 * 16000);
        QVERIFY(std::all_of(mic.begin(), mic.begin() + 30 * 16000, [](float x) { return x == 0.0f; }));
        QVERIFY(std::abs(mic[30 * 16000 + 800] - 0.5f) < 0.01f);
        const auto references = canceller->referencePeaks();
        QCOMPARE(references.size(), mic.size() / 160);
        QCOMPARE(references[0], 0.0f);           // dropped while the microphone was away
        // Frame 3005 lies 50 ms after the microphone's return, at 100 frames a second.
        QVERIFY(references[30 * 100 + 5] > 0.2f); // the current system audio is the reference again
    }

    void withoutSystemAudioTheMicrophonePassesUnchanged()
    {
        // The real canceller against a silent reference: the cleaned file is the aligned input.
        PipelineHarness real;
        real.feed(2.0, 48000, 960, noiseAt, nullptr);
        QVERIFY(real.pipeline->finish().hasValue());

        PipelineHarness reference;
        // The same noise sent as system audio gives the aligned input, since that channel is
        // recorded without cancellation.
        reference.feed(2.0, 48000, 960, nullptr, noiseAt);
        QVERIFY(reference.pipeline->finish().hasValue());

        const auto cleaned = real.micFile();
        const auto aligned = reference.systemFile();
        QVERIFY(cleaned.size() > 31000);
        // The microphone file ends on a whole frame, so the expected length is rounded down to a
        // multiple of 160.
        QCOMPARE(cleaned.size(), aligned.size() / 160 * 160);
        QVERIFY(samePrefix(cleaned, aligned, cleaned.size()));
    }

    void digitalSilenceTriggersTheSafetyBypass()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        canceller->zeroFrame = [](int) { return true; };
        // 7 s are 700 frames. The bypass starts at frame 49, ends at 549 and starts again at 598;
        // that one would last until 1098, so exactly two activations fit.
        h.feed(7.0, 16000, 320, noiseAt, [](std::int64_t) { return 0.0f; });
        QVERIFY(h.pipeline->finish().hasValue());

        const QString line = QStringLiteral("recording|AEC safety bypass activated after implausible digital-zero output");
        QCOMPARE(h.log(), QStringList({line, line}));
        QCOMPARE(canceller->resets.load(), 2);

        // Frames 0–48 zeroed; 5 s raw from frame 49 on; 49 zeroed frames; raw again.
        const auto mic = h.micFile();
        PipelineHarness plain;
        plain.feed(7.0, 16000, 320, nullptr, noiseAt);
        QVERIFY(plain.pipeline->finish().hasValue());
        const auto input = plain.systemFile();
        auto isZero = [&](std::size_t from, std::size_t to) {
            return std::all_of(mic.begin() + static_cast<std::ptrdiff_t>(from), mic.begin() + static_cast<std::ptrdiff_t>(to),
                               [](float x) { return x == 0.0f; });
        };
        auto isRaw = [&](std::size_t from, std::size_t to) {
            return std::equal(mic.begin() + static_cast<std::ptrdiff_t>(from), mic.begin() + static_cast<std::ptrdiff_t>(to),
                              input.begin() + static_cast<std::ptrdiff_t>(from));
        };
        QVERIFY(mic.size() >= 100000);
        QVERIFY(isZero(0, 49 * 160));
        // 7840 + 80000 = 87840; the second run of zeros then ends at 95680, below the 100000
        // samples required above.
        const std::size_t bypassEnd = 49 * 160 + 80000;
        QVERIFY(isRaw(49 * 160, bypassEnd));
        QVERIFY(isZero(bypassEnd, bypassEnd + 49 * 160));
        QVERIFY(isRaw(bypassEnd + 49 * 160, 100000));
    }

    void fortyNineZeroedFramesDoNotTriggerTheBypass()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        // Frames 49, 99, 149 and so on pass sound, so no run of zeroed frames exceeds 49, one
        // short of the trigger.
        canceller->zeroFrame = [](int frame) { return frame % 50 != 49; };
        h.feed(3.0, 16000, 320, noiseAt, [](std::int64_t) { return 0.0f; });
        QVERIFY(h.pipeline->finish().hasValue());
        QVERIFY(h.log().isEmpty());
        QCOMPARE(canceller->resets.load(), 0);
        QCOMPARE(canceller->frames.load(), static_cast<int>(h.micFile().size() / 160));
    }

    void finishDrainsFlushesAndFinalizes()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        std::optional<Status<>> finishOnQueue;
        // The hook runs on the pipeline's own queue, where finish() would have to wait for itself;
        // it must return an error there. Only the first chunk tries it.
        h.onMicChunk = [&] {
            if (!finishOnQueue) {
                finishOnQueue = h.pipeline->finish();
            }
        };
        h.feed(1.0, 48000, 960, noiseAt, noiseAt);
        // 7 samples at 48 kHz make little more than two at 16 kHz, so the stream need not stop on
        // a frame boundary.
        h.microphone(constant(7, 0.2f), 48000, epoch + 1.0, 1.0);
        h.system(constant(7, 0.2f), 48000, epoch + 1.0, 1.0);
        QVERIFY(h.pipeline->finish().hasValue());
        // finish() has drained the queue, so the hook's result is settled and can be read here.
        QVERIFY(finishOnQueue.has_value());
        QVERIFY(finishOnQueue->error().is<AudioError>(AudioError::Kind::finishOnPipelineQueue));

        const auto micFile = h.micFile();
        const auto systemFile = h.systemFile();
        // The system file holds every aligned sample; the microphone file whole frames only.
        QCOMPARE(static_cast<std::int64_t>(systemFile.size()), endIndex(h.systemReceived().back()));
        QCOMPARE(micFile.size(), systemFile.size() / 160 * 160);
        QVERIFY(systemFile.size() % 160 != 0);
        QVERIFY(samePrefix(micFile, systemFile, micFile.size()));

        // Microphone chunks: contiguous from 0, at least 100 ms except the last, on the queue.
        const auto chunks = h.mic();
        std::int64_t end = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const auto size = static_cast<std::int64_t>(chunks[i].samples.size());
            // Only the last chunk may be shorter, as finish() flushes whatever has gathered.
            QVERIFY(i + 1 == chunks.size() || size >= 1600);
            QCOMPARE(size % 160, std::int64_t(0));
            end += size;
            QCOMPARE(endIndex(chunks[i]), end);
            // SerialWorkQueue cuts thread names to 15 bytes, so this is as much of the label as
            // can appear.
            QCOMPARE(chunks[i].threadName, std::string("kelvra.audio-ae"));
        }
        QCOMPARE(end, static_cast<std::int64_t>(micFile.size()));
        QCOMPARE(h.systemReceived().front().threadName, std::string("kelvra.audio-ae"));

        QFile header(h.micPath);
        QVERIFY(header.open(QIODevice::ReadOnly));
        QCOMPARE(header.read(4), QByteArray("RIFF"));

        // Finished: a second finish() is a no-op, later chunks are dropped.
        QVERIFY(h.pipeline->finish().hasValue());
        h.feed(0.5, 48000, 960, noiseAt, noiseAt, 1.1);
        h.pipeline->waitUntilProcessed();
        QCOMPARE(h.mic().size(), chunks.size());
        QCOMPARE(h.micFile().size(), micFile.size());
    }

    void levelsAreLoggedEveryThirtySeconds()
    {
        ScriptedCanceller* canceller = nullptr;
        PipelineHarness h(scripted(&canceller));
        canceller->gain = 0.5f;
        canceller->suppressing = true;
        // 61 s complete two 30 s intervals and leave the third unfinished, hence two lines.
        h.feed(61.0, 16000, 1600, [](std::int64_t) { return 0.5f; }, [](std::int64_t) { return 0.25f; });
        h.pipeline->waitUntilProcessed();
        const QStringList lines = h.log();
        QCOMPARE(lines.size(), 2);
        static const QRegularExpression pattern(QStringLiteral(
            "^recording\\|AEC levels rawRMS=(\\S+) referenceRMS=(\\S+) cleanRMS=(\\S+) residualSuppressionPercent=(\\S+)$"));
        for (const QString& line : lines) {
            const auto match = pattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QVERIFY(std::abs(match.captured(1).toDouble() - 0.5) < 0.01);
            QVERIFY(std::abs(match.captured(2).toDouble() - 0.25) < 0.01);
            // The canceller halves the microphone's 0.5, so the cleaned level is 0.25.
            QVERIFY(std::abs(match.captured(3).toDouble() - 0.25) < 0.01);
            QCOMPARE(match.captured(4), QStringLiteral("100"));
        }
        QVERIFY(h.pipeline->finish().hasValue());
    }
};

// Runs the tests with no GUI; the moc output is included below because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(AudioPipelineTest)
#include "test_audio_pipeline.moc"
