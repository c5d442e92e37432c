/*
 * Checks how diarizer intervals become "Other N" labels on remote transcript segments, and how the
 * whole-file pass drives the diarizer. The labelling tests call assignLabels() directly with
 * hand-made intervals. The diarize() tests pass in a fake diarizer whose outcomes and call records
 * live in one shared script object: a test sets the outcome beforehand and reads afterwards what
 * was called, although it never holds the offline diarizer itself.
 */
#include "transcript/speakers/anonymous_speaker_attributor.h"

#include "base/logger.h"
#include "base/paths.h"
#include "temp_home.h"

#include <QFile>
#include <QtTest>

using namespace kelvra;

namespace {

TranscriptSegment other(double start, double end, std::optional<QString> label = std::nullopt)
{
    TranscriptSegment segment;
    segment.speaker = Speaker::other;
    segment.text = QStringLiteral("text");
    segment.startTime = start;
    segment.endTime = end;
    segment.speakerLabel = std::move(label);
    return segment;
}

DiarizedSpeakerInterval interval(const char* speaker, double start, double end)
{
    return {QString::fromLatin1(speaker), start, end};
}

using Intervals = QVector<DiarizedSpeakerInterval>;
using Label = std::optional<QString>;

// Flushes first so that the newest messages are in the file. A log that cannot be opened reads as
// empty, which makes the caller's contains() check fail and print an empty log.
QString logText()
{
    KelvraLogger::flush();
    QFile file(Paths::kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An offline diarizer that answers from a script and counts what was asked of it.
struct FakeOfflineScript {
    // Counts calls of makeOfflineDiarizer(); 0 shows that the attributor did not even create a
    // diarizer.
    int made = 0;
    int prepared = 0;
    QStringList processed;
    // Both outcomes start as success, so a test sets just the one it is about.
    Status<> prepareResult = Ok{};
    Result<Intervals> processResult = Intervals{};
};

class FakeOffline : public OfflineSpeakerDiarizing {
public:
    explicit FakeOffline(std::shared_ptr<FakeOfflineScript> script) : m_script(std::move(script)) {}
    QCoro::Task<Status<>> prepareModels() override
    {
        ++m_script->prepared;
        const Status<> result = m_script->prepareResult; // QCoro moves from a non-const lvalue
        co_return result;
    }
    QCoro::Task<Result<Intervals>> process(QString wavPath) override
    {
        m_script->processed.append(wavPath);
        // Const for the same reason as in prepareModels(): the script keeps its result, and a
        // second run on the same script gets the same answer.
        const Result<Intervals> result = m_script->processResult;
        co_return result;
    }

private:
    std::shared_ptr<FakeOfflineScript> m_script;
};

class FakeDiarizer : public SpeakerDiarizer {
public:
    explicit FakeDiarizer(std::shared_ptr<FakeOfflineScript> script) : m_script(std::move(script)) {}
    QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> makeLiveDiarizer() override
    {
        // An error rather than a working object, so code that turned to the live diarizer here
        // would not get a usable one.
        co_return Error(QStringLiteral("Fake"), 0, QStringLiteral("not used"));
    }
    std::unique_ptr<OfflineSpeakerDiarizing> makeOfflineDiarizer() override
    {
        ++m_script->made;
        // The fake shares the script instead of copying it, so the counts can still be read after
        // the attributor has dropped the diarizer.
        return std::make_unique<FakeOffline>(m_script);
    }

private:
    std::shared_ptr<FakeOfflineScript> m_script;
};

} // namespace

class TestAnonymousSpeakerAttributor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs labelsOneSegment() once for each row that the function with the _data suffix
    // adds.
    void labelsOneSegment_data();
    void labelsOneSegment();
    void numbersSpeakersByFirstAppearanceOverTheWholeList();
    void leavesYouSegmentsAndEverythingButTheLabelAlone();
    void withoutUsableIntervalsReturnsTheSegmentsUnchanged();

    void diarizeWithoutSegmentsTouchesNothing();
    void diarizeReportsProgressAndLabels();
    void diarizePassesFailuresOn_data();
    void diarizePassesFailuresOn();
};

void TestAnonymousSpeakerAttributor::labelsOneSegment_data()
{
    // The column names and types have to match the QFETCH lines in labelsOneSegment(), which look
    // them up by name at run time.
    QTest::addColumn<Intervals>("intervals");
    QTest::addColumn<TranscriptSegment>("segment");
    QTest::addColumn<Label>("expected");

    // B is heard first although A sorts first by name, so the rows tell numbering by time from
    // numbering by identifier.
    const Intervals bThenA{interval("B", 0, 5), interval("A", 5, 9)};
    QTest::newRow("B first is Other 1") << bThenA << other(1, 2) << Label(QStringLiteral("Other 1"));
    QTest::newRow("A second is Other 2") << bThenA << other(6, 8) << Label(QStringLiteral("Other 2"));
    // The segment runs from 4 to 7 and the speakers change at 5. It starts in B's interval, so
    // going by the start alone would give Other 1.
    QTest::newRow("overlap 1 s with B, 2 s with A") << bThenA << other(4, 7) << Label(QStringLiteral("Other 2"));
    QTest::newRow("overlap 2 s with B, 1 s with A") << bThenA << other(3, 6) << Label(QStringLiteral("Other 1"));

    // Equal overlaps: the interval that sorts first wins, by start and then by identifier.
    QTest::newRow("equal overlap, earlier start wins")
        << Intervals{interval("A", 5, 9), interval("B", 0, 5)} << other(4, 6) << Label(QStringLiteral("Other 1"));
    // Z is named first (heard at 0 s); at 2 s both start, M sorts before Z and wins the tie.
    QTest::newRow("equal overlap and start, smaller identifier wins")
        << Intervals{interval("Z", 0, 1), interval("Z", 2, 6), interval("M", 2, 6)} << other(3, 4) << Label(QStringLiteral("Other 2"));

    // A zero-length segment counts as 0.2 s: 3.0-3.2 overlaps an interval starting at 3.1.
    QTest::newRow("zero length counts as 0.2 s")
        << Intervals{interval("A", 0, 2.9), interval("B", 3.1, 6)} << other(3.0, 3.0) << Label(QStringLiteral("Other 2"));
    // Without the 0.2 s rule this segment would lie in the gap and go to A by the midpoint.
    QTest::newRow("negative length counts as 0.2 s")
        << Intervals{interval("A", 0, 2.9), interval("B", 3.1, 6)} << other(3.0, 2.0) << Label(QStringLiteral("Other 2"));

    // In a gap: the interval nearest the segment's midpoint, if at most 1.0 s away.
    const Intervals apart{interval("A", 0, 5), interval("B", 20, 25)};
    // The midpoint is 5.8, which is 0.8 s after A ends at 5. The old label shows that a speaker
    // found this way replaces a label already there.
    QTest::newRow("0.8 s after the nearest end") << apart << other(5.7, 5.9, QStringLiteral("kept")) << Label(QStringLiteral("Other 1"));
    // The midpoint is 19.2 and B starts at 20; the distance counts the same before an interval as
    // after it.
    QTest::newRow("0.8 s before the nearest start") << apart << other(19.1, 19.3) << Label(QStringLiteral("Other 2"));
    // The midpoint is 6.0, and A ends at 5: the limit itself still counts. 5.75 and 6.25 have
    // exact binary forms, so rounding cannot push the distance past 1.0.
    QTest::newRow("exactly 1.0 s away") << apart << other(5.75, 6.25) << Label(QStringLiteral("Other 1"));
    // The midpoint is 6.2, so A is 1.2 s away and B 13.8 s. With nobody near enough, the old label
    // must survive rather than be cleared.
    QTest::newRow("1.2 s away keeps its label") << apart << other(6.1, 6.3, QStringLiteral("kept")) << Label(QStringLiteral("kept"));
    // The expected value is an empty optional, not an empty string.
    QTest::newRow("1.2 s away without a label stays without") << apart << other(6.1, 6.3) << Label();
    QTest::newRow("midpoint equally far from both: the earlier")
        << Intervals{interval("A", 0, 5), interval("B", 6, 9)} << other(5.25, 5.75) << Label(QStringLiteral("Other 1"));

    // X and Y start before A, so if they took part in the numbering, A would not be Other 1. An
    // interval that ends before it starts is dropped like one of no length.
    QTest::newRow("zero-length intervals are ignored")
        << Intervals{interval("X", 1, 1), interval("Y", 4, 3), interval("A", 10, 12)} << other(10, 11) << Label(QStringLiteral("Other 1"));
}

void TestAnonymousSpeakerAttributor::labelsOneSegment()
{
    QFETCH(Intervals, intervals);
    QFETCH(TranscriptSegment, segment);
    QFETCH(Label, expected);

    const auto labelled = AnonymousSpeakerAttributor::assignLabels({segment}, intervals);
    // Comes before the element access: QCOMPARE leaves the test function on a mismatch, so
    // labelled[0] is not read from an empty list.
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled[0].speakerLabel, expected);
}

