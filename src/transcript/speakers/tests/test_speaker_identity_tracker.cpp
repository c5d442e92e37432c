#include "transcript/speakers/speaker_identity_tracker.h"

#include <QtTest>

#include <cmath>
#include <map>
#include <random>

using namespace kelvra;

namespace {

// Synthetic speaker embeddings with the statistics of a real speaker-embedding model on meeting
// speech (assumed, not measured here): 192 dimensions; two 4 s stretches of one voice have a
// cosine similarity of about 0.65, of two different voices about 0.25 (they share the room, the
// codec and the language, modelled by one common component); shorter stretches are noisier.
class SyntheticVoices {
public:
    static constexpr int kDimensions = 192;

    explicit SyntheticVoices(unsigned seed) : m_random(seed) { m_common = unitVector(); }

    // A voice: the common component plus its own direction.
    std::vector<double> voice()
    {
        const std::vector<double> own = unitVector();
        std::vector<double> v(kDimensions);
        for (int i = 0; i < kDimensions; ++i) {
            v[i] = 0.62 * m_common[i] + 0.785 * own[i];
        }
        return v;
    }

    // A stretch of speech of that voice: the voice plus noise, about 0.73 of its length for 4 s of
    // speech and growing as the stretch gets shorter.
    std::vector<float> stretch(const std::vector<double>& voice, double seconds = 4.0)
    {
        std::normal_distribution<double> noise(0.0, 0.73 * std::sqrt(4.0 / seconds) / std::sqrt(double(kDimensions)));
        std::vector<float> e(kDimensions);
        for (int i = 0; i < kDimensions; ++i) {
            e[i] = static_cast<float>(voice[i] + noise(m_random));
        }
        return e;
    }

    std::mt19937& random() { return m_random; }

private:
    std::vector<double> unitVector()
    {
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<double> v(kDimensions);
        double sum = 0;
        for (double& x : v) {
            x = gauss(m_random);
            sum += x * x;
        }
        for (double& x : v) {
            x /= std::sqrt(sum);
        }
        return v;
    }

    std::mt19937 m_random;
    std::vector<double> m_common;
};

SpeakerIdentityTracker::ChunkSpeaker speaker(std::vector<float> embedding, double seconds = 4)
{
    return {std::move(embedding), seconds};
}

} // namespace

class TestSpeakerIdentityTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void syntheticVoicesHaveTheAssumedSimilarities();
    void aSpeakerKeepsItsIdentifierAcrossChunks();
    void speakersOfOneChunkNeverShareAnIdentifier();
    void unusableEmbeddingsStartANewSpeaker();
    void followsFourVoicesThroughAMeeting();
};

void TestSpeakerIdentityTracker::syntheticVoicesHaveTheAssumedSimilarities()
{
    SyntheticVoices voices(7);
    double same = 0;
    double different = 0;
    constexpr int kTrials = 200;
    for (int i = 0; i < kTrials; ++i) {
        const auto a = voices.voice();
        const auto b = voices.voice();
        const auto a1 = voices.stretch(a);
        same += SpeakerIdentityTracker::cosineSimilarity(a1, voices.stretch(a));
        different += SpeakerIdentityTracker::cosineSimilarity(a1, voices.stretch(b));
    }
    QVERIFY2(std::abs(same / kTrials - 0.65) < 0.05, qPrintable(QString::number(same / kTrials)));
    QVERIFY2(std::abs(different / kTrials - 0.25) < 0.05, qPrintable(QString::number(different / kTrials)));
}

void TestSpeakerIdentityTracker::aSpeakerKeepsItsIdentifierAcrossChunks()
{
    SyntheticVoices voices(11);
    const auto a = voices.voice();
    const auto b = voices.voice();
    const auto c = voices.voice();
    SpeakerIdentityTracker tracker;

    QCOMPARE(tracker.assign({speaker(voices.stretch(a))}), QVector<QString>{QStringLiteral("0")});
    QCOMPARE(tracker.assign({speaker(voices.stretch(b))}), QVector<QString>{QStringLiteral("1")});
    // Chunk 3: A again (listed second) and a voice not heard before.
    QCOMPARE(tracker.assign({speaker(voices.stretch(c)), speaker(voices.stretch(a))}),
             (QVector<QString>{QStringLiteral("2"), QStringLiteral("0")}));
    QCOMPARE(tracker.speakerCount(), 3);
    QCOMPARE(tracker.assign({}), QVector<QString>{});
}

