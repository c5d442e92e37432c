/*
 * Checks how a microphone frame becomes a cleaned one: the conversion of float samples to 16-bit
 * range, the filter length, the residual suppressor's engagement and gain, and the whole canceller
 * on synthetic signals. The suppressor tests feed constant frames, so the ratio of cleaned level
 * to reference level is known and can be put just to one side of a threshold. Engagement, gain and
 * frame counters live in the suppressor and carry over from call to call, so the number and order
 * of the frames fed are part of what is tested.
 */
#include "audio/acoustic_echo_canceller.h"
#include "audio/residual_echo_suppressor.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace kelvra;
using Outcome = ResidualEchoSuppressor::Outcome;

namespace {

constexpr std::size_t N = EchoCancelling::frameSize;

// The RMS and the peak of a constant frame both equal the magnitude of its value, so a level can
// be passed directly as the sample value.
std::vector<float> constantFrame(float value)
{
    return std::vector<float>(N, value);
}

// Feeds one frame whose cancelled output has RMS `cleanLevel` against a reference of RMS
// `referenceLevel` (and the same peak); returns the outcome and the output's first sample.
std::pair<Outcome, float> feed(ResidualEchoSuppressor& suppressor, float referenceLevel, float cleanLevel)
{
    std::vector<float> cleaned = constantFrame(cleanLevel);
    // The suppressor scales the buffer in place, so the first sample must be read after this call
    // to show the gain that was applied.
    const Outcome outcome = suppressor.apply(referenceLevel, referenceLevel, cleaned);
    return {outcome, cleaned.front()};
}

// Sum of squares, not a mean: two results compare as a power ratio only when they cover the same
// number of samples.
double energy(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float x : samples) {
        sum += static_cast<double>(x) * x;
    }
    return sum;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class EchoCancellerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samplesEnterTheCancellerClamped_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("above full scale") << 1.5f << 32767;
        // The scale is 32767 but the lower limit is -32768, so only input below -1.0 can reach
        // that limit; -1.0 itself gives -32767.
        QTest::newRow("below full scale") << -1.5f << -32768;
        QTest::newRow("one") << 1.0f << 32767;
        QTest::newRow("minus one") << -1.0f << -32767;
        // 0.5 * 32767 = 16383.5, and the fraction is dropped rather than rounded.
        QTest::newRow("half truncates") << 0.5f << 16383;
        QTest::newRow("minus half truncates toward zero") << -0.5f << -16383;
        // Converting NaN to an integer is undefined in C++, so the clamp has to settle on a limit
        // first; here it is the upper one.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 32767;
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << -32768;
    }

    void samplesEnterTheCancellerClamped()
    {
        QFETCH(float, input);
        QFETCH(int, expected);
        QCOMPARE(static_cast<int>(AcousticEchoCanceller::toCancellerSample(input)), expected);
    }

    void filterLengthIsTheDurationInSamples_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("taps");
        QTest::newRow("pipeline's half second") << 0.5 << 8000;
        // 0.01999 s * 16000 = 319.84, cut to 319. The next row gives 16 samples, which is raised
        // to one frame of 160.
        QTest::newRow("truncated") << 0.01999 << 319;
        QTest::newRow("at least one frame") << 0.001 << 160;
        QTest::newRow("zero") << 0.0 << 160;
    }

    void filterLengthIsTheDurationInSamples()
    {
        QFETCH(double, duration);
        QFETCH(int, taps);
        QCOMPARE(AcousticEchoCanceller::filterLengthFor(duration), taps);
    }

    void silentReferencePassesTheMicrophoneThroughExactly()
    {
        AcousticEchoCanceller canceller(0.5);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(-0.3f, 0.3f);
        std::vector<float> microphone(N);
        std::vector<float> cleaned(N);
        // 3e-5 * 32767 is about 0.98, which truncates to 0, so these tiny references are as silent
        // as 0.0 once converted to 16 bits.
        for (const float referenceValue : {0.0f, 3e-5f, -3e-5f}) {
            for (float& x : microphone) {
                x = level(random); // values 16-bit rounding would change
            }
            const std::vector<float> reference = constantFrame(referenceValue);
            canceller.process(microphone, reference, cleaned);
            // Exact equality is intended: a trip through 16-bit samples would alter these random
            // values, so only an untouched copy of the microphone matches.
            QCOMPARE(cleaned, microphone);
            QCOMPARE(canceller.suppressor().residualGain(), 1.0f);
            QVERIFY(!canceller.isSuppressingResidualEcho());
        }
    }

    void lowResidualAgainstAnAudibleReferenceEngages()
    {
        ResidualEchoSuppressor suppressor;
        QCOMPARE(feed(suppressor, 0.1f, 0.021f).first, Outcome::cancelled); // 21 %: not yet
        QVERIFY(!suppressor.isEngaged());
        QCOMPARE(suppressor.residualGain(), 1.0f);

        // Engagement takes effect within the same frame: the gain drops from 1 to 0.15 and already
        // scales this output.
        const auto [outcome, first] = feed(suppressor, 0.1f, 0.019f); // 19 %
        QCOMPARE(outcome, Outcome::cancelled);
        QVERIFY(suppressor.isEngaged());
        QCOMPARE(suppressor.residualGain(), 0.15f);
        QCOMPARE(first, 0.019f * 0.15f);

        // The ratio that keeps it engaged is higher than the one that engages it. 25 % would not
        // have started suppression, yet here the gain falls again, 0.15 * 0.15 = 0.0225, and no
        // release evidence is counted.
        feed(suppressor, 0.1f, 0.025f); // 25 % keeps it engaged
        QVERIFY(suppressor.isEngaged());
        QCOMPARE(suppressor.residualGain(), 0.0225f);
        QCOMPARE(suppressor.consecutiveReleaseEvidenceFrames(), 0);
    }

    void twentyFramesOfReleaseEvidenceRelease()
    {
        ResidualEchoSuppressor suppressor;
        feed(suppressor, 0.1f, 0.01f);
        QVERIFY(suppressor.isEngaged());

        // 19 frames at 35 %, then one at 25 %: the run is broken.
        for (int i = 0; i < 19; ++i) {
            feed(suppressor, 0.1f, 0.035f);
        }
        QCOMPARE(suppressor.consecutiveReleaseEvidenceFrames(), 19);
        QVERIFY(suppressor.isEngaged());
        feed(suppressor, 0.1f, 0.025f);
        QCOMPARE(suppressor.consecutiveReleaseEvidenceFrames(), 0);
        QVERIFY(suppressor.isEngaged());

        // The count starts again from zero after the broken run, so the release comes exactly on
        // the 20th frame. The counter still reads 20 then and is cleared by the next frame, which
        // is also checked for a rising gain.
        for (int i = 1; i <= 20; ++i) {
            feed(suppressor, 0.1f, 0.035f);
            QCOMPARE(suppressor.isEngaged(), i < 20);
        }
        QCOMPARE(suppressor.consecutiveReleaseEvidenceFrames(), 20);
        const float gainAtRelease = suppressor.residualGain();
        feed(suppressor, 0.1f, 0.035f);
        QCOMPARE(suppressor.consecutiveReleaseEvidenceFrames(), 0);
        QVERIFY(!suppressor.isEngaged());
        QVERIFY(suppressor.residualGain() > gainAtRelease);
    }

    void gainFallsFastAndRisesSlowly()
    {
        ResidualEchoSuppressor suppressor;
        float expected = 1.0f;
        for (int i = 0; i < 3; ++i) {
            feed(suppressor, 0.1f, 0.01f);
            expected *= 0.15f;
            QVERIFY(std::abs(suppressor.residualGain() - expected) < 1e-6f);
        }
        // Twenty frames at 50 % are just enough release evidence to leave the engaged state before
        // the rise is measured.
        for (int i = 0; i < 20; ++i) {
            feed(suppressor, 0.1f, 0.05f);
        }
        QVERIFY(!suppressor.isEngaged());

        // While idle every frame closes 12 % of the gap to 1; once the gain reaches 0.999 the
        // frame is left unscaled.
        bool sawUnscaled = false;
        // The gap to 1 is at most 1 and shrinks by a factor of 0.88 per frame; 0.88^55 is about
        // 0.0009, so 80 frames are enough to pass 0.999.
        for (int i = 0; i < 80; ++i) {
            const float before = suppressor.residualGain();
            const auto [outcome, first] = feed(suppressor, 0.1f, 0.05f);
            const float after = suppressor.residualGain();
            if (before < 1.0f) {
                QVERIFY(std::abs((1.0f - after) - (1.0f - before) * 0.88f) < 1e-6f);
            }
            // The gain after the call decides, because the suppressor updates it before scaling
            // the frame.
            if (after < 0.999f) {
                QCOMPARE(first, 0.05f * after);
            } else {
                QCOMPARE(first, 0.05f);
                sawUnscaled = true;
            }
        }
        QVERIFY(sawUnscaled);
    }

    void localVoiceOverTheFarEndReleasesAtOnce()
    {
        ResidualEchoSuppressor suppressor;
        for (int i = 0; i < 10; ++i) {
            feed(suppressor, 0.1f, 0.01f);
        }
        QVERIFY(suppressor.isEngaged());
        // 10 % of the reference would keep it engaged, but the local voice is talking: released in
        // the first frame, and the gain rises quickly.
        float gain = suppressor.residualGain();
        for (int i = 0; i < 5; ++i) {
            std::vector<float> cleaned = constantFrame(0.01f);
            // The fourth argument reports local speech. The feed helper leaves it at its default,
            // so the frame is built by hand here.
            QCOMPARE(suppressor.apply(0.1f, 0.1f, cleaned, true), Outcome::cancelled);
            QVERIFY(!suppressor.isEngaged());
            gain += (1.0f - gain) * ResidualEchoSuppressor::doubleTalkReleaseCoefficient;
            QVERIFY(std::abs(suppressor.residualGain() - gain) < 1e-6f);
        }
        // Passing 0.98 in five frames from almost zero takes a coefficient above roughly 0.54,
        // against 0.12 for the ordinary rise.
        QVERIFY(suppressor.residualGain() > 0.98f);
        // The local voice stops: the ratio rules hold again from the next frame.
        feed(suppressor, 0.1f, 0.01f);
        QVERIFY(suppressor.isEngaged());
    }

    void silentReferenceWhileEngagedHoldsForTwentyFrames()
    {
        ResidualEchoSuppressor suppressor;
        feed(suppressor, 0.1f, 0.01f);
        QVERIFY(suppressor.isEngaged());
        for (int i = 1; i <= 20; ++i) {
            const auto [outcome, first] = feed(suppressor, 0.0f, 0.01f);
            QCOMPARE(outcome, Outcome::cancelled);
            QCOMPARE(first, 0.01f * suppressor.residualGain());
            QCOMPARE(suppressor.quietReferenceFrames(), i);
        }
        QVERIFY(suppressor.isEngaged());
        // The 21st silent frame ends the hold: the outcome switches to the microphone and the gain
        // jumps straight to 1 instead of climbing.
        QCOMPARE(feed(suppressor, 0.0f, 0.01f).first, Outcome::passThroughMicrophone);
        QVERIFY(!suppressor.isEngaged());
        QCOMPARE(suppressor.residualGain(), 1.0f);

        // Any audible frame clears the quiet count.
        feed(suppressor, 0.1f, 0.05f);
        QCOMPARE(suppressor.quietReferenceFrames(), 0);
    }

    void faintReferenceHoldsTheStateForTwentyFrames()
    {
        ResidualEchoSuppressor idle;
        for (int i = 0; i < 30; ++i) {
            std::vector<float> cleaned = constantFrame(0.0f);
            // The first level is the peak and the second the RMS, since an RMS cannot exceed its
            // peak. A ratio of 0 would engage at once against an audible reference.
            QCOMPARE(idle.apply(0.005f, 0.002f, cleaned), Outcome::cancelled); // ratio 0, but faint
        }
        QVERIFY(!idle.isEngaged());

        // Engaged: a faint reference does not release by ratio within the hold, and an audible
        // frame restarts the hold ...
        ResidualEchoSuppressor engaged;
        feed(engaged, 0.1f, 0.01f);
        // The ratio is 0.5 / 0.002 = 250. A new buffer is made per call because the suppressor
        // overwrites it.
        auto faintFrame = [&engaged] {
            std::vector<float> cleaned = constantFrame(0.5f); // ratio far above the hold ratio
            return engaged.apply(0.005f, 0.002f, cleaned);
        };
        for (int i = 0; i < 15; ++i) {
            faintFrame();
        }
        QCOMPARE(engaged.inactiveReferenceFrames(), 15);
        feed(engaged, 0.1f, 0.01f);
        QCOMPARE(engaged.inactiveReferenceFrames(), 0);
        // With the earlier 15 this makes 35 faint frames, so staying engaged proves that the
        // audible frame between them restarted the count.
        for (int i = 0; i < 20; ++i) {
            faintFrame();
            QCOMPARE(engaged.consecutiveReleaseEvidenceFrames(), 0);
            QVERIFY(engaged.isEngaged());
        }
        // ... but one that stays inaudible past it releases, so near-end speech is not muted
        // behind a remote line's background noise.
        QCOMPARE(faintFrame(), Outcome::cancelled);
        QVERIFY(!engaged.isEngaged());
        // The release frame already closes 12 % of the gap to 1, which lifts a gain near zero to
        // about 0.12.
        QVERIFY(engaged.residualGain() > 0.1f);

        // Silent and faint frames count together.
        ResidualEchoSuppressor mixed;
        feed(mixed, 0.1f, 0.01f);
        for (int i = 1; i <= 21; ++i) {
            std::vector<float> frame = constantFrame(0.01f);
            // Even frames are silent and odd ones faint. Only ten silent frames occur, too few to
            // end the silent hold alone, so the release at frame 21, a faint one, must come from
            // the shared count.
            const bool silent = i % 2 == 0;
            QCOMPARE(mixed.apply(silent ? 0.0f : 0.005f, silent ? 0.0f : 0.002f, frame), Outcome::cancelled);
            QCOMPARE(mixed.isEngaged(), i <= 20);
        }
    }

    void suppressedFramesNeverUnderflowToDigitalSilence()
    {
        ResidualEchoSuppressor suppressor;
        // Without a floor, 0.15^300 would underflow a float to zero; that happens after about 55
        // frames.
        for (int i = 0; i < 300; ++i) {
            const auto [outcome, first] = feed(suppressor, 0.1f, 0.01f);
            QVERIFY(first != 0.0f);
            // 0.15^7 is about 1.7e-6, so the gain is below 1e-5 from the seventh frame on; the
            // first ten are exempt to leave some margin.
            QVERIFY(first <= 0.01f * 1e-5f || i < 10);
        }
        QCOMPARE(suppressor.residualGain(), ResidualEchoSuppressor::minimumGain);
    }

    void cancelsALinearEchoAndResets()
    {
        // White-noise far end through a 3 ms, two-tap echo path; the microphone hears only echo.
        AcousticEchoCanceller canceller(0.5);
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        std::vector<float> far(16000 * 6);
        for (float& x : far) {
            x = noise(random);
        }
        std::vector<float> microphone(far.size(), 0.0f);
        for (std::size_t i = 48; i < far.size(); ++i) {
            // The second tap arrives 80 samples (5 ms) late; the check keeps the unsigned index
            // from wrapping below zero.
            microphone[i] = 0.5f * far[i - 48] + (i >= 80 ? 0.2f * far[i - 80] : 0.0f);
        }

        std::vector<float> cleaned(N);
        double micEnergy = 0.0;
        double cleanEnergy = 0.0;
        bool engagedOnce = false;
        for (std::size_t start = 0; start + N <= far.size(); start += N) {
            const std::span<const float> mic(microphone.data() + start, N);
            canceller.process(mic, std::span<const float>(far.data() + start, N), cleaned);
            engagedOnce = engagedOnce || canceller.isSuppressingResidualEcho();
            // Only the last two of the six seconds are measured, so the filter has four seconds to
            // converge.
            if (start >= 16000 * 4) {
                micEnergy += energy(mic);
                cleanEnergy += energy(cleaned);
            }
        }
        QVERIFY(engagedOnce);
        // The lower bound avoids a division by zero if the output is fully silent. 20 dB means
        // that less than a hundredth of the echo energy remains.
        const double erleDecibels = 10.0 * std::log10(micEnergy / std::max(cleanEnergy, 1e-12));
        QVERIFY2(erleDecibels > 20.0, qPrintable(QString::number(erleDecibels)));

        canceller.reset();
        QVERIFY(!canceller.isSuppressingResidualEcho());
        QCOMPARE(canceller.suppressor().residualGain(), 1.0f);
        QCOMPARE(canceller.suppressor().quietReferenceFrames(), 0);
        QCOMPARE(canceller.suppressor().consecutiveReleaseEvidenceFrames(), 0);
    }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(EchoCancellerTest)
#include "test_echo_canceller.moc"
