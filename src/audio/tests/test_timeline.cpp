/*
 * Follows captured audio onto the session's sample grid: capture times become host times, seconds
 * become indices at 16 kHz, chunks are placed against the next free index, placements are cut at
 * an end index, and samples land in a buffer addressed by index. Sample rate conversion is checked
 * on its own with tones. The aligner, mapper, buffer and resampler keep state between calls, so
 * the order of calls inside a test is part of what it checks. The buffer is also driven by random
 * operations next to a simple map model, and the two must agree after each step.
 */
#include "audio/capture_clock_mapper.h"
#include "audio/indexed_audio_buffer.h"
#include "audio/session_timeline.h"
#include "audio/streaming_audio_resampler.h"
#include "audio/timeline_aligner.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

using namespace kelvra;

namespace {

// Consecutive values let a sample tell its own position, so a test can see which end of a chunk
// was cut: numbered(100, 5000) runs from 5000 to 5099. Floats hold whole numbers exactly only up
// to 2^24, so the values must stay below that.
std::vector<float> numbered(int count, float first)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = first + static_cast<float>(i);
    }
    return samples;
}

// The offset is the position of the first sample within the whole tone. Chunks made with offsets
// 0, 480, 960 therefore join without a jump in phase, as a stream cut into pieces would.
std::vector<float> sine(int count, double frequency, int rate, std::int64_t offset = 0, float amplitude = 0.5f)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(offset + i) / rate));
    }
    return samples;
}

// The buffer's contract, written the plain way: a map from index to sample.
struct BufferModel {
    std::map<std::int64_t, float> held;
    std::int64_t start = 0;

    // An empty model still has an end. With 10..12 held and start at 10, trim(100) erases three
    // samples and moves start to 13, which is the old end.
    std::int64_t end() const { return held.empty() ? start : held.rbegin()->first + 1; }
    void append(const std::vector<float>& samples, std::int64_t index)
    {
        // An empty append changes nothing: it neither moves the start of an empty model nor fills
        // the gap up to its index.
        if (samples.empty()) {
            return;
        }
        if (held.empty()) {
            start = index;
        } else {
            // A gap is stored as real zeros, which keeps the held indices contiguous. The start
            // count in trim() depends on that.
            for (std::int64_t i = end(); i < index; ++i) {
                held[i] = 0.0f;
            }
        }
        // Samples already held win over new ones. With 12 as the last held index, three samples
        // appended at 12 give first = 13, so the one for 12 is dropped and the other two go to 13
        // and 14.
        const std::int64_t first = held.empty() ? index : end();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::int64_t at = index + static_cast<std::int64_t>(i);
            if (at >= first) {
                held[at] = samples[i];
            }
        }
    }
    void trim(std::int64_t index)
    {
        // One step of start per erased sample is right only because there are no holes between the
        // keys. An index at or below the start erases nothing, so trimming never moves backwards.
        while (!held.empty() && held.begin()->first < index) {
            held.erase(held.begin());
            ++start;
        }
    }
    float at(std::int64_t index) const
    {
        // Reading outside the held range gives silence, before the start as well as after the end.
        const auto it = held.find(index);
        return it == held.end() ? 0.0f : it->second;
    }
};

} // namespace

