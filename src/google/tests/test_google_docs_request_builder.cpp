// What a structured note becomes in a Google Doc: the exact edits, their order and their JSON.
#include "google/google_docs_request_builder.h"

#include <QJsonDocument>
#include <QTest>

using namespace kelvra;
namespace Edit = kelvra::DocsEdit;

// Checks how GoogleDocsRequestBuilder turns a LiveNoteState into a list of edits, and that list
// into JSON. Small helpers make notes from plain text; the tests then compare whole edit lists, or
// walk a list and cut its ranges back out of the inserted text. The full lists share one order:
// the insertion, the bullet removal, bullet runs if there are any, then styles and links line by
// line. Indices start at 1 and a line's range takes in its newline, so one line ends where the
// next begins. The metatype lets a note be a column of test data.
Q_DECLARE_METATYPE(kelvra::LiveNoteState)

namespace {

// Children come before refs here, the reverse of the order in Bullet, so that nested bullets can
// be written without an empty refs list. The id is derived from the text, so two bullets with
// equal text share an id.
Bullet bullet(const QString& text, QVector<Bullet> children = {}, QVector<Ref> refs = {})
{
    return Bullet{QStringLiteral("b-") + text, text, std::move(refs), std::move(children)};
}

NoteParagraph paragraph(const QString& text, QVector<Ref> refs = {})
{
    return NoteParagraph{QStringLiteral("p-") + text, text, std::move(refs)};
}

// Goes through json() and Qt's compact writer, so the comparison sees key order, escapes and
// number format, not just equal values.
QByteArray compact(const QVector<DocsRequest>& requests)
{
    return QJsonDocument(GoogleDocsRequestBuilder::json(requests)).toJson(QJsonDocument::Compact);
}

// A small note with every kind of line: title "Sync", section "Plan" with "Ship" (ref Spec) and bullet A with child B.
LiveNoteState syncState()
{
    // One note that reaches the title, heading, paragraph, link and two bullet depths, which is
    // why a single expected list can pin the whole order.
    return LiveNoteState{QStringLiteral("Sync"),
                         {NoteSection{QStringLiteral("Plan"),
                                      {paragraph(QStringLiteral("Ship"), {Ref{QStringLiteral("Spec"), QStringLiteral("https://example.com/u")}})},
                                      {bullet(QStringLiteral("A"), {bullet(QStringLiteral("B"))})}}}};
}

} // namespace