void TestAnonymousSpeakerAttributor::numbersSpeakersByFirstAppearanceOverTheWholeList()
{
    // The list arrives out of order; names follow time order over the whole list, so a later,
    // longer list keeps the names of speakers heard earlier.
    const Intervals first{interval("7", 10, 12), interval("3", 2, 4)};
    // Adds a new speaker at 20 s and a second turn of "3" at 30 s. The entries of the first list
    // stay as they are, as when a recording has simply gone on.
    const Intervals longer{interval("7", 10, 12), interval("3", 2, 4), interval("9", 20, 22), interval("3", 30, 31)};
    const QVector<TranscriptSegment> segments{other(2, 3), other(10, 11), other(20, 21), other(30, 31)};

    // By start time "3" (2 s) comes before "7" (10 s), although "7" stands first in the list.
    const auto early = AnonymousSpeakerAttributor::assignLabels(segments, first);
    QCOMPARE(early[0].speakerLabel, Label(QStringLiteral("Other 1")));
    QCOMPARE(early[1].speakerLabel, Label(QStringLiteral("Other 2")));
    QCOMPARE(early[2].speakerLabel, Label()); // nothing within 1 s yet

    const auto later = AnonymousSpeakerAttributor::assignLabels(segments, longer);
    QCOMPARE(later[0].speakerLabel, Label(QStringLiteral("Other 1")));
    QCOMPARE(later[1].speakerLabel, Label(QStringLiteral("Other 2")));
    QCOMPARE(later[2].speakerLabel, Label(QStringLiteral("Other 3")));
    // The second turn of "3" gets its first name back instead of a fourth one.
    QCOMPARE(later[3].speakerLabel, Label(QStringLiteral("Other 1")));
}

