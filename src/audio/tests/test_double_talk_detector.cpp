#include "audio/double_talk_detector.h"

#include <QTest>

using namespace kelvra;

namespace {

// Powers of one frame as the canceller measures them.
struct Frame {
    float error;
    float echoEstimate;
    float microphone;
    float reference;
};

} // namespace

Q_DECLARE_METATYPE(Frame)

namespace {

// A remote sentence alone, with a filter that has converged: the echo 10 dB below the
// loudspeaker, the filter leaving 3 % of it, microphone noise at −60 dBFS.
constexpr Frame farEndAlone{0.03f * 1e-3f + 1e-6f, 1e-3f, 1e-3f + 1e-6f, 1e-2f};
// The local voice over that sentence, at about the echo's level.
constexpr Frame doubleTalk{2e-3f, 1e-3f, 3e-3f, 1e-2f};
// A softer local voice: the microphone only a little above what the echo path brings in.
constexpr Frame softDoubleTalk{2e-3f, 1e-3f, 1.3e-3f, 1e-2f};
// Between sentences: only microphone noise.
constexpr Frame silence{1e-6f, 1e-8f, 1e-6f, 0.0f};

bool feed(DoubleTalkDetector& detector, const Frame& frame)
{
    return detector.update(frame.error, frame.echoEstimate, frame.microphone, frame.reference);
}

// A detector that has heard ten seconds of the remote voice alone.
DoubleTalkDetector learnt()
{
    DoubleTalkDetector detector;
    for (int i = 0; i < 1000; ++i) {
        feed(detector, farEndAlone);
    }
    return detector;
}

} // namespace

class DoubleTalkDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void learnsWhatTheFilterLeavesAndThePathGain()
    {
        const DoubleTalkDetector detector = learnt();
        QVERIFY(!detector.isNearEndTalking());
        QVERIFY(std::abs(detector.leftoverShare() - 0.031f) < 0.005f);
        // Learnt from above: it keeps near the louder echo, never below the path's gain (0.1).
        QVERIFY(detector.echoPathGain() >= 0.1f && detector.echoPathGain() < 0.15f);
    }

    void localVoiceStartsAfterTheOnsetAndIsHeldThroughPauses()
    {
        DoubleTalkDetector detector = learnt();
        for (int i = 1; i <= DoubleTalkDetector::onsetFrames; ++i) {
            QCOMPARE(feed(detector, doubleTalk), i == DoubleTalkDetector::onsetFrames);
        }
        for (int i = 0; i < 50; ++i) {
            QVERIFY(feed(detector, doubleTalk));
        }
        const float shareWhileTalking = detector.leftoverShare();
        const float gainWhileTalking = detector.echoPathGain();
        // A pause between words, then one more syllable: a single frame of evidence restarts
        // the hold while it lasts.
        for (int i = 0; i < DoubleTalkDetector::hangoverFrames - 1; ++i) {
            QVERIFY(feed(detector, farEndAlone));
        }
        QVERIFY(feed(detector, doubleTalk));
        // The remote voice alone again: held for the hangover, and nothing learnt meanwhile.
        for (int i = 0; i < DoubleTalkDetector::hangoverFrames; ++i) {
            QVERIFY(feed(detector, farEndAlone));
        }
        QCOMPARE(detector.leftoverShare(), shareWhileTalking);
        QCOMPARE(detector.echoPathGain(), gainWhileTalking);
        QVERIFY(!feed(detector, farEndAlone));
        // Once the hold has ended, one frame of evidence is not enough.
        QVERIFY(!feed(detector, doubleTalk));
    }

    void aSofterVoiceHoldsDoubleTalkButDoesNotStartIt()
    {
        DoubleTalkDetector detector = learnt();
        for (int i = 0; i < 100; ++i) {
            QVERIFY(!feed(detector, softDoubleTalk));
        }
        detector = learnt();
        for (int i = 0; i < DoubleTalkDetector::onsetFrames; ++i) {
            feed(detector, doubleTalk);
        }
        QVERIFY(detector.isNearEndTalking());
        for (int i = 0; i < 2 * DoubleTalkDetector::hangoverFrames; ++i) {
            QVERIFY(feed(detector, softDoubleTalk));
        }
    }

    void whatIsNotLocalSpeech_data()
    {
        QTest::addColumn<Frame>("frame");
        QTest::addColumn<bool>("afterLearning");
        // Before the filter has learnt anything, even a loud error is echo it has not learnt.
        QTest::newRow("fresh detector, local voice") << doubleTalk << false;
        QTest::newRow("fresh detector, echo left in full") << Frame{1e-3f, 1e-3f, 1e-3f, 1e-2f} << false;
        // A new remote voice the filter has not learnt: the error is as loud as the echo, but
        // the microphone holds no more than the path brings in.
        QTest::newRow("unlearnt remote voice") << Frame{0.9e-3f, 0.9e-3f, 0.9e-3f, 1e-2f} << true;
        // The remote voice getting louder: the microphone follows the loudspeaker.
        QTest::newRow("louder remote voice") << Frame{0.03f * 4e-3f, 4e-3f, 4e-3f, 4e-2f} << true;
        // Between sentences: microphone noise stands out against no echo, but not against its floor.
        QTest::newRow("noise between sentences") << silence << true;
    }

    void whatIsNotLocalSpeech()
    {
        QFETCH(Frame, frame);
        QFETCH(bool, afterLearning);
        DoubleTalkDetector detector = afterLearning ? learnt() : DoubleTalkDetector();
        if (frame.reference == 0.0f) {
            // A far end that stopped a second ago: its envelopes have faded.
            for (int i = 0; i < 100; ++i) {
                feed(detector, silence);
            }
        }
        for (int i = 0; i < 100; ++i) {
            QVERIFY2(!feed(detector, frame), qPrintable(QString::number(i)));
        }
    }

    void aBurstShorterThanTheOnsetNeitherStartsNorTeaches()
    {
        DoubleTalkDetector detector = learnt();
        const float share = detector.leftoverShare();
        const float gain = detector.echoPathGain();
        for (int i = 1; i < DoubleTalkDetector::onsetFrames; ++i) {
            QVERIFY(!feed(detector, doubleTalk));
        }
        QCOMPARE(detector.leftoverShare(), share);
        QCOMPARE(detector.echoPathGain(), gain);
        QVERIFY(!feed(detector, farEndAlone));
    }

    void resetForgetsTheFilter()
    {
        DoubleTalkDetector detector = learnt();
        for (int i = 0; i < DoubleTalkDetector::onsetFrames; ++i) {
            feed(detector, doubleTalk);
        }
        QVERIFY(detector.isNearEndTalking());
        detector.reset();
        QVERIFY(!detector.isNearEndTalking());
        QCOMPARE(detector.leftoverShare(), 1.0f);
        QCOMPARE(detector.echoPathGain(), 1.0f);
        QVERIFY(!feed(detector, doubleTalk));
    }
};

QTEST_GUILESS_MAIN(DoubleTalkDetectorTest)
#include "test_double_talk_detector.moc"
