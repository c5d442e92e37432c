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
#include "audio/wav_file.h"
#include "transcription/testing/pocketsphinx_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace kelvra;

namespace {

const QString fixtureFolder = QStringLiteral(KELVRA_DOUBLE_TALK_FIXTURE);

struct Span {
    double start = 0;
    double end = 0;
};

struct Utterance {
    QString speaker; // "far" or "near"
    Span span;
};

struct Stretch {
    QString kind; // "farOnly", "nearOnly", "doubleTalk"
    Span span;
    bool learning = false; // the first far-end stretch, while the filter converges
};

struct Word {
    QString text;
    double middle = 0;
};

struct Fixture {
    std::vector<Utterance> utterances;
    std::vector<Stretch> stretches;
    QStringList conditions;
    std::vector<float> far;
    std::vector<float> near;

    static std::optional<Fixture> load()
    {
        QFile file(fixtureFolder + QStringLiteral("/fixture.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        Fixture fixture;
        for (const QJsonValue& value : root.value(QLatin1String("utterances")).toArray()) {
            const QJsonObject u = value.toObject();
            fixture.utterances.push_back({u.value(QLatin1String("speaker")).toString(),
                                          {u.value(QLatin1String("start")).toDouble(), u.value(QLatin1String("end")).toDouble()}});
        }
        for (const QJsonValue& value : root.value(QLatin1String("stretches")).toArray()) {
            const QJsonObject s = value.toObject();
            fixture.stretches.push_back({s.value(QLatin1String("kind")).toString(),
                                         {s.value(QLatin1String("start")).toDouble(), s.value(QLatin1String("end")).toDouble()},
                                         s.value(QLatin1String("learning")).toBool()});
        }
        for (const QJsonValue& value : root.value(QLatin1String("conditions")).toArray()) {
            fixture.conditions << value.toObject().value(QLatin1String("name")).toString();
        }
        fixture.far = samples(QStringLiteral("far.wav"));
        fixture.near = samples(QStringLiteral("near.wav"));
        if (fixture.far.empty() || fixture.far.size() != fixture.near.size() || fixture.conditions.isEmpty()) {
            return std::nullopt;
        }
        return fixture;
    }

    static std::vector<float> samples(const QString& name) { return WAVFile::loadSamples(fixtureFolder + QLatin1Char('/') + name).valueOr({}); }
};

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

std::vector<Word> recognize(PocketSphinxService& recognizer, const std::vector<float>& samples)
{
    std::vector<Word> words;
    const auto segments = recognizer.recognize(samples);
    if (!segments) {
        return words;
    }
    for (const TranscriptSegment& segment : *segments) {
        for (const TranscriptWord& word : segment.words.value_or(QVector<TranscriptWord>{})) {
            words.push_back({word.text.toLower(), (word.startTime + word.endTime) / 2});
        }
    }
    return words;
}

std::vector<Word> within(const std::vector<Word>& words, Span span)
{
    std::vector<Word> inside;
    std::copy_if(words.begin(), words.end(), std::back_inserter(inside),
                 [&](const Word& w) { return w.middle >= span.start && w.middle < span.end; });
    return inside;
}

// Which words of `a` belong to a longest common subsequence with `b` (by text).
std::vector<bool> commonWords(const std::vector<Word>& a, const std::vector<Word>& b)
{
    std::vector<std::vector<int>> length(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            length[i][j] = a[i].text == b[j].text ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
        }
    }
    std::vector<bool> matched(a.size(), false);
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].text == b[j].text) {
            matched[i++] = true;
            ++j;
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return matched;
}

int countCommon(const std::vector<Word>& a, const std::vector<Word>& b)
{
    const auto matched = commonWords(a, b);
    return static_cast<int>(std::count(matched.begin(), matched.end(), true));
}

double energy(const std::vector<float>& x, Span span)
{
    const auto from = std::min(static_cast<std::size_t>(span.start * 16000), x.size());
    const auto to = std::min(static_cast<std::size_t>(span.end * 16000), x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum;
}

// Share of the frames within the stretches of `kind` that were taken for double talk.
double doubleTalkShare(const std::vector<bool>& doubleTalk, const std::vector<Stretch>& stretches, const QString& kind)
{
    std::size_t frames = 0;
    std::size_t detected = 0;
    for (const Stretch& stretch : stretches) {
        if (stretch.kind != kind || stretch.learning) {
            continue;
        }
        for (auto f = static_cast<std::size_t>(stretch.span.start * 100); f < static_cast<std::size_t>(stretch.span.end * 100) && f < doubleTalk.size(); ++f) {
            ++frames;
            detected += doubleTalk[f] ? 1 : 0;
        }
    }
    return frames > 0 ? static_cast<double>(detected) / static_cast<double>(frames) : 0.0;
}

double decibels(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-12)); }