// Each private slot is a test. A slot ending in _data fills the table for the slot it is named
// after, which then runs once per row.
class TimelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indicesRoundHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("index");
        QTest::newRow("half a second") << 0.5 << qint64(8000);
        // Times before the epoch are clamped to index 0 and are not an error.
        QTest::newRow("before the epoch") << -3.0 << qint64(0);
        // Index is seconds times 16000, rounded: 0.5 of a sample goes up to 1 and 1.5 to 2, while
        // 0.49 falls to 0.
        QTest::newRow("half a sample") << 0.5 / 16000 << qint64(1);
        QTest::newRow("one and a half samples") << 1.5 / 16000 << qint64(2);
        QTest::newRow("just under half a sample") << 0.49 / 16000 << qint64(0);
    }

    void indicesRoundHalfAwayFromZero()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, index);
        QCOMPARE(SessionTimeline::index(seconds), std::optional<std::int64_t>(index));
    }

    void unreachableTimesHaveNoIndex()
    {
        // None of these fits a 64-bit index; 1e300 seconds times 16000 is far beyond 9.2e18.
        // Converting such a double to an integer is undefined in C++, so the answer is an empty
        // optional and not a number.
        QVERIFY(!SessionTimeline::index(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!SessionTimeline::index(std::numeric_limits<double>::infinity()));
        QVERIFY(!SessionTimeline::index(1e300));
    }

    void alignerPlacesChunksAtTheNextIndex_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<qint64>("leadingSilence");
        QTest::addColumn<int>("kept");
        QTest::addColumn<qint64>("nextIndex");
        // The stream's next index is 1000; each chunk holds 100 samples.
        QTest::newRow("on time") << qint64(1000) << true << qint64(0) << 100 << qint64(1100);
        // Up to 32 samples off in either direction, 2 ms at 16 kHz, the chunk is joined directly
        // to the stream: no silence is added, nothing is cut, and the end is 1000 + 100.
        QTest::newRow("32 late is jitter") << qint64(1032) << true << qint64(0) << 100 << qint64(1100);
        QTest::newRow("32 early is jitter") << qint64(968) << true << qint64(0) << 100 << qint64(1100);
        // One sample beyond the tolerance the chunk's own index counts in full. At 1033 there are
        // 33 samples of silence and the end is 1000 + 33 + 100 = 1133. At 967 the first 33 samples
        // are already covered, so 67 remain and the end is 1067.
        QTest::newRow("33 late is a gap") << qint64(1033) << true << qint64(33) << 100 << qint64(1133);
        QTest::newRow("33 early overlaps") << qint64(967) << true << qint64(0) << 67 << qint64(1067);
        QTest::newRow("one sample left") << qint64(901) << true << qint64(0) << 1 << qint64(1001);
        // A chunk at 900 ends exactly at 1000 and brings nothing new. It gets no placement, and
        // the next index stays where it was.
        QTest::newRow("wholly old") << qint64(900) << false << qint64(0) << 0 << qint64(1000);
        QTest::newRow("far older") << qint64(0) << false << qint64(0) << 0 << qint64(1000);
    }

    void alignerPlacesChunksAtTheNextIndex()
    {
        QFETCH(qint64, index);
        QFETCH(bool, placed);
        QFETCH(qint64, leadingSilence);
        QFETCH(int, kept);
        QFETCH(qint64, nextIndex);

        TimelineAligner aligner;
        const std::vector<float> first = numbered(1000, 0.0f);
        // Brings the aligner to index 1000, the state that each row of the table assumes.
        QVERIFY(aligner.align(first, 0).has_value());
        QCOMPARE(aligner.nextIndex(), std::int64_t(1000));

        const std::vector<float> chunk = numbered(100, 5000.0f);
        const auto placement = aligner.align(chunk, index);
        QCOMPARE(placement.has_value(), placed);
        QCOMPARE(aligner.nextIndex(), nextIndex);
        if (placement) {
            // The placement starts at the stream's old next index even when there is a gap,
            // because the leading silence belongs to it.
            QCOMPARE(placement->startIndex, std::int64_t(1000));
            QCOMPARE(placement->leadingSilence, leadingSilence);
            QCOMPARE(static_cast<int>(placement->samples.size()), kept);
            QCOMPARE(placement->samples.back(), 5099.0f); // the head goes, the tail stays
        }
    }

    void firstChunkIsPrecededBySilenceFromTheEpoch()
    {
        TimelineAligner aligner;
        const std::vector<float> chunk = numbered(480, 1.0f);
        // A fresh aligner expects index 0, so a first chunk at 8000 is an ordinary gap of half a
        // second, and the next index becomes 8000 + 480.
        const auto placement = aligner.align(chunk, 8000);
        QVERIFY(placement.has_value());
        QCOMPARE(placement->startIndex, std::int64_t(0));
        QCOMPARE(placement->leadingSilence, std::int64_t(8000));
        QCOMPARE(aligner.nextIndex(), std::int64_t(8480));
        // An empty chunk gets no placement even when it is exactly on time.
        QVERIFY(!aligner.align({}, 8480).has_value());
    }

    void placementEndsBeforeTheEndIndex_data()
    {
        QTest::addColumn<qint64>("endIndex");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("leadingSilence");
        QTest::addColumn<int>("samples");
        // The placement starts at 1000 with 50 samples of silence, then 100 samples (5000, 5001, ...).
        QTest::newRow("ends before") << qint64(2000) << true << qint64(50) << 100;
        QTest::newRow("ends exactly there") << qint64(1150) << true << qint64(50) << 100;
        // The samples begin at 1000 + 50 = 1050, so an end at 1080 leaves 30 of them. An end at
        // 1020 falls within the silence, which shrinks to 20, and the result is still a placement,
        // only without samples.
        QTest::newRow("crosses in its samples") << qint64(1080) << true << qint64(50) << 30;
        QTest::newRow("crosses in its silence") << qint64(1020) << true << qint64(20) << 0;
        // Nothing lies before the end index here, so there is no placement at all, not one of
        // length zero.
        QTest::newRow("starts there") << qint64(1000) << false << qint64(0) << 0;
        QTest::newRow("starts after") << qint64(10) << false << qint64(0) << 0;
    }

    void placementEndsBeforeTheEndIndex()
    {
        QFETCH(qint64, endIndex);
        QFETCH(bool, kept);
        QFETCH(qint64, leadingSilence);
        QFETCH(int, samples);

        const std::vector<float> chunk = numbered(100, 5000.0f);
        const TimelinePlacement placement{1000, 50, chunk};
        const std::optional<TimelinePlacement> head = placementBefore(placement, endIndex);
        QCOMPARE(head.has_value(), kept);
        if (head) {
            QCOMPARE(head->startIndex, std::int64_t(1000));
            QCOMPARE(head->leadingSilence, leadingSilence);
            QCOMPARE(static_cast<int>(head->samples.size()), samples);
            QVERIFY(head->endIndex() <= endIndex);
            // The row that ends within the silence keeps no samples, and front() on an empty range
            // is undefined.
            if (samples > 0) {
                QCOMPARE(head->samples.front(), 5000.0f); // the tail goes, the head stays
            }
        }
    }

    void bufferHoldsSamplesAtTheirIndices()
    {
        IndexedAudioBuffer buffer;
        QCOMPARE(buffer.endIndex(), std::int64_t(0));
        buffer.append(numbered(3, 1.0f), 10);           // 10..12 = 1,2,3
        QCOMPARE(buffer.startIndex(), std::int64_t(10));
        buffer.append(numbered(3, 30.0f), 12);          // 12 already held: 13,14 = 31,32
        buffer.append(numbered(1, 99.0f), 11);          // wholly held: ignored
        buffer.append(numbered(1, 7.0f), 17);           // 15,16 silence, 17 = 7
        buffer.appendSilence(2, 18);
        QCOMPARE(buffer.endIndex(), std::int64_t(20));

        // Filled with -1 so that an element copy() fails to write shows up, including those that
        // should become silence. The 14 elements cover indices 8 to 21, two before the start and
        // two past the end.
        std::vector<float> out(14, -1.0f);
        buffer.copy(8, out);
        const std::vector<float> expected{0, 0, 1, 2, 3, 31, 32, 0, 0, 7, 0, 0, 0, 0};
        QCOMPARE(out, expected);

        buffer.trim(12);
        QCOMPARE(buffer.startIndex(), std::int64_t(12));
        buffer.trim(5);
        QCOMPARE(buffer.startIndex(), std::int64_t(12));
        // Trimming past the end empties the buffer, but its end stays at 20 and does not jump to
        // 100.
        buffer.trim(100);
        QVERIFY(buffer.isEmpty());
        QCOMPARE(buffer.endIndex(), std::int64_t(20));
        buffer.append(numbered(2, 1.0f), 40); // an empty buffer starts where the samples do
        QCOMPARE(buffer.startIndex(), std::int64_t(40));
        QCOMPARE(buffer.endIndex(), std::int64_t(42));
    }

    void bufferMatchesItsPlainModel()
    {
        // A fixed seed gives the same sequence of operations on each run, so a failing step can be
        // reproduced.
        std::mt19937 random(3);
        IndexedAudioBuffer buffer;
        BufferModel model;
        std::int64_t cursor = 0;
        float value = 1.0f;
        for (int step = 0; step < 3000; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 3)(random);
            if (op < 2) {
                const int count = std::uniform_int_distribution<int>(0, 400)(random);
                // Offsets from -300 to 60 around the end produce overlaps, wholly held chunks,
                // exact joins and gaps. Near the beginning the index can fall below 0, so it is
                // clamped before use.
                const std::int64_t index = model.end() + std::uniform_int_distribution<int>(-300, 60)(random);
                std::vector<float> samples = numbered(count, value);
                // Keeps every appended value distinct, so a misplaced sample cannot match by
                // chance. At most 3000 * 400 = 1.2 million is reached, which a float still holds
                // exactly.
                value += static_cast<float>(count);
                buffer.append(samples, std::max<std::int64_t>(index, 0));
                model.append(samples, std::max<std::int64_t>(index, 0));
            } else if (op == 2) {
                // The cursor never goes back, but it may stay put or pass the end, so trims that
                // do nothing and trims that empty the buffer both occur.
                cursor = std::max(cursor, model.start) + std::uniform_int_distribution<int>(0, 500)(random);
                buffer.trim(cursor);
                model.trim(cursor);
            } else {
                std::vector<float> out(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 700)(random)));
                // Starting up to 100 before the held range and reading as many as 700 samples
                // touches trimmed, held and not yet written indices.
                const std::int64_t from = model.start + std::uniform_int_distribution<int>(-100, 400)(random);
                buffer.copy(from, out);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    QCOMPARE(out[i], model.at(from + static_cast<std::int64_t>(i)));
                }
            }
            QCOMPARE(buffer.endIndex(), model.end());
            // The end must agree even when nothing is held, since the next append is measured from
            // it. The start is compared only while there are samples for it to refer to.
            if (!model.held.empty()) {
                QCOMPARE(buffer.startIndex(), model.start);
            }
        }
    }

    void presentationTimesMapToTheHostClock()
    {
        CaptureClockMapper mapper;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Without a usable presentation time the start is arrival less duration: 100 - 0.01 =
        // 99.99. QCOMPARE allows doubles a tiny relative difference, so rounding does not matter.
        QCOMPARE(mapper.startTime(nan, 100.0, 0.01), 99.99);
        QCOMPARE(mapper.startTime(std::numeric_limits<double>::infinity(), 100.0, 0.01), 99.99);
        QCOMPARE(mapper.startTime(104.9, 100.0, 0.01), 104.9);   // within 5 s: already host time
        QCOMPARE(mapper.startTime(95.1, 100.0, 0.01), 95.1);
        // Neither unusable times nor times near the arrival fix an offset.
        QVERIFY(!mapper.presentationOffset());

        // 5 s or more away: an offset fixed by the first such chunk.
        QCOMPARE(mapper.startTime(10.0, 100.0, 0.02), 99.98);
        // The offset is the start estimated from the arrival, less the presentation time: 99.98 -
        // 10.0 = 89.98.
        QCOMPARE(*mapper.presentationOffset(), 89.98);
        QCOMPARE(mapper.startTime(10.5, 300.0, 0.02), 10.5 + 89.98); // arrival no longer matters
        QCOMPARE(mapper.startTime(200.0, 200.0, 0.02), 200.0);       // same-clock times still pass
        QCOMPARE(*mapper.presentationOffset(), 89.98);

        CaptureClockMapper exactlyFive;
        // The limit itself counts as a different clock. The result is 100 - 0 = 100, not the 95
        // that a time within the limit would give back.
        QCOMPARE(exactlyFive.startTime(95.0, 100.0, 0.0), 100.0);
        QVERIFY(exactlyFive.presentationOffset().has_value());
    }

    void resamplerConvertsToItsOutputRate_data()
    {
        QTest::addColumn<int>("inputRate");
        QTest::addColumn<int>("outputRate"); // 0: the pipeline's converter, made without arguments
        QTest::addColumn<int>("quality");
        QTest::newRow("the pipeline's: 48 kHz to 16 kHz") << 48000 << 0 << 0;
        QTest::newRow("16 kHz up to 48 kHz at quality 8") << 16000 << 48000 << 8;
    }

    void resamplerConvertsToItsOutputRate()
    {
        QFETCH(int, inputRate);
        QFETCH(int, outputRate);
        QFETCH(int, quality);
        // Which constructor to use is known only at run time, so the optional is filled in place
        // by one branch or the other.
        std::optional<StreamingAudioResampler> made;
        if (outputRate == 0) {
            made.emplace();
            outputRate = 16000;
        } else {
            made.emplace(outputRate, quality);
        }
        StreamingAudioResampler& resampler = *made;
        QCOMPARE(resampler.outputRate(), outputRate);
        // An empty chunk yields nothing and leaves the input rate unset, even though a rate was
        // passed with it.
        QVERIFY(resampler.process({}, inputRate).empty());
        QVERIFY(!resampler.inputRate());

        // One second of a 1 kHz tone in 10 ms chunks.
        std::vector<float> output;
        for (int chunk = 0; chunk < 100; ++chunk) {
            const auto input = sine(inputRate / 100, 1000.0, inputRate, chunk * (inputRate / 100));
            const auto converted = resampler.process(input, inputRate);
            output.insert(output.end(), converted.begin(), converted.end());
        }
        QCOMPARE(resampler.inputRate(), std::optional<int>(inputRate));
        // The converter's start-up delay is skipped, not emitted as zeros.
        QVERIFY2(output.size() > static_cast<std::size_t>(outputRate) * 99 / 100 && output.size() <= static_cast<std::size_t>(outputRate),
                 qPrintable(QString::number(output.size())));
        // The first sample of a sine is 0 in any case, so the second is tested. It should be about
        // 0.19 at 16 kHz and 0.065 at 48 kHz, both well above the limit.
        QVERIFY(std::abs(output[1]) > 0.01f);

        // The tone comes out at the output rate in phase with the input, at its level.
        const auto expected = sine(static_cast<int>(output.size()), 1000.0, outputRate);
        double error = 0.0;
        double power = 0.0;
        // The first 100 samples are left out of the measurement, because a filter has no earlier
        // input to work with at the start of a stream.
        for (std::size_t i = 100; i < output.size(); ++i) {
            error += std::pow(output[i] - expected[i], 2);
            power += std::pow(expected[i], 2);
        }
        // 30 dB means an error power below a thousandth of the tone's. A shift by one sample would
        // already fail: it leaves about 8 dB at 16 kHz and 18 dB at 48 kHz.
        QVERIFY2(10 * std::log10(power / error) > 30.0, "tone distorted or shifted");
    }

    void rateChangeRestartsTheConverter()
    {
        StreamingAudioResampler resampler;
        (void)resampler.process(sine(4800, 440.0, 48000), 48000);
        // Counts only output after the change of rate. Ten chunks of 441 samples at 44.1 kHz last
        // 100 ms, which is 1600 samples at 16 kHz; the lower bound leaves room for input the
        // converter still holds back.
        std::size_t total = 0;
        for (int chunk = 0; chunk < 10; ++chunk) {
            total += resampler.process(sine(441, 440.0, 44100, chunk * 441), 44100).size();
        }
        QCOMPARE(resampler.inputRate(), std::optional<int>(44100));
        QVERIFY(total > 1500 && total <= 1600);

        // A rate of zero or less returns nothing and also forgets the current input rate. The next
        // chunk with a valid rate then converts as usual.
        QVERIFY(resampler.process(sine(100, 440.0, 16000), 0).empty());
        QVERIFY(resampler.process(sine(100, 440.0, 16000), -8000).empty());
        QVERIFY(!resampler.inputRate());
        QVERIFY(!resampler.process(sine(1600, 440.0, 16000), 16000).empty());
    }
};

// Provides a main() with an application object but no GUI. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TimelineTest)
#include "test_timeline.moc"
