// Where long audio is cut into Whisper windows, and where the sound in a window ends.

#include "transcription/engines/whisper_windows.h"

#include <QTest>

#include <utility>

using namespace kelvra;

namespace {

using Stretches = QList<std::pair<double, double>>; // seconds, [from, to)

// Noise where `loud` says, digital silence elsewhere.
std::vector<float> audio(double totalSeconds, const Stretches& loud)
{
    // Starts as silence; the loop below writes the loud stretches over it.
    std::vector<float> samples(static_cast<std::size_t>(totalSeconds * whisperSampleRate));
    quint32 x = 11;
    for (const auto& [from, to] : loud) {
        // Times become sample indices, with the end excluded and anything beyond the audio
        // clipped.
        for (auto i = static_cast<std::size_t>(from * whisperSampleRate); i < samples.size() && i < to * whisperSampleRate; ++i) {
            x = x * 1664525U + 1013904223U;
            // Scales the top 24 bits of the generator to noise between -0.1 and 0.1, well apart
            // from the exact zeros around it.
            samples[i] = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F;
        }
    }
    return samples;
}

double seconds(std::size_t sample) { return static_cast<double>(sample) / whisperSampleRate; }

} // namespace

// Covers two functions on computed audio: whisperWindows, whose windows must tile the input, and
// endOfSound, which returns a time or nothing.
class TestWhisperWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsEndInPauses_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<Stretches>("loud");
        QTest::addColumn<Stretches>("cuts"); // the range each cut must fall in, in order

        QTest::newRow("short") << 10.0 << Stretches{{0, 10}} << Stretches{};
        QTest::newRow("exactly the longest window") << 29.0 << Stretches{{0, 29}} << Stretches{};
        QTest::newRow("a pause near the end") << 40.0 << Stretches{{0, 25.0}, {25.6, 40}} << Stretches{{25.0, 25.6}};
        // A cut at 20 s would be quieter but too early, so noise between 24 and 29 s is accepted
        // instead.
        QTest::newRow("a pause too early is not used") << 40.0 << Stretches{{0, 20.0}, {20.6, 40}} << Stretches{{24.0, 29.0}};
        QTest::newRow("no pause at all") << 40.0 << Stretches{{0, 40}} << Stretches{{24.0, 29.0}};
        // Equally quiet positions must resolve to the last one, which keeps windows long and few.
        QTest::newRow("silence: as late as possible") << 40.0 << Stretches{} << Stretches{{28.9, 29.0}};
        QTest::newRow("three windows") << 70.0 << Stretches{{0, 26.0}, {26.5, 52.0}, {52.4, 70}}
                                       << Stretches{{26.0, 26.5}, {52.0, 52.4}};
    }
    void windowsEndInPauses()
    {
        QFETCH(double, total);
        QFETCH(Stretches, loud);
        QFETCH(Stretches, cuts);
        const auto samples = audio(total, loud);
        const auto windows = whisperWindows(samples);
        // Must hold before the loop, which looks up one expected cut for each window but the last.
        QCOMPARE(windows.size(), static_cast<std::size_t>(cuts.size() + 1));
        QCOMPARE(windows.front().begin, std::size_t{0});
        QCOMPARE(windows.back().end, samples.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            QVERIFY(windows[i].end > windows[i].begin);
            QVERIFY(seconds(windows[i].end - windows[i].begin) <= 29.0);
            if (i + 1 < windows.size()) {
                // Compared as sample indices, so not even one sample may be lost or repeated
                // between windows.
                QCOMPARE(windows[i + 1].begin, windows[i].end);
                const auto [from, to] = cuts[static_cast<qsizetype>(i)];
                const double cut = seconds(windows[i].end);
                QVERIFY2(cut >= from && cut <= to, qPrintable(QStringLiteral("cut at %1 s").arg(cut)));
            }
        }
    }

    void noAudioIsOneEmptyWindow()
    {
        const auto windows = whisperWindows({});
        // No samples still means one window, so front() is valid for empty input.
        QCOMPARE(windows.size(), std::size_t{1});
        QCOMPARE(windows.front(), (SampleRange{0, 0}));
    }

    void soundEndsWithTheLastLoudFrame_data()
    {
        QTest::addColumn<Stretches>("loud");
        QTest::addColumn<double>("from");
        // A real end is never negative, so -1.0 can stand for "no sound" in a plain double column.
        QTest::addColumn<double>("end"); // negative: none

        QTest::newRow("loud to the end") << Stretches{{0, 3}} << 0.0 << 3.0;
        QTest::newRow("quiet tail") << Stretches{{0, 2.4}} << 0.0 << 2.4;
        // Silence between stretches does not end the search: the answer is 2.2, not 1.5.
        QTest::newRow("the last of two stretches") << Stretches{{1.0, 1.5}, {2.0, 2.2}} << 0.0 << 2.2;
        // The start limits where to listen, but the result is still measured from the beginning of
        // the audio: 2.2, not 0.6.
        QTest::newRow("counted from a later start") << Stretches{{1.0, 1.5}, {2.0, 2.2}} << 1.6 << 2.2;
        QTest::newRow("nothing after the start") << Stretches{{0, 1.0}} << 1.5 << -1.0;
        QTest::newRow("silence") << Stretches{} << 0.0 << -1.0;
        // A start beyond the 3 s of audio must give nothing rather than an index outside the
        // samples.
        QTest::newRow("start past the audio") << Stretches{{0, 3}} << 5.0 << -1.0;
    }
    void soundEndsWithTheLastLoudFrame()
    {
        QFETCH(Stretches, loud);
        QFETCH(double, from);
        QFETCH(double, end);
        const auto found = endOfSound(audio(3.0, loud), from);
        if (end < 0) {
            // Handled apart because an empty result must not be dereferenced.
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            // Allows 0.021 s, since the end is expected to be near the last loud sample and not
            // exactly on it.
            QVERIFY2(qAbs(*found - end) < 0.021, qPrintable(QString::number(*found)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWhisperWindows)
#include "test_whisper_windows.moc"