struct Scores {
    double filterErle = 0;  // dB, far-end-only stretches after the first
    double chainErle = 0;   // dB, the same stretches
    int nearKept = 0;       // local words of the double-talk stretches recognised in the cleaned microphone
    int nearHeard = 0;      // ... and in the clean local recording
    int echoWords = 0;      // remote words recognised in the cleaned microphone
    int remoteWords = 0;    // ... and in the far end itself
    double suppressedShare = 0;
    double doubleTalkDetected = 0; // share of the double-talk stretches' frames taken for double talk
    double doubleTalkFalse = 0;    // ... and of the far-end-only stretches' frames

    double nearKeptShare() const { return nearHeard > 0 ? static_cast<double>(nearKept) / nearHeard : 0.0; }
    double echoShare() const { return remoteWords > 0 ? static_cast<double>(echoWords) / remoteWords : 1.0; }
};

// Seconds after a remote sentence during which its echo may still be heard: the fixture's longest
// bulk delay plus the reflections' tail.
constexpr double echoReach = 0.45;
// Seconds by which a recognised word's middle may fall outside the stretch it belongs to.
constexpr double wordSlack = 0.3;

} // namespace

class EchoDoubleTalkTest : public QObject {
    Q_OBJECT

    std::optional<Fixture> m_fixture;
    PocketSphinxService m_recognizer;
    std::vector<Word> m_nearWords;   // the clean local recording, as recognised
    std::vector<Word> m_remoteWords; // the far end, as recognised

    // Echo return loss enhancement of the whole chain in the far-end-only stretches after the first.
    double chainErle(const std::vector<float>& echo, const Cancelled& cancelled) const
    {
        double echoEnergy = 0;
        double chainEnergy = 0;
        for (const Stretch& stretch : m_fixture->stretches) {
            if (stretch.kind == QLatin1String("farOnly") && !stretch.learning) {
                echoEnergy += energy(echo, stretch.span);
                chainEnergy += energy(cancelled.cleaned, stretch.span);
            }
        }
        return decibels(echoEnergy / chainEnergy);
    }