void TestAnonymousSpeakerAttributor::leavesYouSegmentsAndEverythingButTheLabelAlone()
{
    TranscriptSegment you;
    you.speaker = Speaker::you;
    you.text = QStringLiteral(" mine ");
    you.startTime = 1;
    you.endTime = 3;
    TranscriptSegment remote = other(1, 3);
    // The outer spaces, the word list and the provisional flag are there to expose trimming, or a
    // segment rebuilt from only some of its fields.
    remote.text = QStringLiteral(" theirs ");
    remote.words = QVector<TranscriptWord>{{QStringLiteral("theirs"), 1.5, 2.5}};
    remote.isProvisional = true;

    const auto labelled = AnonymousSpeakerAttributor::assignLabels({you, remote}, {interval("A", 0, 5)});
    QCOMPARE(labelled.size(), 2);
    QCOMPARE(labelled[0], you); // inside A's interval, still no label
    // A copy of the input with just the label changed, so the comparison covers the other fields
    // as well.
    TranscriptSegment expected = remote;
    expected.speakerLabel = QStringLiteral("Other 1");
    QCOMPARE(labelled[1], expected);
}

void TestAnonymousSpeakerAttributor::withoutUsableIntervalsReturnsTheSegmentsUnchanged()
{
    // One segment with an old label and one without: the label must be neither cleared nor
    // renumbered, and none may be added.
    const QVector<TranscriptSegment> segments{other(0, 1, QStringLiteral("Other 4")), other(2, 3)};
    QCOMPARE(AnonymousSpeakerAttributor::assignLabels(segments, {}), segments);
    // This list is not empty, but its one interval has no length. If it counted, it would lie 0.5
    // s from the second segment's midpoint of 2.5 and give that segment a label.
    QCOMPARE(AnonymousSpeakerAttributor::assignLabels(segments, {interval("A", 2, 2)}), segments);
}

// No segments is a success with an empty result, not an error, even though the path names no real
// recording. The empty progress list and the count of 0 show that diarize() returns before its
// first message and before making a diarizer.
void TestAnonymousSpeakerAttributor::diarizeWithoutSegmentsTouchesNothing()
{
    auto script = std::make_shared<FakeOfflineScript>();
    QStringList progress;
    // waitFor() returns only when the task has finished, so the callback may capture local
    // variables by reference.
    auto result = QCoro::waitFor(AnonymousSpeakerAttributor::diarize(
        {}, QStringLiteral("/nowhere.wav"),
        [&](QString status) -> QCoro::Task<> {
            progress.append(status);
            co_return;
        },
        std::make_shared<FakeDiarizer>(script)));
    QVERIFY(result.hasValue());
    QVERIFY(result->isEmpty());
    QVERIFY(progress.isEmpty());
    QCOMPARE(script->made, 0);
}