// Qt Test runs a slot once for each row that its _data twin adds, and a slot without such a twin
// once.
class GoogleDocsRequestBuilderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the edits twice: as values, where a mismatch is easy to place, and as JSON bytes.
    void nineEditsInOrderAndByteForByte()
    {
        const QVector<DocsRequest> requests = GoogleDocsRequestBuilder::build(syncState());
        // Each line takes its length plus one for the newline: "Sync" is [1,6), "Plan" [6,11),
        // "Ship [Spec]" [11,23), A [23,25), B [25,27). The inserted text has no final newline, so
        // the last range reaches 27 by taking in the newline that already follows the insertion
        // point. The label starts six units after 11, past "Ship [", which gives the link [17,21)
        // without its brackets. Bullet indents grow by 36 per level: 36 for A, 72 for its child B.
        const QVector<DocsRequest> expected{
            Edit::InsertText{1, QStringLiteral("Sync\nPlan\nShip [Spec]\nA\nB")},
            Edit::DeleteBullets{1, 27},
            Edit::Bullets{23, 27, QStringLiteral("BULLET_DISC_CIRCLE_SQUARE")},
            Edit::ParagraphStyle{1, 6, QStringLiteral("TITLE"), 0},
            Edit::ParagraphStyle{6, 11, QStringLiteral("HEADING_1"), 0},
            Edit::ParagraphStyle{11, 23, QStringLiteral("NORMAL_TEXT"), 0},
            Edit::Link{17, 21, QStringLiteral("https://example.com/u")},
            Edit::ParagraphStyle{23, 25, QStringLiteral("NORMAL_TEXT"), 36},
            Edit::ParagraphStyle{25, 27, QStringLiteral("NORMAL_TEXT"), 72},
        };
        QCOMPARE(requests, expected);

        // Byte for byte as sent (the JSON writer orders keys alphabetically).
        const QByteArray json =
            R"([{"insertText":{"location":{"index":1},"text":"Sync\nPlan\nShip [Spec]\nA\nB"}},)"
            R"({"deleteParagraphBullets":{"range":{"endIndex":27,"startIndex":1}}},)"
            R"({"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","range":{"endIndex":27,"startIndex":23}}},)"
            R"({"updateParagraphStyle":{"fields":"namedStyleType","paragraphStyle":{"namedStyleType":"TITLE"},"range":{"endIndex":6,"startIndex":1}}},)"
            R"({"updateParagraphStyle":{"fields":"namedStyleType","paragraphStyle":{"namedStyleType":"HEADING_1"},"range":{"endIndex":11,"startIndex":6}}},)"
            R"({"updateParagraphStyle":{"fields":"namedStyleType","paragraphStyle":{"namedStyleType":"NORMAL_TEXT"},"range":{"endIndex":23,"startIndex":11}}},)"
            R"({"updateTextStyle":{"fields":"link","range":{"endIndex":21,"startIndex":17},"textStyle":{"link":{"url":"https://example.com/u"}}}},)"
            R"({"updateParagraphStyle":{"fields":"namedStyleType,indentStart,indentFirstLine","paragraphStyle":{"indentFirstLine":{"magnitude":36,"unit":"PT"},"indentStart":{"magnitude":36,"unit":"PT"},"namedStyleType":"NORMAL_TEXT"},"range":{"endIndex":25,"startIndex":23}}},)"
            R"({"updateParagraphStyle":{"fields":"namedStyleType,indentStart,indentFirstLine","paragraphStyle":{"indentFirstLine":{"magnitude":72,"unit":"PT"},"indentStart":{"magnitude":72,"unit":"PT"},"namedStyleType":"NORMAL_TEXT"},"range":{"endIndex":27,"startIndex":25}}}])";
        // In the raw string literals "\n" is a backslash and an n, which is the JSON escape for a
        // newline and not a line break.
        QCOMPARE(compact(requests), json);
        // No edits must still give a valid, empty JSON array.
        QCOMPARE(compact({}), QByteArray("[]"));
        // deleteContentRange gives a JSON object directly instead of a DocsRequest, so it is
        // wrapped in an array by hand. The arguments are start, then end.
        QCOMPARE(QJsonDocument(QJsonArray{GoogleDocsRequestBuilder::deleteContentRange(1, 39)}).toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"deleteContentRange":{"range":{"endIndex":39,"startIndex":1}}}])"));
    }

    // Every position counts UTF-16 code units: each styled range must cover exactly its line in
    // the inserted text, and each link exactly its label, whatever the characters.
    void positionsCountUtf16Units_data()
    {
        // The note goes in; lines are the expected text lines in order, labels the expected link
        // texts in order, and finalEnd the end of the last line with its newline.
        QTest::addColumn<LiveNoteState>("state");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("finalEnd");

        // Characters outside the Basic Multilingual Plane take two QChars, so counting code points
        // or visible characters would give smaller positions than these rows expect.
        const QString rocket = QStringLiteral("\U0001F680");                     // 2 units
        const QString coder = QStringLiteral("\U0001F469\u200D\U0001F4BB");      // woman technologist: 5 units
        const QString cafe = QStringLiteral("Cafe\u0301");                       // e + combining acute: 5 units
        const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5");             // regional indicators: 4 units
        const QString url = QStringLiteral("https://example.com/x");

        // The sum reads start 1, then each line with its newline: "Launch " plus the rocket is 7 +
        // 2 + 1 = 10, "Plan" is 5, and "Go [", rocket, "]" is 4 + 2 + 1 + 1 = 8, so the end is 24.
        QTest::newRow("emoji in the title and a label")
            << LiveNoteState{QStringLiteral("Launch ") + rocket,
                             {NoteSection{QStringLiteral("Plan"), {paragraph(QStringLiteral("Go"), {Ref{rocket, url}})}, {}}}}
            << QStringList{QStringLiteral("Launch ") + rocket, QStringLiteral("Plan"), QStringLiteral("Go [") + rocket + QLatin1Char(']')}
            << QStringList{rocket} << 1 + 10 + 5 + 8;
        // Counting UTF-8 bytes would fail here, since each of these characters takes three bytes
        // but one unit. The last line is 6 + 2 + 2 + 1 units and a newline, 12.
        QTest::newRow("CJK (one unit each)")
            << LiveNoteState{QStringLiteral("会議"),
                             {NoteSection{QStringLiteral("決定"), {paragraph(QStringLiteral("来週リリース"), {Ref{QStringLiteral("仕様"), url}})}, {}}}}
            << QStringList{QStringLiteral("会議"), QStringLiteral("決定"), QStringLiteral("来週リリース [仕様]")}
            << QStringList{QStringLiteral("仕様")} << 1 + 3 + 3 + 12;
        // The accent stays a separate unit: composing it into one character would shorten each
        // word from 5 to 4 and move the later ranges.
        QTest::newRow("combining marks")
            << LiveNoteState{cafe, {NoteSection{cafe, {}, {bullet(cafe, {}, {Ref{cafe, url}})}}}}
            << QStringList{cafe, cafe, cafe + QStringLiteral(" [") + cafe + QLatin1Char(']')} << QStringList{cafe} << 1 + 6 + 6 + 14;
        // An empty title adds no line, so the heading starts at 1. The nested bullet comes before
        // its parent's next sibling, and its two refs follow one another: 5 + 2 + 5 + 3 + 4 + 1
        // units and a newline make 21.
        QTest::newRow("joined emoji and flags in nested bullets after an astral heading")
            << LiveNoteState{QString(),
                             {NoteSection{coder + QStringLiteral(" Team"), {},
                                          {bullet(flag, {bullet(coder, {}, {Ref{coder, url}, Ref{flag, url}})}), bullet(QStringLiteral("ok"))}}}}
            << QStringList{coder + QStringLiteral(" Team"), flag, coder + QStringLiteral(" [") + coder + QStringLiteral("] [") + flag + QLatin1Char(']'),
                           QStringLiteral("ok")}
            << QStringList{coder, flag} << 1 + 11 + 5 + 21 + 3;
    }

    void positionsCountUtf16Units()
    {
        QFETCH(LiveNoteState, state);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, labels);
        QFETCH(int, finalEnd);

        const QVector<DocsRequest> requests = GoogleDocsRequestBuilder::build(state);
        QVERIFY(!requests.isEmpty());
        // std::get throws if the first edit is not the insertion; the later positions have meaning
        // only once that text is in place.
        const QString text = std::get<Edit::InsertText>(requests.first()).text;
        QCOMPARE(text, lines.join(QLatin1Char('\n')));
        // The removal must span the full inserted text up to finalEnd. The extra parentheses keep
        // the macro from splitting the braces at their comma.
        QCOMPARE(std::get<Edit::DeleteBullets>(requests.at(1)), (Edit::DeleteBullets{1, finalEnd}));

        // The body after the insertion, index 0 standing for the section break before it.
        const QString body = QLatin1Char('#') + text + QLatin1Char('\n');
        // Collected in request order, so the final comparisons check the order of the edits as
        // well as their ranges.
        QStringList styled;
        QStringList linked;
        for (const DocsRequest& request : requests) {
            if (const auto* style = std::get_if<Edit::ParagraphStyle>(&request)) {
                // A paragraph's range has to end just after its newline; one unit off at either
                // end shows here or in the text cut out below.
                QCOMPARE(body.at(style->end - 1), QLatin1Char('\n'));
                styled.append(body.mid(style->start, style->end - style->start - 1));
            } else if (const auto* link = std::get_if<Edit::Link>(&request)) {
                // A link's range has no newline to drop, and brackets caught by mistake would show
                // up in the label.
                linked.append(body.mid(link->start, link->end - link->start));
            }
        }
        QCOMPARE(styled, lines);
        QCOMPARE(linked, labels);
    }

    void onlyRefsWithLabelAndUrlAddText()
    {
        // Two of the three refs lack a label or a URL. They must leave no brackets or spaces
        // behind, or the kept link would move.
        const LiveNoteState state{QString(),
                                  {NoteSection{QStringLiteral("S"),
                                               {paragraph(QStringLiteral("P"), {Ref{QString(), QStringLiteral("https://a.example")},
                                                                                Ref{QStringLiteral("No url"), QString()},
                                                                                Ref{QStringLiteral("Kept"), QStringLiteral("https://b.example")}})},
                                               {}}}};
        // "S" is [1,3) and "P [Kept]" takes 8 units and a newline, [3,12); the label starts three
        // units in, at 6. Without bullets there is no Bullets edit, yet the bullet removal is
        // still sent.
        const QVector<DocsRequest> expected{
            Edit::InsertText{1, QStringLiteral("S\nP [Kept]")},
            Edit::DeleteBullets{1, 12},
            Edit::ParagraphStyle{1, 3, QStringLiteral("HEADING_1"), 0},
            Edit::ParagraphStyle{3, 12, QStringLiteral("NORMAL_TEXT"), 0},
            Edit::Link{6, 10, QStringLiteral("https://b.example")},
        };
        QCOMPARE(GoogleDocsRequestBuilder::build(state), expected);
    }

    void emptySectionsAndEmptyTitlesWriteNothing()
    {
        // A section with a heading but no paragraphs or bullets counts as empty, so its heading is
        // not written either.
        const NoteSection empty{QStringLiteral("Nothing yet"), {}, {}};
        QVERIFY(GoogleDocsRequestBuilder::build(LiveNoteState{}).isEmpty());
        QVERIFY(GoogleDocsRequestBuilder::build(LiveNoteState{QString(), {empty, empty}}).isEmpty());

        // The title alone is enough to write something: one unit and its newline give [1,3), with
        // no trace of the empty section.
        const QVector<DocsRequest> titleOnly = GoogleDocsRequestBuilder::build(LiveNoteState{QStringLiteral("T"), {empty}});
        const QVector<DocsRequest> expected{Edit::InsertText{1, QStringLiteral("T")}, Edit::DeleteBullets{1, 3},
                                            Edit::ParagraphStyle{1, 3, QStringLiteral("TITLE"), 0}};
        QCOMPARE(titleOnly, expected);
    }

    void bulletRunsBreakAtHeadings()
    {
        const LiveNoteState state{QStringLiteral("T"),
                                  {NoteSection{QStringLiteral("One"), {}, {bullet(QStringLiteral("a")), bullet(QStringLiteral("b"))}},
                                   NoteSection{QStringLiteral("Two"), {paragraph(QStringLiteral("p"))}, {bullet(QStringLiteral("c"), {bullet(QStringLiteral("d"))})}}}};
        // T[1,3) One[3,7) a[7,9) b[9,11) Two[11,15) p[15,17) c[17,19) d[19,21)
        QVector<Edit::Bullets> runs;
        // Just the bullet runs are kept, as the other edits are pinned by the tests above.
        for (const DocsRequest& request : GoogleDocsRequestBuilder::build(state)) {
            if (const auto* run = std::get_if<Edit::Bullets>(&request)) {
                runs.append(*run);
            }
        }
        const QString preset = QStringLiteral("BULLET_DISC_CIRCLE_SQUARE");
        // Sibling bullets a and b share one run, and so do c and its child d, because nesting does
        // not break a run. The heading and paragraph at [11,17) lie in neither, so they get no
        // bullet.
        QCOMPARE(runs, (QVector<Edit::Bullets>{{7, 11, preset}, {17, 21, preset}}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(GoogleDocsRequestBuilderTest)
#include "test_google_docs_request_builder.moc"