    Scores score(const std::vector<float>& echo, const Cancelled& cancelled)
    {
        Scores scores;
        double echoEnergy = 0;
        double filterEnergy = 0;
        for (const Stretch& stretch : m_fixture->stretches) {
            if (stretch.kind == QLatin1String("farOnly") && !stretch.learning) {
                echoEnergy += energy(echo, stretch.span);
                filterEnergy += energy(cancelled.filtered, stretch.span);
            }
        }
        scores.filterErle = decibels(echoEnergy / filterEnergy);
        scores.chainErle = chainErle(echo, cancelled);
        scores.suppressedShare = cancelled.suppressedShare;
        scores.doubleTalkDetected = doubleTalkShare(cancelled.doubleTalk, m_fixture->stretches, QStringLiteral("doubleTalk"));
        scores.doubleTalkFalse = doubleTalkShare(cancelled.doubleTalk, m_fixture->stretches, QStringLiteral("farOnly"));

        const std::vector<Word> heard = recognize(m_recognizer, cancelled.cleaned);
        for (const Stretch& stretch : m_fixture->stretches) {
            if (stretch.kind == QLatin1String("doubleTalk")) {
                const Span window{stretch.span.start - wordSlack, stretch.span.end + wordSlack};
                const std::vector<Word> clean = within(m_nearWords, window);
                scores.nearKept += countCommon(clean, within(heard, window));
                scores.nearHeard += static_cast<int>(clean.size());
            }
        }
        for (const Utterance& utterance : m_fixture->utterances) {
            if (utterance.speaker != QLatin1String("far")) {
                continue;
            }
            const Span window{utterance.span.start, utterance.span.end + echoReach};
            const std::vector<Word> remote = within(m_remoteWords, {utterance.span.start, utterance.span.end + wordSlack});
            // Words of the local voice are taken out first: they may well repeat a remote word.
            const std::vector<Word> candidates = within(heard, window);
            const std::vector<bool> local = commonWords(candidates, within(m_nearWords, {window.start - wordSlack, window.end + wordSlack}));
            std::vector<Word> rest;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (!local[i]) {
                    rest.push_back(candidates[i]);
                }
            }
            scores.echoWords += countCommon(rest, remote);
            scores.remoteWords += static_cast<int>(remote.size());
        }
        return scores;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(PocketSphinxService::isAvailable(), "PocketSphinx's English model is missing; scripts/setup installs it");
        m_fixture = Fixture::load();
        QVERIFY2(m_fixture, qPrintable(QStringLiteral("the fixture in %1 is missing or damaged").arg(fixtureFolder)));
        m_nearWords = recognize(m_recognizer, m_fixture->near);
        m_remoteWords = recognize(m_recognizer, m_fixture->far);
        QVERIFY(m_nearWords.size() > 30);
        QVERIFY(m_remoteWords.size() > 100);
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
        const std::vector<float> microphone = Fixture::samples(QStringLiteral("mic-%1.wav").arg(condition));
        const std::vector<float> echo = Fixture::samples(QStringLiteral("echo-%1.wav").arg(condition));
        QCOMPARE(microphone.size(), m_fixture->far.size());

        AcousticEchoCanceller canceller(0.5);
        const Scores scores = score(echo, cancel(canceller, microphone, m_fixture->far));
        // The suppressor's ratio rules alone, without double-talk detection, as the baseline.
        AcousticEchoCanceller baseline(0.5, AcousticEchoCanceller::DoubleTalkDetection::off);
        const double baselineChainErle = chainErle(echo, cancel(baseline, microphone, m_fixture->far));
        qInfo("%-10s filter ERLE %5.1f dB | chain ERLE %5.1f dB | local words kept %2d/%2d (%5.1f %%) | "
              "echo words under You %d/%d (%.1f %%) | suppressed %4.1f %% of frames | double talk found in %4.1f %% "
              "of its frames, in %4.1f %% of far-end-only ones",
              qPrintable(condition), scores.filterErle, scores.chainErle, scores.nearKept, scores.nearHeard,
              100.0 * scores.nearKeptShare(), scores.echoWords, scores.remoteWords, 100.0 * scores.echoShare(),
              100.0 * scores.suppressedShare, 100.0 * scores.doubleTalkDetected, 100.0 * scores.doubleTalkFalse);
        qInfo("%-10s chain ERLE without double-talk detection %5.1f dB", qPrintable(condition), baselineChainErle);

        QVERIFY2(scores.echoShare() <= 0.02, qPrintable(QString::number(scores.echoShare())));
        QVERIFY2(scores.chainErle >= baselineChainErle - 3.0, qPrintable(QString::number(scores.chainErle)));
        // Without double-talk detection 7 to 11 % of these words were kept; with it 81 to 89 %.
        QVERIFY2(scores.nearKeptShare() >= 0.75, qPrintable(QString::number(scores.nearKeptShare())));
        // The aim is 95 %, not reached yet. The gate is not what stands in the way: the adaptive
        // filter's output with no suppression at all keeps 25 of 27 words at 10 dB / 120 ms
        // (92.6 %), against 24 here; the echo the filter leaves under the local voice costs the rest.
    }
};

QTEST_GUILESS_MAIN(EchoDoubleTalkTest)
#include "test_echo_double_talk.moc"
