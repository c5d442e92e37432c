// The echo canceller judged by what a recognizer hears, on a meeting of our own making
// (tools/make-double-talk-fixture.py): two remote voices come back into the microphone through a
// multi-reflection echo path at several levels and delays, and the local voice talks over them.
// The canceller runs directly on the fixture's samples, frame by frame, much faster than real time.
//
// Per condition it reports the adaptive filter's and the whole chain's echo return loss enhancement
// in the far-end-only stretches, the local words kept in the double-talk stretches (PocketSphinx on
// the cleaned microphone against what it hears in the clean local recording) and the remote words
// that survive in the cleaned microphone, that is, under "You".

#include "audio/acoustic_echo_canceller.h"
#include "testsupport/double_talk/double_talk_scoring.h"

#include <QTest>

using namespace kelvra;
using namespace kelvra::DoubleTalkScoring;

namespace {

const QString fixtureFolder = QStringLiteral(KELVRA_DOUBLE_TALK_FIXTURE);

// What the canceller made of one microphone recording.
struct Cancelled {
    std::vector<float> filtered; // after the adaptive filter alone
    std::vector<float> cleaned;  // after the whole chain
    double suppressedShare = 0;  // share of frames the residual suppressor was engaged
    std::vector<bool> doubleTalk; // per frame, whether the local voice was heard over the far end
};

Cancelled cancel(AcousticEchoCanceller& canceller, const std::vector<float>& microphone, const std::vector<float>& reference)
{
    constexpr std::size_t frame = EchoCancelling::frameSize;
    const std::size_t frames = std::min(microphone.size(), reference.size()) / frame;
    Cancelled out;
    out.filtered.resize(frames * frame);
    out.cleaned.resize(frames * frame);
    out.doubleTalk.resize(frames);
    std::size_t suppressed = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::span<float> cleaned(out.cleaned.data() + f * frame, frame);
        canceller.process(std::span(microphone).subspan(f * frame, frame), std::span(reference).subspan(f * frame, frame), cleaned);
        std::copy(canceller.filterOutput().begin(), canceller.filterOutput().end(), out.filtered.begin() + static_cast<std::ptrdiff_t>(f * frame));
        suppressed += canceller.isSuppressingResidualEcho() ? 1 : 0;
        out.doubleTalk[f] = canceller.doubleTalkDetector().isNearEndTalking();
    }
    out.suppressedShare = frames > 0 ? static_cast<double>(suppressed) / static_cast<double>(frames) : 0.0;
    return out;
}

} // namespace

class EchoDoubleTalkTest : public QObject {
    Q_OBJECT

    std::optional<Fixture> m_fixture;
    std::optional<Scorer> m_scorer;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(PocketSphinxService::isAvailable(), "PocketSphinx's English model is missing; scripts/setup installs it");
        m_fixture = Fixture::load(fixtureFolder);
        QVERIFY2(m_fixture, qPrintable(QStringLiteral("the fixture in %1 is missing or damaged").arg(fixtureFolder)));
        m_scorer.emplace(*m_fixture);
        QVERIFY(m_scorer->nearWordCount() > 30);
        QVERIFY(m_scorer->remoteWordCount() > 100);
    }

    void localSpeechSurvivesDoubleTalkAndEchoStaysOut_data()
    {
        QTest::addColumn<QString>("condition");
        for (const QString& name : m_fixture->conditions) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void localSpeechSurvivesDoubleTalkAndEchoStaysOut()
    {
        QFETCH(QString, condition);
        const std::vector<float> microphone = m_fixture->samples(QStringLiteral("mic-%1.wav").arg(condition));
        const std::vector<float> echo = m_fixture->samples(QStringLiteral("echo-%1.wav").arg(condition));
        QCOMPARE(microphone.size(), m_fixture->far.size());

        AcousticEchoCanceller canceller(0.5);
        const Cancelled cancelled = cancel(canceller, microphone, m_fixture->far);
        const Scores scores = m_scorer->score(echo, cancelled.filtered, cancelled.cleaned);
        const double doubleTalkFound = frameShare(*m_fixture, cancelled.doubleTalk, QStringLiteral("doubleTalk"));
        const double doubleTalkFalse = frameShare(*m_fixture, cancelled.doubleTalk, QStringLiteral("farOnly"));
        // The suppressor's ratio rules alone, without double-talk detection, as the baseline.
        AcousticEchoCanceller baseline(0.5, AcousticEchoCanceller::DoubleTalkDetection::off);
        const double baselineChainErle = erle(*m_fixture, echo, cancel(baseline, microphone, m_fixture->far).cleaned);
        qInfo("%-10s filter ERLE %5.1f dB | chain ERLE %5.1f dB | local words kept %2d/%2d (%5.1f %%) | "
              "echo words under You %d/%d (%.1f %%) | suppressed %4.1f %% of frames | double talk found in %4.1f %% "
              "of its frames, in %4.1f %% of far-end-only ones",
              qPrintable(condition), scores.filterErle, scores.chainErle, scores.nearKept, scores.nearHeard,
              100.0 * scores.nearKeptShare(), scores.echoWords, scores.remoteWords, 100.0 * scores.echoShare(),
              100.0 * cancelled.suppressedShare, 100.0 * doubleTalkFound, 100.0 * doubleTalkFalse);
        qInfo("%-10s local words lost: %s", qPrintable(condition), qPrintable(scores.nearLost.join(QLatin1Char(' '))));
        qInfo("%-10s chain ERLE without double-talk detection %5.1f dB", qPrintable(condition), baselineChainErle);

        QVERIFY2(scores.echoShare() <= 0.02, qPrintable(QString::number(scores.echoShare())));
        QVERIFY2(scores.chainErle >= baselineChainErle - 3.0, qPrintable(QString::number(scores.chainErle)));
        // Without double-talk detection 7 to 11 % of these words were kept; with it 81 to 89 %.
        QVERIFY2(scores.nearKeptShare() >= 0.75, qPrintable(QString::number(scores.nearKeptShare())));
        // The aim is 95 %, not reached, and no canceller could reach it on this measure: the
        // microphone with its echo taken out exactly (the local voice and the microphone noise
        // alone, tools/study-echo-filter.py) keeps only 19 of these 27 words at 10 dB / 120 ms and
        // 20 at 6 dB / 200 ms, against 24 and 22 here. The recogniser loses them to the steady
        // microphone noise, and in that noisy recording it even hears other words ("a double dip a
        // photo id" for "a decision about the budget before Friday"), so it cannot serve as the
        // reference either (kelvra-double-talk-score scores such recordings).
    }
};

QTEST_GUILESS_MAIN(EchoDoubleTalkTest)
#include "test_echo_double_talk.moc"
