/*
 * Follows transcript segments through their later stages: joining them into turns, writing turns
 * as Markdown lines, reading such lines back, and choosing the turn whose text is animated.
 * Joining depends on speaker, label, pause and total length, and each row isolates one of these or
 * one rule for gluing texts together. Confirmed and provisional pieces may share a turn, so the
 * tests also check which fields a joined turn takes from which piece. The Markdown tests close the
 * loop by requiring that text read back produces the same lines again.
 */
#include "transcript/transcript_markdown_reader.h"
#include "transcript/transcript_reveal.h"
#include "transcript/transcript_turn_builder.h"

#include <QTest>

using namespace kelvra;

namespace {

TranscriptSegment seg(Speaker speaker, const QString& text, double start, double end, std::optional<QString> label = std::nullopt,
                      bool provisional = false)
{
    return {speaker, text, start, end, std::move(label), std::nullopt, provisional};
}

// Builds a turn directly, with the identifier derived from speaker and start, so expected owners
// can be written as strings such as "Other|100". The text stays empty.
TranscriptTurn turn(Speaker speaker, double start, double end, bool provisional)
{
    TranscriptTurn t;
    t.id = TranscriptTurn::makeID(speaker, start);
    t.speaker = speaker;
    t.startTime = start;
    t.endTime = end;
    t.isProvisional = provisional;
    return t;
}

const QString other1 = QStringLiteral("Other 1");
const QString other2 = QStringLiteral("Other 2");

} // namespace

class TranscriptTurnsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void joining_data()
    {
        QTest::addColumn<QVector<TranscriptSegment>>("segments");
        QTest::addColumn<QStringList>("texts"); // one entry per resulting turn

        // The pause runs from the end of one piece to the start of the next: 13.6 - 12.1 = 1.5 s,
        // which still joins.
        QTest::newRow("1.5 s apart join")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("one"), 10.1, 12.1), seg(Speaker::you, QStringLiteral("two"), 13.6, 14)}
            << QStringList{QStringLiteral("one two")};
        QTest::newRow("1.51 s apart split")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("one"), 0, 2), seg(Speaker::you, QStringLiteral("two"), 3.51, 4)}
            << QStringList{QStringLiteral("one"), QStringLiteral("two")};
        // The span runs from the turn's start to the new piece's end. With c it is exactly 30 s
        // and allowed; d starts at 30 but ends at 30.5, so it opens a new turn.
        QTest::newRow("a turn spans at most 30 s")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("a"), 0, 10), seg(Speaker::you, QStringLiteral("b"), 10, 20),
                                          seg(Speaker::you, QStringLiteral("c"), 20, 30), seg(Speaker::you, QStringLiteral("d"), 30, 30.5)}
            << QStringList{QStringLiteral("a b c"), QStringLiteral("d")};
        QTest::newRow("other speaker splits")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("hi"), 0, 1), seg(Speaker::other, QStringLiteral("hello"), 1, 2)}
            << QStringList{QStringLiteral("hi"), QStringLiteral("hello")};
        QTest::newRow("CJK joins without a blank")
            << QVector<TranscriptSegment>{seg(Speaker::other, QStringLiteral("你好"), 0, 1), seg(Speaker::other, QStringLiteral("世界"), 1, 2)}
            << QStringList{QStringLiteral("你好世界")};
        // The blank is left out only when the characters on both sides of the joint are CJK.
        QTest::newRow("Latin then CJK joins with a blank")
            << QVector<TranscriptSegment>{seg(Speaker::other, QStringLiteral("Hello"), 0, 1), seg(Speaker::other, QStringLiteral("世界"), 1, 2)}
            << QStringList{QStringLiteral("Hello 世界")};
        QTest::newRow("kana and Hangul count as CJK")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("ありがとう"), 0, 1), seg(Speaker::you, QStringLiteral("한국"), 1, 2)}
            << QStringList{QStringLiteral("ありがとう한국")};
        // The new piece is trimmed before it is compared with the end of the turn, so its outer
        // blanks do not hide the repetition.
        QTest::newRow("repeated tail is not doubled")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("see you then"), 0, 2), seg(Speaker::you, QStringLiteral(" then "), 2, 3)}
            << QStringList{QStringLiteral("see you then")};
        // The blank piece has to be skipped before speakers are compared; otherwise its different
        // speaker would separate a from b. The pause then counts from the end of a, 0.5 s.
        QTest::newRow("blank segments neither make nor break a turn")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("a"), 0, 1), seg(Speaker::other, QStringLiteral(" \n "), 1, 2),
                                          seg(Speaker::you, QStringLiteral("b"), 1.5, 2)}
            << QStringList{QStringLiteral("a b")};
        QTest::newRow("two different labels split")
            << QVector<TranscriptSegment>{seg(Speaker::other, QStringLiteral("a"), 0, 1, other1), seg(Speaker::other, QStringLiteral("b"), 1, 2, other2)}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A confirmed piece without a label is not assumed to come from the labelled speaker, even
        // with no pause between them.
        QTest::newRow("confirmed unlabelled next to labelled splits")
            << QVector<TranscriptSegment>{seg(Speaker::other, QStringLiteral("a"), 0, 1, other1), seg(Speaker::other, QStringLiteral("b"), 1, 2)}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A provisional piece may not have its label yet, so its absence does not break the turn.
        QTest::newRow("provisional unlabelled piece joins a labelled turn")
            << QVector<TranscriptSegment>{seg(Speaker::other, QStringLiteral("a"), 0, 1, other1),
                                          seg(Speaker::other, QStringLiteral("b"), 1, 2, std::nullopt, true)}
            << QStringList{QStringLiteral("a b")};
        // The leniency for provisional pieces applies to Other only; the same pair spoken by You
        // is split.
        QTest::newRow("label differences always split You")
            << QVector<TranscriptSegment>{seg(Speaker::you, QStringLiteral("a"), 0, 1, other1),
                                          seg(Speaker::you, QStringLiteral("b"), 1, 2, std::nullopt, true)}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    }

    void joining()
    {
        QFETCH(QVector<TranscriptSegment>, segments);
        QFETCH(QStringList, texts);
        QStringList actual;
        // Only the texts are compared, so a row checks both where turns break and how their pieces
        // are glued.
        for (const auto& t : TranscriptTurnBuilder::build(segments)) actual << t.text;
        QCOMPARE(actual, texts);
    }

    void joinedTurnFields()
    {
        // A labelled provisional piece gives its label to an unlabelled provisional turn.
        const auto turns = TranscriptTurnBuilder::build({
            seg(Speaker::other, QStringLiteral("Good morning"), 2.005, 4, std::nullopt, false),
            seg(Speaker::other, QStringLiteral("everyone"), 4.5, 5.5, other1, true),
            seg(Speaker::other, QStringLiteral("everyone"), 5, 5.2, other1, true),
        });
        // The pauses are 0.5 s and then an overlap, so all three pieces end up in one turn.
        QCOMPARE(turns.size(), 1);
        const TranscriptTurn& t = turns.first();
        // The identifier comes from the first piece's start and does not change as pieces join:
        // 2.005 s is 200.5 hundredths, rounded up to 201.
        QCOMPARE(t.id, QStringLiteral("Other|201"));
        QCOMPARE(t.text, QStringLiteral("Good morning everyone"));
        // The confirmed first piece has no label, so the turn takes the one carried by the
        // provisional piece that joins it.
        QCOMPARE(t.speakerLabel, std::optional<QString>(other1));
        QCOMPARE(t.endTime, 5.5); // the tail repeat keeps the text and the larger end
        // One provisional piece is enough to make the whole turn provisional, although it began
        // with a confirmed one.
        QVERIFY(t.isProvisional);
        QCOMPARE(t.confirmedTextCharacterCount, 12); // only "Good morning" is confirmed
    }

    void confirmedCountsCharactersNotUnits()
    {
        const auto turns = TranscriptTurnBuilder::build({seg(Speaker::you, QStringLiteral("Cafe\u0301"), 0, 1),
                                                         seg(Speaker::you, QStringLiteral("🙂 ok"), 1, 2)});
        QCOMPARE(turns.size(), 1);
        QCOMPARE(turns.first().text, QStringLiteral("Cafe\u0301 🙂 ok"));
        // Four characters for the accented word, a blank, the emoji, a blank and two letters make
        // 9. Counting UTF-16 units would give 11, because the accent and the emoji each add one.
        QCOMPARE(turns.first().confirmedTextCharacterCount, 9);
        const auto provisionalStart = TranscriptTurnBuilder::build({seg(Speaker::you, QStringLiteral("draft"), 0, 1, std::nullopt, true)});
        // The count covers confirmed text only, so a turn that opens with a provisional piece
        // starts at zero.
        QCOMPARE(provisionalStart.first().confirmedTextCharacterCount, 0);
    }

    void markdownLines()
    {
        const QString text = TranscriptTurnBuilder::markdown({
            seg(Speaker::you, QStringLiteral("Can everyone hear me?"), 3.2, 4.5, QStringLiteral("ignored")),
            seg(Speaker::other, QStringLiteral("Yes, loud and clear."), 5.9, 7, other1),
            seg(Speaker::other, QStringLiteral("Great."), 4503, 4504),
        });
        // A label on You is not printed, and Other without a label falls back to the plain name.
        // Times are cut to whole seconds, so 5.9 shows as 00:05, and the last line has no line
        // break after it.
        QCOMPARE(text, QStringLiteral("[00:03] **You:** Can everyone hear me?\n"
                                      "[00:05] **Other 1:** Yes, loud and clear.\n"
                                      "[75:03] **Other:** Great."));
        QCOMPARE(TranscriptTurnBuilder::markdown({}), QString());
    }

    // A spooled raw transcript reads back into segments that write the same lines again, with
    // each channel and label where it was; other lines (a heading, blank lines) are skipped.
    void rawTranscriptReadsBack()
    {
        const QString text = QStringLiteral("[00:03] **You:** Can everyone hear me?\n"
                                            "[00:05] **Other 1:** Yes, loud and clear.\n"
                                            "\n## not a turn\n"
                                            "[75:03] **Other:** Great, see you.");
        const QVector<TranscriptSegment> segments = TranscriptMarkdownReader::read(text);
        // The heading and the blank lines produce no segments and do not stop the reading.
        QCOMPARE(segments.size(), 3);
        QCOMPARE(segments[0].speaker, Speaker::you);
        QCOMPARE(segments[1].speakerLabel, std::optional<QString>(other1));
        QCOMPARE(segments[2].speaker, Speaker::other);
        QCOMPARE(segments[2].speakerLabel, std::nullopt);
        // Lines carry whole seconds only, so fractions of the original start times cannot come
        // back.
        QCOMPARE(segments[0].startTime, 3.0);
        QCOMPARE(segments[0].endTime, 5.0);      // where the next turn starts
        QCOMPARE(segments[2].startTime, 4503.0);
        QVERIFY(segments[2].endTime > 4503.0);   // the last one lasts as long as its words
        // The first segment now ends exactly where the second starts, so the change of speaker
        // keeps their lines apart, not a pause. Losing a speaker or a label while reading would
        // alter this text.
        QCOMPARE(TranscriptTurnBuilder::markdown(segments), QStringLiteral("[00:03] **You:** Can everyone hear me?\n"
                                                                           "[00:05] **Other 1:** Yes, loud and clear.\n"
                                                                           "[75:03] **Other:** Great, see you."));
    }

    void cjkCharacters()
    {
        QVERIFY(TranscriptTurnBuilder::isCJK(QStringLiteral("漢")));
        QVERIFY(TranscriptTurnBuilder::isCJK(QStringLiteral("カ")));
        QVERIFY(!TranscriptTurnBuilder::isCJK(QStringLiteral("a")));
        // The argument is one user-perceived character that may hold several code points, and a
        // CJK base alone does not qualify it.
        QVERIFY(!TranscriptTurnBuilder::isCJK(QStringLiteral("漢\u0301"))); // a mark outside the ranges
        // An empty string has no character to classify and counts as not CJK.
        QVERIFY(!TranscriptTurnBuilder::isCJK(QString()));
    }

    void revealOwner()
    {
        // Only provisional turns can own the animation, so a list of confirmed ones has no owner.
        QCOMPARE(TranscriptReveal::animationOwner({turn(Speaker::you, 0, 5, false)}, 0.9), std::nullopt);
        // A You turn ending 0.9 s before the latest provisional turn wins; 0.91 s before, it doesn't.
        const QVector<TranscriptTurn> close{turn(Speaker::you, 0, 4.1, true), turn(Speaker::other, 1, 5.0, true)};
        // The comparison is sensitive to rounding: in double arithmetic 5.0 - 4.1 is slightly more
        // than 0.9, while 4.1 + 0.9 gives exactly 5.0. Rewriting it as a difference of the two
        // ends would turn this result around.
        QCOMPARE(TranscriptReveal::animationOwner(close, 0.9), std::optional<QString>(QStringLiteral("You|0")));
        const QVector<TranscriptTurn> far{turn(Speaker::you, 0, 4.09, true), turn(Speaker::other, 1, 5.0, true)};
        // You has fallen too far behind, so the provisional turn with the latest end wins. It
        // starts at 1 s, hence 100 in its identifier.
        QCOMPARE(TranscriptReveal::animationOwner(far, 0.9), std::optional<QString>(QStringLiteral("Other|100")));
        // Ties on the end go to the earliest turn in order.
        const QVector<TranscriptTurn> tie{turn(Speaker::other, 0, 5, true), turn(Speaker::other, 2, 5, true)};
        // Both turns end at 5, and the second would have been "Other|200".
        QCOMPARE(TranscriptReveal::animationOwner(tie, 0.9), std::optional<QString>(QStringLiteral("Other|0")));
    }
};

QTEST_GUILESS_MAIN(TranscriptTurnsTest)
#include "test_transcript_turns.moc"
