// Where long audio is cut into Whisper windows, where sound is heard, and segments fitted to it.

#include "transcription/engines/whisper_audio.h"

#include <QTest>

#include <utility>

using namespace kelvra;

namespace {

using Stretches = QList<std::pair<double, double>>; // seconds, [from, to)

// Noise where `loud` says, digital silence elsewhere.
std::vector<float> audio(double totalSeconds, const Stretches& loud)
{
    // Zero-filled, so the gaps between stretches are exact silence without being written.
    std::vector<float> samples(static_cast<std::size_t>(totalSeconds * whisperSampleRate));
    quint32 x = 11;
    for (const auto& [from, to] : loud) {
        // The start is included and the end is not, so {0, 2.0} and {2.5, 6} leave exactly 2.0 to
        // 2.5 s silent. A stretch that runs past the audio is clipped by the size check.
        for (auto i = static_cast<std::size_t>(from * whisperSampleRate); i < samples.size() && i < to * whisperSampleRate; ++i) {
            // The generator state carries on from one stretch to the next, so the noise does not
            // repeat.
            x = x * 1664525U + 1013904223U;
            // Gives noise between -0.1 and 0.1: the top 24 bits scaled to 0 to 1, centred on zero,
            // then multiplied by 0.2.
            samples[i] = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F;
        }
    }
    return samples;
}

// The cast makes this a floating-point division, so fractions of a second survive.
double seconds(std::size_t sample) { return static_cast<double>(sample) / whisperSampleRate; }

} // namespace

