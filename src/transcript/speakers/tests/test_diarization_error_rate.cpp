/*
 * Checks the score that compares a diarizer's intervals with a known reference: speech missed,
 * speech reported in silence or on top of the real speaker, and speech given to the wrong speaker,
 * in seconds. The table test runs hypotheses with errors counted by hand against one fixed
 * reference. The other test covers the collar and the end of the scored time.
 */
#include "transcript/speakers/diarization_error_rate.h"

#include <QtTest>

using namespace kelvra;

namespace {

using Intervals = QVector<DiarizedSpeakerInterval>;

DiarizedSpeakerInterval at(const char* speaker, double start, double end)
{
    return {QString::fromLatin1(speaker), start, end};
}

// Three turns of 4 s make 12 s of speech, 8 s from A and 4 s from B, with pauses at 4-5 and 9-10.
// The expected values below depend on these numbers.
const Intervals kReference{at("A", 0, 4), at("B", 5, 9), at("A", 10, 14)};

} // namespace

class TestDiarizationErrorRate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scores_data();
    void scores();
    void collarIgnoresTimeAroundReferenceBoundaries();
};

void TestDiarizationErrorRate::scores_data()
{
    QTest::addColumn<Intervals>("hypothesis");
    QTest::addColumn<double>("missed");
    QTest::addColumn<double>("falseAlarm");
    QTest::addColumn<double>("confusion");

    // Identifiers need not agree with the reference's.
    QTest::newRow("perfect under other names") << Intervals{at("1", 0, 4), at("0", 5, 9), at("1", 10, 14)} << 0.0 << 0.0 << 0.0;
    // x is matched with A, with whom it shares 8 s, so B's 4 s count as confusion.
    QTest::newRow("one speaker throughout") << Intervals{at("x", 0, 4), at("x", 5, 9), at("x", 10, 14)} << 0.0 << 0.0 << 4.0;
    // The turn at 10-14 is missing (4 s), and "0" starts at 4 instead of 5, which fills 1 s of
    // pause.
    QTest::newRow("a turn missed, a pause filled") << Intervals{at("1", 0, 4), at("0", 4, 9)} << 4.0 << 1.0 << 0.0;
    // The middle turn split between two hypothesis speakers: the larger part is matched.
    QTest::newRow("a turn split") << Intervals{at("p", 0, 4), at("q", 5, 8), at("r", 8, 9), at("p", 10, 14)} << 0.0 << 0.0 << 1.0;
    // Two hypothesis speakers at once where one reference speaker talks.
    QTest::newRow("overlap where there is none") << Intervals{at("p", 0, 4), at("q", 5, 9), at("p", 10, 14), at("q", 12, 14)} << 0.0 << 2.0 << 0.0;
    // With nothing found, all the speech is missed and the error rate is 12 / 12 = 1.
    QTest::newRow("nothing found") << Intervals{} << 12.0 << 0.0 << 0.0;
}

void TestDiarizationErrorRate::scores()
{
    QFETCH(Intervals, hypothesis);
    QFETCH(double, missed);
    QFETCH(double, falseAlarm);
    QFETCH(double, confusion);

    // 15 s lies beyond the last reference turn, which ends at 14, so no speech is cut off.
    const DiarizationScore score = scoreDiarization(kReference, hypothesis, 15.0);
    QCOMPARE(score.referenceSpeech, 12.0);
    QVERIFY2(std::abs(score.missed - missed) < 1e-6, qPrintable(QString::number(score.missed)));
    QVERIFY2(std::abs(score.falseAlarm - falseAlarm) < 1e-6, qPrintable(QString::number(score.falseAlarm)));
    QVERIFY2(std::abs(score.confusion - confusion) < 1e-6, qPrintable(QString::number(score.confusion)));
    QVERIFY(std::abs(score.errorRate() - (missed + falseAlarm + confusion) / 12.0) < 1e-6);
    QCOMPARE(score.referenceSpeakers, 2);
}

void TestDiarizationErrorRate::collarIgnoresTimeAroundReferenceBoundaries()
{
    // Every boundary 0.2 s late: wrong without a collar, right with a 0.25 s one.
    const Intervals late{at("1", 0.2, 4.2), at("0", 5.2, 9.2), at("1", 10.2, 14.2)};
    // Each of the three turns misses 0.2 s at its start and runs 0.2 s over at its end: 1.2 s in
    // 12 s, a rate of 0.1.
    QVERIFY(scoreDiarization(kReference, late, 15.0).errorRate() > 0.05);
    const DiarizationScore collared = scoreDiarization(kReference, late, 15.0, 0.25);
    QVERIFY2(collared.errorRate() < 1e-9, qPrintable(QString::number(collared.errorRate())));
    // The collar also takes time out of the reference total, so the rate is not measured against
    // the full 12 s.
    QVERIFY(collared.referenceSpeech < 12.0);
    // Scoring stops at scoredUntil.
    QCOMPARE(scoreDiarization(kReference, {}, 9.0).referenceSpeech, 8.0);
}

QTEST_GUILESS_MAIN(TestDiarizationErrorRate)
#include "test_diarization_error_rate.moc"