void TestAnonymousSpeakerAttributor::diarizeReportsProgressAndLabels()
{
    // Set up before diarize() runs, because its log line is read back from app.log further down.
    // The object has to live until the last logText() call.
    testing::TempHome home;
    QVERIFY(QDir().mkpath(home.kelvraHome()));
    auto script = std::make_shared<FakeOfflineScript>();
    // "1" is heard before "0", so the names must follow time and not the diarizer's own numbers.
    // Three intervals from two speakers also let the log check tell the two counts apart.
    script->processResult = Intervals{interval("1", 0, 4), interval("0", 4, 8), interval("1", 8, 9)};
    QStringList progress;
    auto result = QCoro::waitFor(AnonymousSpeakerAttributor::diarize(
        {other(0.5, 3), other(5, 7)}, QStringLiteral("/rec/system.wav"),
        [&](QString status) -> QCoro::Task<> {
            progress.append(status);
            co_return;
        },
        std::make_shared<FakeDiarizer>(script)));

    QVERIFY(result.hasValue());
    QCOMPARE(result->size(), 2);
    QCOMPARE(result->at(0).speakerLabel, Label(QStringLiteral("Other 1")));
    QCOMPARE(result->at(1).speakerLabel, Label(QStringLiteral("Other 2")));
    // Compares texts and order exactly, so a reworded, missing or additional message fails here.
    QCOMPARE(progress, (QStringList{QStringLiteral("Preparing speaker identification model..."), QStringLiteral("Identifying remote speakers...")}));
    // Checked before the second run below, which uses the same script and raises these counts
    // again.
    QCOMPARE(script->prepared, 1);
    QCOMPARE(script->processed, QStringList{QStringLiteral("/rec/system.wav")});
    // The line break at the end is part of the match; without it, "intervals=3" would also be
    // found in "intervals=30".
    QVERIFY2(logText().contains(QStringLiteral("[diarization] Offline diarization finished speakers=2 intervals=3\n")), qPrintable(logText()));

    // A missing progress callback is fine.
    auto quiet = QCoro::waitFor(AnonymousSpeakerAttributor::diarize({other(0.5, 3)}, QStringLiteral("/rec/system.wav"), {},
                                                                    std::make_shared<FakeDiarizer>(script)));
    QVERIFY(quiet.hasValue());
    QCOMPARE(quiet->at(0).speakerLabel, Label(QStringLiteral("Other 1")));
}

// The number of progress messages shows how far diarize() got: a failed prepareModels() ends it
// after the first message, a failed process() after the second.
void TestAnonymousSpeakerAttributor::diarizePassesFailuresOn_data()
{
    QTest::addColumn<bool>("failPrepare");
    QTest::addColumn<int>("expectedProgressCount");
    QTest::newRow("models") << true << 1;
    QTest::newRow("processing") << false << 2;
}

void TestAnonymousSpeakerAttributor::diarizePassesFailuresOn()
{
    QFETCH(bool, failPrepare);
    QFETCH(int, expectedProgressCount);
    // Domain, code and text are all set, so the comparison below notices an error that was wrapped
    // or replaced on its way out.
    const Error failure(QStringLiteral("Fake"), 3, QStringLiteral("the models are not there"));
    auto script = std::make_shared<FakeOfflineScript>();
    // Only one step fails per row; the other keeps its default success.
    if (failPrepare) {
        script->prepareResult = failure;
    } else {
        script->processResult = failure;
    }
    int progressCount = 0;
    auto result = QCoro::waitFor(AnonymousSpeakerAttributor::diarize(
        {other(0, 1)}, QStringLiteral("/rec/system.wav"),
        [&](QString) -> QCoro::Task<> {
            ++progressCount;
            co_return;
        },
        std::make_shared<FakeDiarizer>(script)));
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error(), failure);
    QCOMPARE(progressCount, expectedProgressCount);
    // After a failed preparation process() must not be called at all; otherwise it is called once,
    // without a retry.
    QCOMPARE(script->processed.size(), failPrepare ? 0 : 1);
}

// waitFor() may need an event loop, and that needs the QCoreApplication this main creates. No
// display is required.
QTEST_GUILESS_MAIN(TestAnonymousSpeakerAttributor)
#include "test_anonymous_speaker_attributor.moc"
