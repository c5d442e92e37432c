/*
 * Checks the text and time rules that turn overlapping recognition passes into one transcript. The
 * cases climb from plain strings (collapsing repeats, counting overlapping words) to splitting one
 * segment at a time, merging two lists, and reconciling a pass with what is already confirmed.
 * Later cases rest on the earlier rules, so a change in the phrase or split rules can also show up
 * as failures in the deduplication and reconciliation cases. The last case feeds one random stream
 * both to the free function with the whole confirmed list and to the stateful ConfirmedSegments,
 * and requires the same outcome.
 */
#include "transcription/streaming/confirmed_segments.h"
#include "transcription/streaming/segment_reconciliation.h"
#include "transcription/streaming/segment_split.h"
#include "transcription/streaming/transcript_text_repair.h"

#include <QTest>

#include <random>

using namespace kelvra;

namespace {

using Words = QVector<TranscriptWord>;

// Times are in seconds. Leaving out the words gives a segment with no word times, which makes
// splitting estimate token times from the segment's length instead of reading them.
TranscriptSegment seg(const QString& text, double start, double end, std::optional<Words> words = std::nullopt,
                      Speaker speaker = Speaker::you)
{
    TranscriptSegment segment;
    segment.speaker = speaker;
    segment.text = text;
    segment.startTime = start;
    segment.endTime = end;
    segment.words = std::move(words);
    return segment;
}

// Reduces segments to their texts in list order, so a failed comparison prints readable strings;
// times and flags have to be checked separately.
QStringList texts(const QVector<TranscriptSegment>& segments)
{
    QStringList list;
    for (const auto& segment : segments) {
        list.append(segment.text);
    }
    return list;
}

} // namespace

class SegmentReconciliationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void collapsesRepeatedPhrases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The last six words repeat the six before them and go, leaving eight. The leading run of
        // "the" stays, because a one-word repeat can be natural speech and does not count as a
        // phrase.
        QTest::newRow("fourteen words: phrase removed, single-word run kept")
            << "the the the cat sat on the mat the cat sat on the mat" << "the the the cat sat on the mat";
        // The outer blanks go but the double blank inside survives: below four words the text is
        // not split and joined again.
        QTest::newRow("three words are only trimmed") << "  so  so so " << "so  so so";
        // The surviving copy keeps its own punctuation, so "should," stays although the second
        // copy had no comma.
        QTest::newRow("case and punctuation ignored, first copy kept") << "We should, we should leave now" << "We should, leave now";
        // Eight words shrink to two. A single pass that removed one copy would leave "go on"
        // standing several times, so the search has to run again on its own result.
        QTest::newRow("repeats of repeats until fewer than four words") << "go on go on go on go on" << "go on";
        // Stripped of punctuation these words are all empty, and empty words must not count as
        // equal, or the line would collapse.
        QTest::newRow("punctuation-only words never match") << "- - - - - -" << "- - - - - -";
        // There is no repeat here, yet newline, tab and double blank each become one blank,
        // because a text of four or more words is rebuilt from its words.
        QTest::newRow("blanks normalised when four words or more") << " a  b\nc\td " << "a b c d";
        QTest::newRow("repeat in the middle") << "so I think I think we go" << "so I think we go";
        QTest::newRow("non-Latin words compared by letters") << "Grüße an alle Grüße an alle heute" << "Grüße an alle heute";
    }

    void collapsesRepeatedPhrases()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(collapseRepeatedPhrases(text), expected);
    }

    // Pins the phrase limit from both sides: a phrase of 25 words is not recognised as repeated,
    // one of 24 is.
    void longTextsSearchPhrasesOfAtMostTwentyFourWords()
    {
        QStringList phrase;
        for (int i = 0; i < 25; ++i) {
            phrase.append(QStringLiteral("p%1").arg(i));
        }
        // The 25 words differ from each other, so no shorter phrase repeats inside and the
        // unchanged result can come only from the limit.
        const QString twice25 = (phrase + phrase).join(QLatin1Char(' '));
        QCOMPARE(collapseRepeatedPhrases(twice25), twice25);
        phrase.removeLast();
        // Now 24 + 24 + 1 = 49 words go in and 24 + 1 = 25 come out; "end" shows that the text
        // after the repeat is preserved.
        QCOMPARE(collapseRepeatedPhrases((phrase + phrase + QStringList{QStringLiteral("end")}).join(QLatin1Char(' '))),
                 (phrase + QStringList{QStringLiteral("end")}).join(QLatin1Char(' ')));
    }

    void countsWordOverlap_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<int>("overlap");
        // The count is the length of the longest run that both ends the existing text and starts
        // the incoming one, here "ship it".
        QTest::newRow("two words") << "we should ship it" << "ship it today" << 2;
        QTest::newRow("case and punctuation") << "Then we ship It." << "it, then more" << 1;
        // Both "a b" and "a b a b" fit at the seam. Taking the shorter would leave two repeated
        // words behind, so 4 is expected.
        QTest::newRow("longest wins") << "a b a b" << "a b a b c" << 4;
        QTest::newRow("none") << "one two" << "three four" << 0;
        QTest::newRow("punctuation-only word never overlaps") << "wait ..." << "... then" << 0;
        QTest::newRow("empty incoming") << "a b" << "" << 0;
    }

    void countsWordOverlap()
    {
        QFETCH(QString, existing);
        QFETCH(QString, incoming);
        QFETCH(int, overlap);
        QCOMPARE(wordOverlapCount(existing, incoming), overlap);
    }

    // A run longer than the limit is not shortened to fit: the count compares the last n words
    // with the first n, for n up to 32.
    void overlapIsCappedAtThirtyTwoWords()
    {
        QStringList words;
        for (int i = 0; i < 40; ++i) {
            words.append(QStringLiteral("x%1").arg(i));
        }
        const QString text = words.join(QLatin1Char(' '));
        // The last 32 words are x8 to x39 and the first 32 are x0 to x31. As the words are
        // distinct, smaller n cannot match either, and the full match of 40 lies beyond the limit.
        QCOMPARE(wordOverlapCount(text, text), 0); // the last 32 are not the first 32
        const QString tail = words.mid(8).join(QLatin1Char(' '));
        QCOMPARE(wordOverlapCount(text, tail), 32);
    }

    void splitsInProportionWithoutWords_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        // A cut of -1 marks rows where one side gets the whole segment; the test then compares
        // that side with the input instead of checking the cut times.
        QTest::addColumn<double>("cut");
        // "one two three four" over 10–12 s: tokens end at 10.5, 11, 11.5 and 12.
        QTest::newRow("on a token end") << 11.0 << "one two" << "three four" << 11.0;
        // The cut moves back from 11.4 to 11.0, the end of the last token that is complete by
        // then. "three" would end at 11.5, so it belongs to the tail.
        QTest::newRow("between token ends") << 11.4 << "one two" << "three four" << 11.0;
        QTest::newRow("before the first token ends") << 10.4 << "" << "one two three four" << -1.0;
        QTest::newRow("at the segment end") << 12.0 << "one two three four" << "" << -1.0;
    }

    void splitsInProportionWithoutWords()
    {
        QFETCH(double, t);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        QFETCH(double, cut);
        const TranscriptSegment whole = seg(QStringLiteral("one two three four"), 10, 12);
        const SegmentSplit split = splitSegment(whole, t);
        // A missing side reads as an empty string here, which lets one table describe both
        // one-sided and two-sided splits.
        QCOMPARE(split.head ? split.head->text : QString(), head);
        QCOMPARE(split.tail ? split.tail->text : QString(), tail);
        if (cut >= 0) {
            QCOMPARE(split.head->startTime, 10.0);
            QCOMPARE(split.head->endTime, cut);
            // Without word times both halves meet at the same moment, so the split leaves neither
            // a gap nor an overlap.
            QCOMPARE(split.tail->startTime, cut);
            QCOMPARE(split.tail->endTime, 12.0);
            QVERIFY(!split.head->words && !split.tail->words);
        } else {
            // Comparing the complete segment shows that a one-sided split hands back the input
            // with its times unchanged, not trimmed to t.
            QCOMPARE(split.head ? *split.head : *split.tail, whole);
        }
    }

    // One token spans the whole segment, so it goes to the tail until t reaches its end at 2.0;
    // text is not cut inside a token.
    void splitsASingleTokenOnlyWhole()
    {
        const TranscriptSegment word = seg(QStringLiteral("hello"), 1, 2);
        QVERIFY(!splitSegment(word, 1.9).head);
        QCOMPARE(*splitSegment(word, 1.9).tail, word);
        QCOMPARE(*splitSegment(word, 2.0).head, word);
        // A zero-length segment still splits by its tokens.
        const SegmentSplit point = splitSegment(seg(QStringLiteral("a b"), 5, 5), 5.00007);
        // With a length of zero both tokens would end at 5 and nothing would be left for the tail.
        // The expected halves need a tiny positive length in place of zero, so that "a" ends by
        // 5.00007 and "b" does not.
        QCOMPARE(point.head->text, QStringLiteral("a"));
        QCOMPARE(point.tail->text, QStringLiteral("b"));
    }

    void splitsAtWordTimes()
    {
        // There is a pause from 0.7 to 0.8, and the segment ends 0.1 s after its last word; both
        // differences matter to the times expected below.
        const Words words{{QStringLiteral("we"), 0.0, 0.3}, {QStringLiteral("should"), 0.3, 0.7}, {QStringLiteral("go."), 0.8, 1.0}};
        TranscriptSegment whole = seg(QStringLiteral("we should go."), 0, 1.1, words, Speaker::other);
        whole.speakerLabel = QStringLiteral("Other 2");
        whole.isProvisional = true;

        // 0.75 falls in the pause. The head ends with its last word at 0.7 and the tail starts
        // with its first word at 0.8, so the pause belongs to neither, while the outer edges 0 and
        // 1.1 stay the segment's own.
        const SegmentSplit split = splitSegment(whole, 0.75);
        QCOMPARE(split.head->text, QStringLiteral("we should"));
        QCOMPARE(split.head->startTime, 0.0);
        QCOMPARE(split.head->endTime, 0.7);
        QCOMPARE(*split.head->words, words.mid(0, 2));
        QCOMPARE(split.tail->text, QStringLiteral("go."));
        QCOMPARE(split.tail->startTime, 0.8);
        QCOMPARE(split.tail->endTime, 1.1);
        QCOMPARE(*split.tail->words, words.mid(2));
        for (const auto& part : {*split.head, *split.tail}) {
            QCOMPARE(part.speakerLabel, std::optional<QString>(QStringLiteral("Other 2")));
            QVERIFY(part.isProvisional);
        }

        // The last word ends at 1.0, which is enough for the whole segment to count as head
        // although it runs to 1.1. At 0.29 the first word, ending at 0.3, is not complete, so all
        // of it is tail.
        QCOMPARE(*splitSegment(whole, 1.0).head, whole);
        QCOMPARE(*splitSegment(whole, 0.29).tail, whole);

        whole.speaker = Speaker::you; // a label on the microphone channel is not carried over
        QVERIFY(!splitSegment(whole, 0.75).head->speakerLabel);
    }

    void joinsWordsWithoutBlanksForScriptsWithoutSpaces()
    {
        const Words words{{QStringLiteral("今日は"), 0.0, 0.5}, {QStringLiteral("良い"), 0.5, 0.8}, {QStringLiteral("天気"), 0.8, 1.2}};
        // The word ending exactly at 0.8 goes to the head. Joining the words with blanks would put
        // spaces into a text that had none.
        const SegmentSplit split = splitSegment(seg(QStringLiteral("今日は良い天気"), 0, 1.2, words), 0.8);
        QCOMPARE(split.head->text, QStringLiteral("今日は良い"));
        QCOMPARE(split.tail->text, QStringLiteral("天気"));
    }

    void deduplicates_data()
    {
        QTest::addColumn<QVector<TranscriptSegment>>("existing");
        QTest::addColumn<QVector<TranscriptSegment>>("incoming");
        QTest::addColumn<QStringList>("expected");

        const QVector<TranscriptSegment> ship{seg(QStringLiteral("we should ship it"), 0, 2)};
        // "ship it" ends the existing text and starts the new one, so two words are removed and
        // "today" remains.
        QTest::newRow("words repeated at the seam are removed")
            << ship << QVector{seg(QStringLiteral("ship it today"), 1.5, 3)} << QStringList{"we should ship it", "today"};
        // This start lies just 0.02 s before the previous end, too little to count as an overlap,
        // so "it" is kept. In the next row it lies 0.1 s before, and "it" goes.
        QTest::newRow("one repeated word counts only when the times overlap")
            << ship << QVector{seg(QStringLiteral("it works"), 1.98, 3)} << QStringList{"we should ship it", "it works"};
        QTest::newRow("one repeated word inside the previous segment is removed")
            << ship << QVector{seg(QStringLiteral("it works"), 1.9, 3)} << QStringList{"we should ship it", "works"};
        QTest::newRow("nothing left after the repeat")
            << ship << QVector{seg(QStringLiteral("ship it."), 1.5, 2.5)} << QStringList{"we should ship it"};
        // The start comes 0.1 s after the previous end, close enough to be the same utterance
        // heard again. The next row has a gap of 0.6 s, so there the same word is kept as a second
        // answer.
        QTest::newRow("a restatement apart from case and end punctuation is dropped")
            << QVector{seg(QStringLiteral("Yes."), 0, 0.5)} << QVector{seg(QStringLiteral("yes"), 0.6, 1.5)} << QStringList{"Yes."};
        QTest::newRow("the same words later are new speech")
            << QVector{seg(QStringLiteral("Yes."), 0, 0.5)} << QVector{seg(QStringLiteral("Yes."), 1.1, 1.5)} << QStringList{"Yes.", "Yes."};
        // No words match at the seam, so time decides: ending 0.2 s past the previous end adds too
        // little to be new speech, while the 0.3 s of the next row is enough.
        QTest::newRow("a different text that barely reaches past the previous end is dropped")
            << ship << QVector{seg(QStringLiteral("we shipped"), 1.0, 2.2)} << QStringList{"we should ship it"};
        QTest::newRow("a different text that reaches further is kept")
            << ship << QVector{seg(QStringLiteral("and then"), 1.0, 2.3)} << QStringList{"we should ship it", "and then"};
        QTest::newRow("blank and repeated texts cleaned, new ones sorted")
            << QVector<TranscriptSegment>{}
            << QVector{seg(QStringLiteral("c d c d e f"), 5, 6), seg(QStringLiteral("  "), 1, 2), seg(QStringLiteral(" a b "), 0, 1)}
            << QStringList{"a b", "c d e f"};
        // Against "three" alone the incoming text would show no overlap. Compared with the joined
        // "one two three", the words "two three" match and only "four" is left.
        QTest::newRow("the recent text spans several segments")
            << QVector{seg(QStringLiteral("one two"), 0, 1), seg(QStringLiteral("three"), 1, 1.5)}
            << QVector{seg(QStringLiteral("two three four"), 1.2, 2.5)} << QStringList{"one two", "three", "four"};
    }

    void deduplicates()
    {
        QFETCH(QVector<TranscriptSegment>, existing);
        QFETCH(QVector<TranscriptSegment>, incoming);
        QFETCH(QStringList, expected);
        // The result holds the existing segments as well as the new ones, so the expected lists
        // start with the existing texts.
        QCOMPARE(texts(deduplicateChunks(existing, incoming)), expected);
    }

    void deduplicationKeepsTimesAndWordsConsistent()
    {
        const QVector<TranscriptSegment> existing{seg(QStringLiteral("we should ship it"), 0, 2)};
        // Without words the start moves to the previous end.
        QVector<TranscriptSegment> result = deduplicateChunks(existing, {seg(QStringLiteral("ship it today"), 1.5, 3)});
        // The start moves from 1.5 to 2.0. Left at 1.5, "today" would overlap the segment that
        // already holds the removed words.
        QCOMPARE(result.last().startTime, 2.0);
        QCOMPARE(result.last().endTime, 3.0);

        // With words the repeated words go too and the start is the first remaining word's.
        const Words words{{QStringLiteral("ship"), 1.5, 1.7}, {QStringLiteral("it"), 1.7, 1.95}, {QStringLiteral("today"), 2.1, 3.0}};
        result = deduplicateChunks(existing, {seg(QStringLiteral("ship it today"), 1.5, 3, words)});
        QCOMPARE(result.last().startTime, 2.1);
        // Text, words and start have to be cut together; a leftover entry for "ship" would put
        // later splits at the wrong place.
        QCOMPARE(*result.last().words, words.mid(2));

        // Collapsing a repeat changes the text, so the words no longer describe it.
        result = deduplicateChunks({}, {seg(QStringLiteral("a b a b c"), 0, 1, Words{{QStringLiteral("a"), 0, 0.1}})});
        QCOMPARE(result.last().text, QStringLiteral("a b c"));
        QVERIFY(!result.last().words);

        // A repeat nested inside the previous segment never starts after its own end.
        result = deduplicateChunks({seg(QStringLiteral("one two three"), 0, 5)}, {seg(QStringLiteral("two three four"), 1, 4)});
        QCOMPARE(texts(result), (QStringList{"one two three", "four"}));
        // Taking the previous end as the new start would give 5 here, beyond the segment's own end
        // at 4, so the start has to be limited.
        QVERIFY(result.last().startTime <= result.last().endTime);

        // Labels survive only on the system channel.
        TranscriptSegment labelled = seg(QStringLiteral("hi"), 0, 1, std::nullopt, Speaker::other);
        labelled.speakerLabel = QStringLiteral("Other 1");
        QCOMPARE(deduplicateChunks({}, {labelled}).first().speakerLabel, labelled.speakerLabel);
        labelled.speaker = Speaker::you;
        QVERIFY(!deduplicateChunks({}, {labelled}).first().speakerLabel);
    }

    void reconcilesAPassWithTheConfirmedEnd()
    {
        const QVector<TranscriptSegment> confirmed{seg(QStringLiteral("earlier words"), 0, 4)};
        const QVector<TranscriptSegment> incoming{
            seg(QStringLiteral("earlier words"), 0.1, 3.9),        // already confirmed
            seg(QStringLiteral("words then more"), 3.4, 5.0),      // straddles the confirmed end
            seg(QStringLiteral("up to the cutoff"), 5.1, 6.0),     // ends exactly at the cutoff
            seg(QStringLiteral("one two three four"), 6.0, 8.0),   // straddles the cutoff
            seg(QStringLiteral("later"), 8.5, 9.0),
        };
        // The confirmed list ends at 4 and the cutoff is 6.5. Of "words then more" the first token
        // ends near 3.93 by proportion, so only "then more" is new. The four tokens from 6 to 8
        // end at 6.5, 7, 7.5 and 8, so "one" is confirmed and the rest stays provisional from 6.5
        // on.
        const ReconciledSegments result = reconcileStreamingSegments(confirmed, incoming, 6.5);
        QCOMPARE(texts(result.confirmed), (QStringList{"earlier words", "then more", "up to the cutoff", "one"}));
        QCOMPARE(result.confirmed.last().endTime, 6.5);
        QCOMPARE(texts(result.provisional), (QStringList{"two three four", "later"}));
        QCOMPARE(result.provisional.first().startTime, 6.5);

        // With no cutoff to cross, "one two three four" is confirmed in one piece, while the
        // skipping of already confirmed speech works as before.
        const ReconciledSegments final = reconcileStreamingSegments(confirmed, incoming, confirmEverything);
        QCOMPARE(texts(final.confirmed), (QStringList{"earlier words", "then more", "up to the cutoff", "one two three four", "later"}));
        QVERIFY(final.provisional.isEmpty());
    }

    void provisionalSegmentsAreDeduplicatedAgainstTheConfirmedText()
    {
        const ReconciledSegments result = reconcileStreamingSegments(
            {}, {seg(QStringLiteral("we should ship it"), 0, 2), seg(QStringLiteral("ship it today"), 1.5, 3.5)}, 2.0);
        // The first segment ends at the cutoff and is confirmed whole. No token of the second ends
        // by 2.0, so it is provisional, but it must still lose "ship it" to the text confirmed in
        // the same call, or a reader would see those words twice.
        QCOMPARE(texts(result.confirmed), QStringList{"we should ship it"});
        QCOMPARE(texts(result.provisional), QStringList{"today"});
    }

    // The live transcriber keeps only the last few confirmed segments for reconciliation; over
    // random passes it must confirm exactly what reconciling against the whole list confirms.
    void reconcilingAgainstTheRecentTailMatchesTheWholeList()
    {
        // The fixed seed repeats the same passes on every run, so a failure can be reproduced.
        std::mt19937 random(20240611);
        auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        // With so few words, repeats within a segment and matches at the seams come up often;
        // these are the cases where a shortened history could give a different answer.
        const QStringList vocabulary{"alpha", "beta", "gamma", "delta", "alpha beta", "beta gamma", "gamma delta alpha", "delta."};

        QVector<TranscriptSegment> whole;
        ConfirmedSegments tail;
        double now = 0;
        for (int pass = 0; pass < 400; ++pass) {
            now += uniform(0.3, 1.0);
            QVector<TranscriptSegment> incoming;
            // Each pass covers about the last 5 s while the clock moves by at most 1 s, so
            // successive passes describe mostly the same stretch of time.
            double t = now - 5 + uniform(0, 0.5);
            while (t < now) {
                const double end = std::min(now, t + uniform(0.2, 2.0));
                QString text = vocabulary[static_cast<int>(random() % vocabulary.size())];
                if (random() % 2) {
                    text += QLatin1Char(' ') + vocabulary[static_cast<int>(random() % vocabulary.size())];
                }
                incoming.append(seg(text, t, end));
                // The next segment may start up to 0.3 s before the previous end or leave a gap of
                // up to 0.6 s, which exercises both overlap and pause handling.
                t = end + uniform(-0.3, 0.6);
            }
            // Every fiftieth pass confirms everything. The last one, pass 399, is among them, so
            // nothing is left provisional when the lists are compared after the loop.
            const double cutoff = pass % 50 == 49 ? confirmEverything : now - 2.5;
            ReconciledSegments expected = reconcileStreamingSegments(whole, incoming, cutoff);
            const QVector<TranscriptSegment> provisional = tail.reconcile(incoming, cutoff);
            QCOMPARE(provisional, expected.provisional);
            // The reference carries its full list into the next pass, while the object under test
            // keeps its own state. An early difference therefore shows up in later provisional
            // lists or in the final comparison.
            whole = std::move(expected.confirmed);
        }
        // Guards against a stream that confirms next to nothing, for which the comparison below
        // would prove little.
        QVERIFY(whole.size() > 100);
        QVector<TranscriptSegment> sorted = whole;
        // Confirmed segments are appended pass by pass and need not be in start order. The stable
        // sort keeps segments with equal starts in the order of their confirmation.
        std::stable_sort(sorted.begin(), sorted.end(), TranscriptSegment::startsBefore);
        QCOMPARE(tail.inTimeOrder(), sorted);
    }
};

QTEST_GUILESS_MAIN(SegmentReconciliationTest)
#include "test_segment_reconciliation.moc"
