/*
 * Checks the window plan against lists worked out by hand, then feeds tables of per-window
 * speakers to the stitcher and compares the session intervals. Both halves use the same 25 s plan,
 * so a stretch in a case can be placed by adding 0, 8 or 16 s for its window and cutting it at 9
 * and 17 s.
 */
#include "transcript/speakers/windowed_diarization.h"

#include <QtTest>

using namespace kelvra;

namespace {

// Ten samples a second keeps the numbers readable: windows of 10 s overlapping by 2 s start at 0,
// 8 and 16 s; the borders are at 9 and 17 s.
constexpr int kRate = 10;
constexpr DiarizationWindowing kWindowing{10, 2};

// Three voices the embedding model tells apart perfectly.
const std::vector<float> voiceA{1, 0, 0};
// Orthogonal to the others: the cosine similarity is 1 for the same voice and 0 for two different
// ones, so the results do not hinge on the exact threshold.
const std::vector<float> voiceB{0, 1, 0};
const std::vector<float> voiceC{0, 0, 1};

using Stretch = WindowSpeakers::Stretch;

struct Window {
    std::vector<Stretch> stretches;                   // seconds from the window's first sample
    // A speaker that has stretches but no entry here stands for one with too little speech to
    // describe.
    std::map<int, std::vector<float>> voices;         // local speaker → embedding
};

// A case may list fewer windows than the plan has; the remaining ones are simply not added.
struct Case {
    const char* name;
    std::vector<Window> windows; // in order, over a 25 s recording
    QVector<DiarizedSpeakerInterval> expected;
};

QString describe(const QVector<DiarizedSpeakerInterval>& intervals)
{
    QStringList parts;
    for (const auto& interval : intervals) {
        parts.append(QStringLiteral("%1 %2-%3").arg(interval.speakerID).arg(interval.startTime).arg(interval.endTime));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestWindowedDiarization : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsCoverTheRecordingOnceWithBordersInTheOverlaps();
    void stitchingLinksSpeakersAndCountsOverlapsOnce();
};

void TestWindowedDiarization::windowsCoverTheRecordingOnceWithBordersInTheOverlaps()
{
    const auto windows = planDiarizationWindows(250, kRate, kWindowing);
    // The third window starts at sample 160 and has only 90 left, so it is shorter and owns
    // everything up to 25 s.
    const std::vector<DiarizationWindow> expected{{0, 100, 0, 9}, {80, 100, 9, 17}, {160, 90, 17, 25}};
    QCOMPARE(windows, expected);

    // A recording that ends exactly with a window needs no further one.
    QCOMPARE(planDiarizationWindows(180, kRate, kWindowing), (std::vector<DiarizationWindow>{{0, 100, 0, 9}, {80, 100, 9, 18}}));
    // One window, of the recording's own length, when it fits or the plan makes no sense.
    for (const auto& [samples, windowing] : std::vector<std::pair<std::int64_t, DiarizationWindowing>>{
             {100, kWindowing}, {37, kWindowing}, {250, {0, 2}}, {250, {10, 10}}, {250, {10, 12}}}) {
        // The first two recordings fit in one window. In the others the window is zero, or the
        // overlap leaves a step of 0 or -2 s, which could never advance.
        QCOMPARE(planDiarizationWindows(samples, kRate, windowing),
                 (std::vector<DiarizationWindow>{{0, samples, 0, double(samples) / kRate}}));
    }
    QVERIFY(planDiarizationWindows(0, kRate, kWindowing).empty());

    // Two hours in ten-minute windows: every sample read, owned parts back to back.
    const std::int64_t twoHours = 2LL * 3600 * 16000;
    const auto long_ = planDiarizationWindows(twoHours, 16000, {600, 30});
    // Windows start every 570 s. The one at 11 × 570 = 6270 s ends at 6870 s, short of 7200, so a
    // thirteenth starts at 6840 s and reads the last 360 s.
    QCOMPARE(long_.size(), std::size_t(13));
    QCOMPARE(long_.back().firstSample + long_.back().sampleCount, twoHours);
    for (std::size_t i = 1; i < long_.size(); ++i) {
        QCOMPARE(long_[i].ownedStart, long_[i - 1].ownedEnd);
        QVERIFY(long_[i].firstSample < long_[i - 1].firstSample + long_[i - 1].sampleCount);
        QVERIFY(long_[i].sampleCount <= 600 * 16000);
    }
}

void TestWindowedDiarization::stitchingLinksSpeakersAndCountsOverlapsOnce()
{
    // In the first case voice A is cut to 5-9 in one window and 9-12 in the next, which join to
    // 5-12. In the third, the second window's 8.2-8.8 lies before the border and vanishes. In the
    // fifth, the gap from 8.9 to 9.6 is 0.7 s, above the 0.5 s limit, so two intervals remain.
    const std::vector<Case> cases{
        {"a turn over a border keeps its speaker, whatever number the next window gives it",
         {{{{5, 10, 0}}, {{0, voiceA}}}, {{{0, 4, 1}, {5, 7, 0}}, {{0, voiceB}, {1, voiceA}}}},
         {{"0", 5, 12}, {"1", 13, 15}}},
        {"a voice first heard in a later window is a new speaker",
         {{{{1, 4, 0}}, {{0, voiceA}}}, {{{3, 6, 0}}, {{0, voiceC}}}, {{{4, 6, 0}}, {{0, voiceA}}}},
         {{"0", 1, 4}, {"1", 11, 14}, {"0", 20, 22}}},
        {"speech that both windows hear in their overlap is counted once",
         {{{{8.2, 8.8, 0}, {8.5, 9.5, 1}}, {{0, voiceB}, {1, voiceA}}}, {{{0.2, 0.8, 0}, {0.5, 1.5, 1}}, {{0, voiceB}, {1, voiceA}}}},
         {{"0", 8.2, 8.8}, {"1", 8.5, 9.5}}},
        {"a speaker too short to describe is left out",
         {{{{1, 2, 0}, {3, 3.2, 1}}, {{0, voiceA}}}},
         {{"0", 1, 2}}},
        {"the same voice after a pause at the border is a second interval",
         {{{{6, 8.9, 0}}, {{0, voiceA}}}, {{{1.6, 3, 0}}, {{0, voiceA}}}},
         {{"0", 6, 8.9}, {"0", 9.6, 11}}},
        {"two voices swapping numbers between windows keep their identities",
         {{{{1, 3, 0}, {4, 6, 1}}, {{0, voiceA}, {1, voiceB}}}, {{{3, 5, 0}, {6, 7, 1}}, {{0, voiceB}, {1, voiceA}}}},
         {{"0", 1, 3}, {"1", 4, 6}, {"1", 11, 13}, {"0", 14, 15}}},
    };
    const auto windows = planDiarizationWindows(250, kRate, kWindowing);
    for (const Case& test : cases) {
        // A new stitcher for each case, because identifiers and earlier intervals carry over from
        // one add() to the next.
        WindowedDiarizationStitcher stitcher(kRate);
        for (std::size_t i = 0; i < test.windows.size(); ++i) {
            WindowSpeakers found;
            found.stretches = test.windows[i].stretches;
            for (const auto& [speaker, voice] : test.windows[i].voices) {
                found.embeddings[speaker] = {voice, 2.0};
            }
            stitcher.add(windows[i], found);
        }
        QVERIFY2(stitcher.intervals() == test.expected,
                 qPrintable(QStringLiteral("%1: got %2").arg(QString::fromUtf8(test.name), describe(stitcher.intervals()))));
    }
}

QTEST_GUILESS_MAIN(TestWindowedDiarization)
#include "test_windowed_diarization.moc"
