/*
 * Tests how microphone segments that merely repeat the system audio are dropped, and how the
 * survivors are merged with the system segments into one timeline. A segment can be dropped
 * because its words or characters match nearby system speech, or because it is much quieter than
 * system audio covering most of its span. Many rows sit exactly on a limit or just beside it, so
 * changing a threshold or swapping a strict comparison for an inclusive one shows up here.
 * Single-segment cases read the verdict from whether the returned list is empty.
 */
#include "transcript/transcript_merger.h"

#include <QTest>

using namespace kelvra;

namespace {

// The braces fill the segment by position, so this depends on the order of its fields. Word
// timings stay absent and the segment counts as confirmed.
TranscriptSegment seg(Speaker speaker, const char* text, double start, double end, std::optional<QString> label = std::nullopt)
{
    return {speaker, QString::fromUtf8(text), start, end, std::move(label), std::nullopt, false};
}
TranscriptSegment mic(const char* text, double start, double end) { return seg(Speaker::you, text, start, end); }
TranscriptSegment sys(const char* text, double start, double end) { return seg(Speaker::other, text, start, end); }

} // namespace

class TranscriptMergerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void transcriptMatching_data()
    {
        QTest::addColumn<TranscriptSegment>("micSegment");
        QTest::addColumn<QVector<TranscriptSegment>>("system");
        QTest::addColumn<bool>("echo");

        // Shared by most rows below: six words spoken from 10 to 13 s.
        const QVector<TranscriptSegment> thanks{sys("thanks everyone for joining us today", 10, 13)};
        // Five of the five microphone words appear in order; the extra "us" on the system side
        // costs nothing.
        QTest::newRow("five of five words in order") << mic("Thanks everyone for joining today", 10.5, 13) << thanks << true;
        // Both words match, so a share alone would call this an echo. A minimum word count has to
        // come first.
        QTest::newRow("two words are never an echo") << mic("Thanks everyone", 10.5, 12) << thanks << false;
        QTest::newRow("one word is never an echo") << mic("joining", 11, 12) << thanks << false;
        QTest::newRow("three words all in order") << mic("thanks for today", 10, 12) << thanks << true;
        // Two of three words are in order, about 0.67. That is above the 0.6 accepted for five
        // words below, so a text this short is held to a stricter share.
        QTest::newRow("three words, one out of order") << mic("today thanks for", 10, 12) << thanks << false;
        // "thanks for joining" gives 3/5 = 0.6, and the limit itself counts as an echo.
        QTest::newRow("three of five words are enough (0.6)")
            << mic("thanks for joining the call", 10, 13) << thanks << true;
        QTest::newRow("two of four words are not (0.5)") << mic("thanks maybe joining never", 10, 13) << thanks << false;
        // The gap is 16 - 13 = 3 s, measured from the system's end to the microphone's start, and
        // the limit is inclusive.
        QTest::newRow("system speech ending exactly 3 s before counts") << mic("thanks everyone for joining", 16, 18) << thanks << true;
        QTest::newRow("3.01 s before does not") << mic("thanks everyone for joining", 16.01, 18) << thanks << false;
        // The same window applies the other way round: the microphone ends at 7 and the system
        // starts at 10.
        QTest::newRow("starting exactly 3 s after the end counts")
            << mic("thanks everyone for joining", 5, 7) << thanks << true;
        // Each system piece alone covers three of six words, 0.5, which is too few. Only the
        // joined text reaches 6/6.
        QTest::newRow("nearby texts are concatenated in list order")
            << mic("we will ship the release tomorrow", 20, 23)
            << QVector<TranscriptSegment>{sys("we will ship", 19, 20.5), sys("the release tomorrow", 20.6, 22)} << true;
        // Words differ (split differently) but the characters match closely.
        QTest::newRow("character similarity catches re-split words")
            << mic("the road map for next quarter", 30, 33)
            << QVector<TranscriptSegment>{sys("roadmap for next quarter is ready", 30, 34)} << true;
        // The road map row shares just "for next quarter", 3/6 = 0.5, so its words are not enough.
        // Its 24 characters lie 3 edits from the system text, a similarity of 0.875. Here only
        // "for" is shared, one word of seven, and the characters do not come close either.
        QTest::newRow("different sentence at the same time")
            << mic("I think we should wait for legal", 30, 33)
            << QVector<TranscriptSegment>{sys("roadmap for next quarter is ready", 30, 34)} << false;
        // Without blanks both sides read "abcde", a perfect character match, yet five characters
        // are too few for that test to apply. As words they have nothing in common.
        QTest::newRow("short texts skip the character test")
            << mic("a b c d e", 1, 2) << QVector<TranscriptSegment>{sys("abcde", 1, 2)} << false;
    }

    void transcriptMatching()
    {
        QFETCH(TranscriptSegment, micSegment);
        QFETCH(QVector<TranscriptSegment>, system);
        QFETCH(bool, echo);
        // One microphone segment goes in, so an empty result means it was judged an echo.
        const auto kept = TranscriptMerger::suppressingEcho({micSegment}, system);
        QCOMPARE(kept.isEmpty(), echo);
    }

    void emptyInputsReturnTheMicrophoneUnchanged()
    {
        const QVector<TranscriptSegment> mics{mic("thanks everyone for joining", 0, 2)};
        // Without system speech there is nothing to echo, so the list comes back equal to the
        // input.
        QCOMPARE(TranscriptMerger::suppressingEcho(mics, {}), mics);
        QCOMPARE(TranscriptMerger::suppressingEcho({}, {sys("x", 0, 1)}), QVector<TranscriptSegment>{});
    }

    void coverage_data()
    {
        QTest::addColumn<QVector<TranscriptSegment>>("system");
        QTest::addColumn<double>("coverage");
        QTest::newRow("none") << QVector<TranscriptSegment>{} << 0.0;
        // The union runs from 1 to 6, so 5 of 10 seconds are covered. Adding the two lengths would
        // count the shared second twice and give 0.6.
        QTest::newRow("overlapping pieces merge") << QVector<TranscriptSegment>{sys("a", 1, 4), sys("b", 3, 6)} << 0.5;
        QTest::newRow("touching pieces merge") << QVector<TranscriptSegment>{sys("a", 0, 5), sys("b", 5, 20)} << 1.0;
        // Only 0 to 2 and 8 to 10 lie inside the span, so the coverage is 4/10.
        QTest::newRow("clipped to the span") << QVector<TranscriptSegment>{sys("a", -5, 2), sys("b", 8, 30)} << 0.4;
        // The later piece comes first, so merging cannot rely on the order of the input.
        QTest::newRow("unsorted input") << QVector<TranscriptSegment>{sys("b", 6, 7), sys("a", 0, 1)} << 0.2;
    }

    void coverage()
    {
        QFETCH(QVector<TranscriptSegment>, system);
        QFETCH(double, coverage);
        QCOMPARE(TranscriptMerger::systemSpeechCoverage(mic("m", 0, 10), system), coverage);
        // A span without length has coverage 0, whatever the system says, instead of a division by
        // zero.
        QCOMPARE(TranscriptMerger::systemSpeechCoverage(mic("m", 5, 5), system), 0.0);
    }

    void levelSuppression_data()
    {
        QTest::addColumn<float>("micLevel");
        QTest::addColumn<float>("systemLevel");
        QTest::addColumn<double>("systemEnd"); // system speech covers [0, systemEnd] of the mic's [0, 10]
        QTest::addColumn<bool>("dropped");
        // Meets all three conditions: system level above 0.003, ratio 0.1 below 0.12, and coverage
        // 0.7 of at least 0.65. Each later row moves one of them to its limit or across it.
        QTest::newRow("quiet mic under loud system") << 0.001F << 0.01F << 7.0 << true;
        // The system level must exceed 0.003. The comparison has to stay in float: widened to
        // double, 0.003F is slightly more than 0.003 and would pass.
        QTest::newRow("system level exactly 0.003 keeps") << 0.0001F << 0.003F << 7.0 << false;
        // The ratio must be strictly below 0.12, again in float. Widened to double, 0.12F is
        // slightly less than 0.12 and the segment would be dropped.
        QTest::newRow("ratio exactly 0.12 keeps") << 0.12F << 1.0F << 7.0 << false;
        QTest::newRow("ratio just under 0.12 drops") << 0.1199F << 1.0F << 7.0 << true;
        QTest::newRow("coverage 0.6 keeps") << 0.001F << 0.01F << 6.0 << false;
        // Unlike the two level limits, the coverage limit is inclusive: 6.5/10 = 0.65 is enough.
        QTest::newRow("coverage exactly 0.65 drops") << 0.001F << 0.01F << 6.5 << true;
    }

    void levelSuppression()
    {
        QFETCH(float, micLevel);
        QFETCH(float, systemLevel);
        QFETCH(double, systemEnd);
        QFETCH(bool, dropped);
        // Texts that never match, so only the levels decide.
        const QVector<TranscriptSegment> mics{mic("completely unrelated local words here", 0, 10)};
        const QVector<TranscriptSegment> system{sys("remote speech about other matters", 0, systemEnd)};
        // The level lists run parallel to the segment lists, with one entry for each segment.
        const auto kept = TranscriptMerger::suppressingEcho(mics, system, {micLevel}, {systemLevel});
        QCOMPARE(kept.isEmpty(), dropped);
    }

    void levelsOfTheWrongLengthFallBackToTranscripts()
    {
        const QVector<TranscriptSegment> mics{mic("completely unrelated local words here", 0, 10),
                                              mic("thanks everyone for joining today", 20, 23)};
        const QVector<TranscriptSegment> system{sys("remote speech about other matters", 0, 10),
                                                sys("thanks everyone for joining us today", 20, 23)};
        const auto byTranscript = TranscriptMerger::suppressingEcho(mics, system);
        // The words drop only the second segment; the first is unrelated to what the system said.
        QCOMPARE(byTranscript.size(), 1);
        // One level for two segments cannot be assigned, so the levels are ignored. If they were
        // used, the silent first segment would be dropped too.
        QCOMPARE(TranscriptMerger::suppressingEcho(mics, system, {0.0F}, {1.0F}), byTranscript);
        // A correct microphone list is not enough; the system list must match its segments as
        // well.
        QCOMPARE(TranscriptMerger::suppressingEcho(mics, system, {0.0F, 0.0F}, {1.0F}), byTranscript);
        // With matching lengths the levels drop the first one as well.
        QCOMPARE(TranscriptMerger::suppressingEcho(mics, system, {0.0F, 0.5F}, {1.0F, 1.0F}).size(), 0);
    }

    void zeroLengthSegmentsSurviveTheLevelTest()
    {
        const QVector<TranscriptSegment> mics{mic("unrelated words entirely", 5, 5)};
        const QVector<TranscriptSegment> system{sys("other things", 0, 10)};
        // Silence under loud system audio would normally be dropped, but a zero-length span has
        // coverage 0, which stays below 0.65.
        QCOMPARE(TranscriptMerger::suppressingEcho(mics, system, {0.0F}, {1.0F}).size(), 1);
    }

    void mergedTranscriptOrdersStablyWithMicFirst()
    {
        const QVector<TranscriptSegment> mics{mic("hello there", 5, 6), mic("thanks everyone for joining today", 10, 12),
                                              mic("local remark", 1, 2)};
        const QVector<TranscriptSegment> system{sys("remote at five", 5, 7), sys("thanks everyone for joining us today", 10, 12),
                                                sys("early remote", 0, 1)};
        // Echoes go first, then the rest is ordered by start time. Of the two "thanks everyone"
        // lines the system's copy remains, and at 5 s the microphone line precedes the remote one.
        const auto merged = TranscriptMerger::mergedTranscript(mics, system);
        QStringList texts;
        for (const auto& s : merged) texts << s.text;
        QCOMPARE(texts, QStringList({QStringLiteral("early remote"), QStringLiteral("local remark"), QStringLiteral("hello there"),
                                     QStringLiteral("remote at five"), QStringLiteral("thanks everyone for joining us today")}));
    }
};

QTEST_GUILESS_MAIN(TranscriptMergerTest)
#include "test_transcript_merger.moc"