void TestSpeakerIdentityTracker::speakersOfOneChunkNeverShareAnIdentifier()
{
    // Two stretches of the same voice in one chunk (the diarizer split it): the closer one keeps
    // the identifier and the other becomes a speaker of its own rather than a merge.
    const std::vector<float> known{1, 0, 0};
    SpeakerIdentityTracker tracker;
    QCOMPARE(tracker.assign({speaker(known)}), QVector<QString>{QStringLiteral("0")});
    QCOMPARE(tracker.assign({speaker({0.8f, 0.6f, 0}), speaker({0.95f, 0.31f, 0})}),
             (QVector<QString>{QStringLiteral("1"), QStringLiteral("0")}));
}

void TestSpeakerIdentityTracker::unusableEmbeddingsStartANewSpeaker()
{
    SpeakerIdentityTracker tracker;
    QCOMPARE(tracker.assign({speaker({0, 0, 0})}), QVector<QString>{QStringLiteral("0")});
    QCOMPARE(tracker.assign({speaker({1, 0, 0})}), QVector<QString>{QStringLiteral("1")});
    QCOMPARE(tracker.assign({speaker({1, 0})}), QVector<QString>{QStringLiteral("2")}); // other length
    QCOMPARE(tracker.assign({speaker({0, 0, 0})}), QVector<QString>{QStringLiteral("3")});
    QCOMPARE(tracker.assign({speaker({0.9f, 0.1f, 0})}), QVector<QString>{QStringLiteral("1")});
}

void TestSpeakerIdentityTracker::followsFourVoicesThroughAMeeting()
{
    // 90 chunks of 10 s, each with one to three of four voices and 1-8 s of speech each. Every
    // chunk speaker's identifier is checked against the identifier its voice got first. (At the
    // old default of 0.5 this meeting gets a fifth speaker.)
    SyntheticVoices voices(2024);
    std::vector<std::vector<double>> people;
    for (int i = 0; i < 4; ++i) {
        people.push_back(voices.voice());
    }
    std::uniform_int_distribution<int> speakerCount(1, 3);
    std::uniform_real_distribution<double> seconds(1.0, 8.0);

    SpeakerIdentityTracker tracker;
    std::map<int, QString> identifierOf;
    int checked = 0;
    int wrong = 0;
    for (int chunk = 0; chunk < 90; ++chunk) {
        std::vector<int> present{0, 1, 2, 3};
        std::shuffle(present.begin(), present.end(), voices.random());
        present.resize(static_cast<std::size_t>(speakerCount(voices.random())));
        std::vector<SpeakerIdentityTracker::ChunkSpeaker> observed;
        for (int person : present) {
            const double spoken = seconds(voices.random());
            observed.push_back(speaker(voices.stretch(people[person], spoken), spoken));
        }
        const QVector<QString> identifiers = tracker.assign(observed);
        for (std::size_t i = 0; i < present.size(); ++i) {
            const auto known = identifierOf.find(present[i]);
            if (known == identifierOf.end()) {
                identifierOf[present[i]] = identifiers[static_cast<qsizetype>(i)];
            } else {
                ++checked;
                wrong += known->second != identifiers[static_cast<qsizetype>(i)] ? 1 : 0;
            }
        }
    }
    QVERIFY(checked > 100);
    QVERIFY2(wrong * 50 <= checked, qPrintable(QStringLiteral("%1 of %2 wrong").arg(wrong).arg(checked)));
    QCOMPARE(tracker.speakerCount(), 4);
}

QTEST_GUILESS_MAIN(TestSpeakerIdentityTracker)
#include "test_speaker_identity_tracker.moc"