// Checks the audio helpers on synthetic samples, with no model or service. Slots ending in _data
// supply the rows for the slot of the same name. Found edges may be off by up to 0.021 s, so the
// helpers need not be exact to the sample.
class TestWhisperAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsEndInPauses_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<Stretches>("loud");
        QTest::addColumn<Stretches>("cuts"); // the range each cut must fall in, in order

        QTest::newRow("short") << 10.0 << Stretches{{0, 10}} << Stretches{};
        // The limit is inclusive: audio of exactly 29 s stays in one window.
        QTest::newRow("exactly the longest window") << 29.0 << Stretches{{0, 29}} << Stretches{};
        // The first window may end between 24 and 29 s, and the pause lies inside that range. The
        // rest is about 15 s and needs no further cut.
        QTest::newRow("a pause near the end") << 40.0 << Stretches{{0, 25.0}, {25.6, 40}} << Stretches{{25.0, 25.6}};
        // The pause at 20 s lies before the allowed range, so the cut has to fall in noise after
        // 24 s rather than make a short window.
        QTest::newRow("a pause too early is not used") << 40.0 << Stretches{{0, 20.0}, {20.6, 40}} << Stretches{{24.0, 29.0}};
        QTest::newRow("no pause at all") << 40.0 << Stretches{{0, 40}} << Stretches{{24.0, 29.0}};
        // With every position equally quiet, the latest must win. Picking the first would cut near
        // 24 s and fail.
        QTest::newRow("silence: as late as possible") << 40.0 << Stretches{} << Stretches{{28.9, 29.0}};
        // The second search counts from the first cut. A cut at 26.0 allows 50 to 55 s and one at
        // 26.5 allows 50.5 to 55.5 s; both contain the pause at 52 s. The last 18 s fit in one
        // window.
        QTest::newRow("three windows") << 70.0 << Stretches{{0, 26.0}, {26.5, 52.0}, {52.4, 70}}
                                       << Stretches{{26.0, 26.5}, {52.0, 52.4}};
    }
    void windowsEndInPauses()
    {
        QFETCH(double, total);
        // The alias matters here: a comma inside a template type would be read as an extra macro
        // argument.
        QFETCH(Stretches, loud);
        QFETCH(Stretches, cuts);
        const auto samples = audio(total, loud);
        const auto windows = whisperWindows(samples);
        // One cut separates two windows. This also keeps the cuts index in the loop within range.
        QCOMPARE(windows.size(), static_cast<std::size_t>(cuts.size() + 1));
        QCOMPARE(windows.front().begin, std::size_t{0});
        QCOMPARE(windows.back().end, samples.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            QVERIFY(windows[i].end > windows[i].begin);
            QVERIFY(seconds(windows[i].end - windows[i].begin) <= 29.0);
            if (i + 1 < windows.size()) {
                // Together with the checks on the first begin and last end, this proves the
                // windows cover the audio without gap or overlap.
                QCOMPARE(windows[i + 1].begin, windows[i].end);
                // The last window ends with the audio and has no cut to check.
                const auto [from, to] = cuts[static_cast<qsizetype>(i)];
                const double cut = seconds(windows[i].end);
                QVERIFY2(cut >= from && cut <= to, qPrintable(QStringLiteral("cut at %1 s").arg(cut)));
            }
        }
    }

    void noAudioIsOneEmptyWindow()
    {
        const auto windows = whisperWindows({});
        // Empty input still gives one window, so a caller may use front() without checking. It is
        // the one case where a window may be empty.
        QCOMPARE(windows.size(), std::size_t{1});
        QCOMPARE(windows.front(), (SampleRange{0, 0}));
    }

    void soundIsFoundWithinATimeSpan_data()
    {
        QTest::addColumn<Stretches>("loud");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<Stretches>("found"); // none or one span

        QTest::newRow("loud throughout") << Stretches{{0, 3}} << 0.0 << 3.0 << Stretches{{0, 3}};
        QTest::newRow("quiet tail") << Stretches{{0, 2.4}} << 0.0 << 3.0 << Stretches{{0, 2.4}};
        QTest::newRow("quiet head") << Stretches{{1.3, 3}} << 0.0 << 3.0 << Stretches{{1.3, 3}};
        // The result is one span from the first sound to the last, so the silence from 1.5 to 2.0
        // s is included.
        QTest::newRow("from the first to the last of two") << Stretches{{1.0, 1.5}, {2.0, 2.2}} << 0.0 << 3.0 << Stretches{{1.0, 2.2}};
        // Sound reaches past both ends, but the result is clipped to the span asked for.
        QTest::newRow("only within the span") << Stretches{{0, 3}} << 0.5 << 1.7 << Stretches{{0.5, 1.7}};
        QTest::newRow("nothing within") << Stretches{{0, 1.0}} << 1.5 << 3.0 << Stretches{};
        QTest::newRow("silence") << Stretches{} << 0.0 << 3.0 << Stretches{};
        // The audio is 3 s long, so a span from 5 s must give no result instead of reading beyond
        // the samples.
        QTest::newRow("span past the audio") << Stretches{{0, 3}} << 5.0 << 6.0 << Stretches{};
        QTest::newRow("empty span") << Stretches{{0, 3}} << 1.0 << 1.0 << Stretches{};
    }
    void soundIsFoundWithinATimeSpan()
    {
        QFETCH(Stretches, loud);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(Stretches, found);
        const auto sound = soundWithin(audio(3.0, loud), from, to);
        // Stops the test on a mismatch, so found[0] exists whenever there is a sound to compare.
        QCOMPARE(sound.has_value(), !found.isEmpty());
        if (sound) {
            QVERIFY2(qAbs(sound->start - found[0].first) < 0.021 && qAbs(sound->end - found[0].second) < 0.021,
                     qPrintable(QStringLiteral("%1 to %2").arg(sound->start).arg(sound->end)));
        }
    }

    void segmentsAreNarrowedToTheSoundWithinThem()
    {
        // Speech 1.3-2.0 s and 2.5-4.2 s of 5 s.
        const auto samples = audio(5.0, {{1.3, 2.0}, {2.5, 4.2}});
        // Both ends move inwards: 0.6 to 2.2 becomes 1.3 to 2.0. The shared boundary at 2.2 lies
        // in the pause, so neither segment hears the other's speech.
        TranscriptSegment early; // Whisper's first timestamp comes at most 1 s in
        early.text = QStringLiteral("First.");
        early.startTime = 0.6;
        early.endTime = 2.2;
        TranscriptSegment open = early; // left open: to the end of the audio
        open.text = QStringLiteral("Second.");
        open.startTime = 2.2;
        open.endTime = 5.0;
        // Sound ends at 4.2 s, so 4.5 to 4.9 is silent. The segment must be kept, since dropping
        // it would lose its text.
        TranscriptSegment unheard = early; // nothing loud within: its times stay
        unheard.text = QStringLiteral("Third.");
        unheard.startTime = 4.5;
        unheard.endTime = 4.9;
        const auto fitted = fittedToSound({early, open, unheard}, samples);
        QCOMPARE(fitted.size(), 3);
        const QList<std::pair<double, double>> expected{{1.3, 2.0}, {2.5, 4.2}, {4.5, 4.9}};
        for (qsizetype i = 0; i < fitted.size(); ++i) {
            QVERIFY2(qAbs(fitted[i].startTime - expected[i].first) < 0.021 && qAbs(fitted[i].endTime - expected[i].second) < 0.021,
                     qPrintable(QStringLiteral("%1: %2 to %3").arg(fitted[i].text).arg(fitted[i].startTime).arg(fitted[i].endTime)));
        }
        QCOMPARE(fitted[1].text, QStringLiteral("Second."));
    }

    void sentencesAreSplitAtPausesNearTheirEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Stretches>("loud"); // of 6 s; the segment spans 0-6 s
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<Stretches>("times");

        // By share of characters the first sentence ends at 12/31 of 6 s, about 2.3 s, which is
        // inside the pause. The pieces stop and start at the edges of the pause, so the pause
        // belongs to neither, and the space between the sentences is dropped.
        QTest::newRow("two sentences, one pause") << QStringLiteral("Hello there. How are you today?") << Stretches{{0, 2.0}, {2.5, 6}}
                                                  << QStringList{QStringLiteral("Hello there."), QStringLiteral("How are you today?")}
                                                  << Stretches{{0, 2.0}, {2.5, 6}};
        QTest::newRow("no pause") << QStringLiteral("Hello there. How are you today?") << Stretches{{0, 6}}
                                  << QStringList{QStringLiteral("Hello there. How are you today?")} << Stretches{{0, 6}};
        // "Yes." is 4 of 50 characters, about 0.5 s in. A pause at 4.5 s is too far away to mark
        // its end, so the segment stays whole.
        QTest::newRow("a pause far from the sentence end") << QStringLiteral("Yes. And then we went on for quite a while longer.")
                                                           << Stretches{{0, 4.5}, {5.0, 6}}
                                                           << QStringList{QStringLiteral("Yes. And then we went on for quite a while longer.")}
                                                           << Stretches{{0, 6}};
        // The sentence ends fall near 1.8 and 3.7 s by character share. There is a pause at the
        // first but steady noise at the second, so the last two sentences stay together.
        QTest::newRow("three sentences, the second end has no pause")
            << QStringLiteral("One two three. Four five six. Seven eight nine.") << Stretches{{0, 1.8}, {2.2, 6}}
            << QStringList{QStringLiteral("One two three."), QStringLiteral("Four five six. Seven eight nine.")} << Stretches{{0, 1.8}, {2.2, 6}};
        QTest::newRow("three sentences, three stretches") << QStringLiteral("One two three. Four five six. Seven eight nine.")
                                                          << Stretches{{0, 1.8}, {2.2, 3.8}, {4.3, 6}}
                                                          << QStringList{QStringLiteral("One two three."), QStringLiteral("Four five six."),
                                                                         QStringLiteral("Seven eight nine.")}
                                                          << Stretches{{0, 1.8}, {2.2, 3.8}, {4.3, 6}};
        // A pause alone does not split: the text has a comma here but no sentence end.
        QTest::newRow("one sentence with a pause") << QStringLiteral("Well, let me think about it") << Stretches{{0, 2.0}, {2.5, 6}}
                                                   << QStringList{QStringLiteral("Well, let me think about it")} << Stretches{{0, 6}};
        // A gap of 0.1 s is ignored, while the 0.4 s gaps in the rows above do split.
        QTest::newRow("a short pause is no pause") << QStringLiteral("Hello there. How are you today?") << Stretches{{0, 2.0}, {2.1, 6}}
                                                   << QStringList{QStringLiteral("Hello there. How are you today?")} << Stretches{{0, 6}};
        // No space follows the full-width full stop, so splitting can't depend on one. Each
        // sentence has 6 characters, which puts the boundary near 3.0 s, close to the pause.
        QTest::newRow("Japanese") << QStringLiteral("\u3053\u3093\u306b\u3061\u306f\u3002\u5143\u6c17\u3067\u3059\u304b\uff1f")
                                  << Stretches{{0, 2.3}, {2.8, 6}}
                                  << QStringList{QStringLiteral("\u3053\u3093\u306b\u3061\u306f\u3002"),
                                                 QStringLiteral("\u5143\u6c17\u3067\u3059\u304b\uff1f")}
                                  << Stretches{{0, 2.3}, {2.8, 6}};
    }
    void sentencesAreSplitAtPausesNearTheirEnds()
    {
        QFETCH(QString, text);
        QFETCH(Stretches, loud);
        QFETCH(QStringList, texts);
        QFETCH(Stretches, times);
        TranscriptSegment segment;
        // Set so that the loop can show that the pieces inherit the speaker of the segment they
        // came from.
        segment.speaker = Speaker::other;
        segment.text = text;
        segment.startTime = 0;
        segment.endTime = 6.0;
        const auto pieces = splitAtSentencePauses(segment, audio(6.0, loud));
        QCOMPARE(pieces.size(), texts.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces[i].text, texts[i]);
            QCOMPARE(pieces[i].speaker, Speaker::other);
            QVERIFY2(qAbs(pieces[i].startTime - times[i].first) < 0.021 && qAbs(pieces[i].endTime - times[i].second) < 0.021,
                     qPrintable(QStringLiteral("%1: %2 to %3").arg(pieces[i].text).arg(pieces[i].startTime).arg(pieces[i].endTime)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWhisperAudio)
#include "test_whisper_audio.moc"
