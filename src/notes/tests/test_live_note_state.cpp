/*
 * Checks how a live note is decoded from JSON, changed by patch operations and written back as
 * JSON or as an outline. Most slots decode a small document with stateFrom, run a list of
 * operations through applyAll and then compare fields or the whole state. Operations act in list
 * order on the same state, so a later one sees the sections and ids that earlier ones made. Every
 * slot starts from its own state, so slots do not depend on each other. Input that must be
 * rejected goes straight to the fromJson functions, because the helpers treat a failed decode as a
 * broken test.
 */
#include "notes/live_note_state.h"
#include "notes/web_link.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kelvra;

namespace {

// Test JSON is written with single quotes for readability.
QJsonValue parse(const char* json)
{
    // Every single quote is replaced, including one inside a text, so test strings cannot contain
    // an apostrophe. Malformed JSON is a mistake in the test itself and ends the whole run instead
    // of failing one slot.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError) {
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    }
    // A parsed document has either an array or an object at its top, so these two cases are
    // enough.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Applies a JSON array of operations in order; every operation must decode.
void applyAll(LiveNoteState& state, const char* operations)
{
    // The operations must be wrapped in brackets: toArray() on a single object gives an empty
    // array, and nothing would be applied.
    for (const QJsonValue& value : parse(operations).toArray()) {
        const std::optional<NotePatchOp> op = NotePatchOp::fromJson(value);
        // On failure this returns from the helper only. The calling slot goes on with the
        // operations applied so far, so its later comparisons may fail too; the message shows the
        // operation that did not decode.
        QVERIFY2(op, qPrintable(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
        state.apply(*op);
    }
}

// For documents that are expected to decode. A rejected one aborts the run, so tests of rejection
// must not use this helper.
LiveNoteState stateFrom(const char* json)
{
    std::optional<LiveNoteState> state = LiveNoteState::fromJson(parse(json));
    if (!state) {
        qFatal("test state does not decode");
    }
    return *state;
}

// p1 and b1 (with child b2 holding a ref) in "Plan"; b3 in "Risks".
const char* const kSample = "{'title': 'Weekly Sync', 'sections': [ "
    "{'heading': 'Plan', "
     "'paragraphs': [{'id': 'p1', 'text': 'We ship Friday.', 'refs': []}], "
     "'bullets': [{'id': 'b1', 'text': 'Alpha', 'refs': [{'label': 'Ticket', 'url': 'https://jira.example.com/A-1'}], "
                  "'children': [{'id': 'b2', 'text': 'Beta', 'refs': [], 'children': []}]}]}, "
    "{'heading': 'Risks', 'paragraphs': [], 'bullets': [{'id': 'b3', 'text': 'Gamma', 'refs': [], 'children': []}]}]}";

} // namespace

// A slot with a twin named `_data` runs once for each row of that twin, and QFETCH reads the row's
// columns by name and type.
class LiveNoteStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesWithTolerantOptionalArrays()
    {
        // An optional array that is absent, null or of the wrong type decodes as an empty list,
        // and so does one whose only item lacks a required key, such as the bullet without text.
        // The section itself survives in each case. The same holds further down: 'refs': 7 and a
        // ref without a URL both leave an empty ref list on an item that is kept.
        const LiveNoteState state = stateFrom("{'title': 'T', 'sections': [ "
            "{'heading': 'No arrays'}, "
            "{'heading': 'Malformed', 'paragraphs': 'x', 'bullets': [{'id': 'b1'}]}, "
            "{'heading': 'Nulls', 'paragraphs': null, 'bullets': null}, "
            "{'heading': 'Items', 'unknown': 1, "
             "'paragraphs': [{'id': 'p1', 'text': 'P', 'refs': 7}], "
             "'bullets': [{'id': 'b1', 'text': 'B', 'children': [{'id': 'b2', 'text': 'C', 'refs': [{'label': 'L'}]}]}]}]}");
        QCOMPARE(state.title, QStringLiteral("T"));
        QCOMPARE(state.sections.size(), 4);
        // The first three sections differ only in how their arrays are unusable, so they must all
        // look alike after decoding.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(state.sections.at(i).paragraphs.isEmpty());
            QVERIFY(state.sections.at(i).bullets.isEmpty());
        }
        const NoteSection& items = state.sections.at(3);
        // The extra parentheses keep the preprocessor from splitting the macro's argument at the
        // commas inside the braces.
        QCOMPARE(items.paragraphs, (QVector<NoteParagraph>{{QStringLiteral("p1"), QStringLiteral("P"), {}}}));
        QCOMPARE(items.bullets.size(), 1);
        QCOMPARE(items.bullets.at(0).children,
                 (QVector<Bullet>{{QStringLiteral("b2"), QStringLiteral("C"), {}, {}}}));
    }

    void requiredKeysAndTypes_data()
    {
        // Each row is well-formed JSON with a wrong shape, so parse() accepts it and the refusal
        // has to come from LiveNoteState::fromJson. Unlike a bad optional array, one bad section
        // rejects the whole note. The last row wraps a valid note in an array, which must not be
        // unwrapped.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no title") << QByteArray("{'sections': []}");
        QTest::newRow("no sections") << QByteArray("{'title': 'T'}");
        QTest::newRow("title is a number") << QByteArray("{'title': 3, 'sections': []}");
        QTest::newRow("title is null") << QByteArray("{'title': null, 'sections': []}");
        QTest::newRow("sections is an object") << QByteArray("{'title': 'T', 'sections': {}}");
        QTest::newRow("a section without heading") << QByteArray("{'title': 'T', 'sections': [{'bullets': []}]}");
        QTest::newRow("a section that is a string") << QByteArray("{'title': 'T', 'sections': ['Plan']}");
        QTest::newRow("not an object") << QByteArray("[{'title': 'T', 'sections': []}]");
    }

    void requiredKeysAndTypes()
    {
        QFETCH(QByteArray, json);
        // Calls fromJson directly, since stateFrom would end the run on the very result wanted
        // here.
        QVERIFY(!LiveNoteState::fromJson(parse(json.constData())));
    }

    void decodingDropsRefsThatAreNotWebLinks()
    {
        // The four refs have the same shape and differ in their URLs: two have a scheme other than
        // http or https, and localhost is a host without a dot. Refs are dropped one by one, so
        // the paragraph and its good ref remain.
        const LiveNoteState state = stateFrom("{'title': 'T', 'sections': [{'heading': 'H', "
            "'paragraphs': [{'id': 'p1', 'text': 'P', 'refs': [ "
                "{'label': 'ok', 'url': 'https://docs.example.com/d/1'}, "
                "{'label': 'script', 'url': 'javascript:alert(1)'}, "
                "{'label': 'file', 'url': 'file:///etc/passwd'}, "
                "{'label': 'local', 'url': 'http://localhost/x'}]}]}]}");
        QCOMPARE(state.sections.at(0).paragraphs.at(0).refs,
                 (QVector<Ref>{{QStringLiteral("ok"), QStringLiteral("https://docs.example.com/d/1")}}));
    }

    void encodingWritesEveryKeyAndRoundTrips()
    {
        const LiveNoteState state = stateFrom(kSample);
        const QJsonObject encoded = state.toJson();
        // "Risks" is chosen because it has no paragraphs and its bullet has neither refs nor
        // children: the keys must be written even when their lists are empty.
        const QJsonObject section = encoded.value(QStringLiteral("sections")).toArray().at(1).toObject();
        // QJsonObject::keys() returns the keys sorted, so the expected lists are alphabetical and
        // say nothing about the order of writing.
        QCOMPARE(section.keys(), (QStringList{QStringLiteral("bullets"), QStringLiteral("heading"), QStringLiteral("paragraphs")}));
        const QJsonObject bullet = section.value(QStringLiteral("bullets")).toArray().at(0).toObject();
        QCOMPARE(bullet.keys(), (QStringList{QStringLiteral("children"), QStringLiteral("id"), QStringLiteral("refs"), QStringLiteral("text")}));
        // Comparing optionals covers both ways to fail: the encoded note does not decode, or it
        // decodes to something else.
        QCOMPARE(LiveNoteState::fromJson(encoded), std::optional<LiveNoteState>(state));
    }

    void deepNestingIsCutAtTheLimit()
    {
        // A bullet chain twice as deep as allowed: the part beyond the limit is dropped.
        QByteArray json = "{'title': 'T', 'sections': [{'heading': 'H', 'bullets': [";
        // Each pass opens one bullet and its children array and leaves both open, so bullet b0
        // contains b1, b1 contains b2 and so on.
        for (int i = 0; i < 2 * kMaxBulletDepth; ++i) {
            json += "{'id': 'b" + QByteArray::number(i) + "', 'text': 'x', 'children': [";
        }
        // Closes as many levels as were opened; the line after the loop then closes the bullets,
        // the section, the sections and the note.
        for (int i = 0; i < 2 * kMaxBulletDepth; ++i) {
            json += "]}";
        }
        json += "]}]}";
        const LiveNoteState state = stateFrom(json.constData());
        int depth = 0;
        // There is at most one bullet on each level, so following the first one visits the whole
        // chain. The walk ends at the first empty children list.
        for (const QVector<Bullet>* level = &state.sections.at(0).bullets; !level->isEmpty(); level = &level->at(0).children) {
            ++depth;
        }
        QCOMPARE(depth, kMaxBulletDepth);

        // `add` under the deepest bullet cannot go deeper; the bullet goes to the top level.
        LiveNoteState grown = state;
        // Ids count from 0 while depth counts from 1. With a limit of 3, for example, b0, b1 and
        // b2 would be kept, and the deepest would be b2.
        const QString deepest = QStringLiteral("b%1").arg(kMaxBulletDepth - 1);
        // The fields are kind, section, id, parentId, text, label and url, in that order. No
        // section is named, so nothing but the parent says where the bullet should go.
        NotePatchOp op{NotePatchOp::Kind::add, std::nullopt, QStringLiteral("new"), deepest, QStringLiteral("y"), {}, {}};
        grown.apply(op);
        // The two top-level bullets are the start of the chain and the new one, which keeps the id
        // it asked for.
        QCOMPARE(grown.sections.at(0).bullets.size(), 2);
        QCOMPARE(grown.sections.at(0).bullets.at(1).id, QStringLiteral("new"));
    }

    void patchOperationDecoding_data()
    {
        // Decoding checks the kind and the types of the fields, not whether the operation has what
        // it needs. A `remove` without an id therefore decodes, and it is left to apply() to do
        // nothing with it. A null field counts as absent, but a number in place of a string
        // rejects the operation. Kinds are matched with their exact case.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("every field") << QByteArray("{'op': 'add', 'section': 'S', 'id': 'b1', 'parentId': 'b0', 'text': 't', 'label': 'l', 'url': 'https://a.b'}") << true;
        QTest::newRow("only op, unknown keys ignored") << QByteArray("{'op': 'remove', 'extra': [1, 2]}") << true;
        QTest::newRow("null fields are absent") << QByteArray("{'op': 'edit', 'id': null, 'text': null}") << true;
        QTest::newRow("unknown kind") << QByteArray("{'op': 'replace', 'id': 'b1'}") << false;
        QTest::newRow("kind in another case") << QByteArray("{'op': 'Add', 'text': 'x'}") << false;
        QTest::newRow("no kind") << QByteArray("{'text': 'x'}") << false;
        QTest::newRow("number where a string belongs") << QByteArray("{'op': 'edit', 'id': 4, 'text': 'x'}") << false;
        QTest::newRow("not an object") << QByteArray("['add']") << false;
    }

    void patchOperationDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const std::optional<NotePatchOp> op = NotePatchOp::fromJson(parse(json.constData()));
        QCOMPARE(op.has_value(), decodes);
        if (op) {
            // An operation that decodes must also survive being written and read again, including
            // those with absent fields.
            QCOMPARE(NotePatchOp::fromJson(op->toJson()), op);
        }
    }

    void webLinks_data()
    {
        // A valid link has the scheme http or https in either case, a host with a dot in it, and
        // no space or line break. "https:example.com" fails because without the two slashes the
        // name is a path and there is no host. These strings do not pass through parse(), so the
        // single quotes in the javascript row stay as written.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https") << QStringLiteral("https://example.com/a?b=c#d") << true;
        QTest::newRow("http, upper case scheme") << QStringLiteral("HTTP://Example.COM") << true;
        QTest::newRow("address with dots") << QStringLiteral("http://10.0.0.1:8080/") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/file") << false;
        QTest::newRow("host without a dot") << QStringLiteral("https://intranet/page") << false;
        QTest::newRow("no host") << QStringLiteral("https:example.com") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert('a.b')") << false;
        QTest::newRow("space inside") << QStringLiteral("https://example.com/a b") << false;
        QTest::newRow("line break inside") << QStringLiteral("https://example.com/\n[x](javascript:x)") << false;
        QTest::newRow("not a link") << QStringLiteral("see the doc") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void webLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, valid);
        QCOMPARE(WebLink::isValid(link), valid);
    }

    void newIdsSkipThoseInUse()
    {
        LiveNoteState state = stateFrom("{'title': 'T', 'sections': [{'heading': 'H', "
            "'paragraphs': [{'id': 'p1', 'text': 'one'}], 'bullets': [{'id': 'b1', 'text': 'two'}]}]}");
        // The second argument is the prefix of a generated id. Numbering starts one above the
        // count of all ids in the note, whatever their prefix: p1 and b1 are two, so the next is
        // p3 or b3. A requested id is used if it is free (x9) and replaced if it is taken (b1); an
        // empty one counts as no request.
        QCOMPARE(state.uniqueID(std::nullopt, QStringLiteral("p")), QStringLiteral("p3"));
        QCOMPARE(state.uniqueID(QStringLiteral("b1"), QStringLiteral("b")), QStringLiteral("b3"));
        QCOMPARE(state.uniqueID(QString(), QStringLiteral("b")), QStringLiteral("b3"));
        QCOMPARE(state.uniqueID(QStringLiteral("x9"), QStringLiteral("b")), QStringLiteral("x9"));

        // The ids in use grow with each step. The paragraph makes three, the free b4 is taken as
        // asked and makes four, and the second b4 is a duplicate that needs a new number.
        applyAll(state, "[{'op': 'addParagraph', 'text': 'three'}, {'op': 'add', 'id': 'b4', 'text': 'four'}, "
                            "{'op': 'add', 'id': 'b4', 'text': 'five'}]");
        const NoteSection& section = state.sections.at(0);
        QCOMPARE(section.paragraphs.at(1).id, QStringLiteral("p3"));
        QCOMPARE(section.bullets.at(1).id, QStringLiteral("b4"));
        // Four ids in use: counting starts at 5.
        QCOMPARE(section.bullets.at(2).id, QStringLiteral("b5"));
    }

    void addingToAnEmptyNoteCreatesDefaultSections()
    {
        LiveNoteState state{QStringLiteral("T"), {}};
        // With no section to put the item in, apply() makes one, and the item's kind decides the
        // heading: "Recap" for a paragraph, "Notes" for a bullet.
        applyAll(state, "[{'op': 'addParagraph', 'text': 'Intro'}]");
        QCOMPARE(state.sections.size(), 1);
        QCOMPARE(state.sections.at(0).heading, QStringLiteral("Recap"));

        LiveNoteState other{QStringLiteral("T"), {}};
        // An unknown parent does not lose the bullet; it is placed as if no parent had been given.
        applyAll(other, "[{'op': 'add', 'text': 'Point', 'parentId': 'missing'}]");
        QCOMPARE(other.sections.size(), 1);
        QCOMPARE(other.sections.at(0).heading, QStringLiteral("Notes"));
        QCOMPARE(other.sections.at(0).bullets.at(0).text, QStringLiteral("Point"));
    }

    void sectionTargets()
    {
        LiveNoteState state = stateFrom(kSample);
        // Headings are trimmed before they are compared or stored. "Decisions" is appended, "Plan"
        // exists already, and the blank and missing names add nothing, so "Decisions" is still
        // last when the first bullet arrives. A named section is used when the parent is unknown.
        // A known parent wins over the section, so "Elsewhere" is not even created. A paragraph
        // naming a new section creates it.
        applyAll(state, "[ "
            "{'op': 'section', 'section': '\\t Decisions  '}, "
            "{'op': 'section', 'section': 'Plan'}, "
            "{'op': 'section', 'section': ' \\t'}, "
            "{'op': 'section'}, "
            "{'op': 'add', 'text': 'Goes to the last section'}, "
            "{'op': 'add', 'text': 'Unknown parent, named section', 'parentId': 'zz', 'section': ' Plan '}, "
            "{'op': 'add', 'text': 'Under Beta', 'parentId': 'b2', 'section': 'Elsewhere'}, "
            "{'op': 'addParagraph', 'text': 'New section from a paragraph', 'section': 'Summary '} "
        "]");
        QStringList headings;
        for (const NoteSection& section : state.sections) {
            headings.append(section.heading);
        }
        // Comparing the full list also proves that no second "Plan", no blank heading and no
        // "Elsewhere" slipped in.
        QCOMPARE(headings, (QStringList{QStringLiteral("Plan"), QStringLiteral("Risks"), QStringLiteral("Decisions"), QStringLiteral("Summary")}));
        QCOMPARE(state.sections.at(2).bullets.at(0).text, QStringLiteral("Goes to the last section"));
        QCOMPARE(state.sections.at(0).bullets.at(1).text, QStringLiteral("Unknown parent, named section"));
        // The path leads from b1 to its child b2 and then to the bullet added under it.
        QCOMPARE(state.sections.at(0).bullets.at(0).children.at(0).children.at(0).text, QStringLiteral("Under Beta"));
        QCOMPARE(state.sections.at(3).paragraphs.at(0).text, QStringLiteral("New section from a paragraph"));
    }

    void repeatedOrBlankTextIsSkipped_data()
    {
        // Texts are compared without surrounding white space and without regard to case, against
        // the paragraphs and bullets of the whole note, nested ones and other sections included.
        // The last row names a section that does not exist: an operation without text must not
        // create it.
        QTest::addColumn<QByteArray>("op");
        QTest::newRow("paragraph repeating a paragraph") << QByteArray("{'op': 'addParagraph', 'text': '  we SHIP friday.\\n'}");
        QTest::newRow("bullet repeating a paragraph") << QByteArray("{'op': 'add', 'text': 'We ship Friday.'}");
        QTest::newRow("paragraph repeating a nested bullet") << QByteArray("{'op': 'addParagraph', 'text': '\\tbeta '}");
        QTest::newRow("bullet repeating a bullet in another section") << QByteArray("{'op': 'add', 'text': 'GAMMA', 'section': 'Plan'}");
        QTest::newRow("blank text") << QByteArray("{'op': 'add', 'text': ' \\t '}");
        QTest::newRow("no text") << QByteArray("{'op': 'addParagraph', 'section': 'New'}");
    }

    void repeatedOrBlankTextIsSkipped()
    {
        QFETCH(QByteArray, op);
        LiveNoteState state = stateFrom(kSample);
        const LiveNoteState before = state;
        // A row holds a single operation; the brackets make it the list that applyAll needs.
        applyAll(state, ("[" + op + "]").constData());
        // Comparing whole states also catches side effects such as a new empty section.
        QCOMPARE(state, before);
    }

    void linksOnNewItems()
    {
        LiveNoteState state{QStringLiteral("T"), {}};
        // A bad or incomplete link costs the item its ref, not its text. The first paragraph
        // creates the section, and the later items name none, so they join it as the last one.
        applyAll(state, "[ "
            "{'op': 'addParagraph', 'text': 'With link', 'label': 'Doc', 'url': 'https://docs.example.com/1'}, "
            "{'op': 'addParagraph', 'text': 'Bad link', 'label': 'Doc', 'url': 'ftp://docs.example.com/1'}, "
            "{'op': 'add', 'text': 'Label only', 'label': 'Doc'} "
        "]");
        const NoteSection& section = state.sections.at(0);
        QCOMPARE(section.paragraphs.at(0).refs, (QVector<Ref>{{QStringLiteral("Doc"), QStringLiteral("https://docs.example.com/1")}}));
        QCOMPARE(section.paragraphs.at(1).text, QStringLiteral("Bad link"));
        QVERIFY(section.paragraphs.at(1).refs.isEmpty());
        QVERIFY(section.bullets.at(0).refs.isEmpty());
    }

    void editKeepsChildrenAndRefs()
    {
        LiveNoteState state = stateFrom(kSample);
        // An edit with an empty text is carried out, unlike an `add` with blank text, which is
        // skipped. An edit without any text changes nothing, and neither does one with an unknown
        // id. Only the text is replaced, so b1 keeps its ref and its child.
        applyAll(state, "[{'op': 'edit', 'id': 'b1', 'text': 'Alpha, revised'}, {'op': 'edit', 'id': 'b2', 'text': ''}, "
                            "{'op': 'edit', 'id': 'nope', 'text': 'x'}, {'op': 'edit', 'id': 'p1'}]");
        const Bullet& alpha = state.sections.at(0).bullets.at(0);
        QCOMPARE(alpha.text, QStringLiteral("Alpha, revised"));
        QCOMPARE(alpha.refs.size(), 1);
        QCOMPARE(alpha.children.size(), 1);
        QCOMPARE(alpha.children.at(0).text, QString());
        QCOMPARE(state.sections.at(0).paragraphs.at(0).text, QStringLiteral("We ship Friday."));
    }

    void paragraphsWinOverBulletsWithTheSameId()
    {
        // The bullet is in the earlier section, so a search that took sections in order and looked
        // at both kinds at once would find it first. The paragraph must win all the same.
        LiveNoteState state = stateFrom("{'title': 'T', 'sections': [ "
            "{'heading': 'A', 'bullets': [{'id': 'x', 'text': 'bullet'}]}, "
            "{'heading': 'B', 'paragraphs': [{'id': 'x', 'text': 'paragraph'}]}]}");
        applyAll(state, "[{'op': 'edit', 'id': 'x', 'text': 'edited'}, "
                            "{'op': 'addRef', 'id': 'x', 'label': 'L', 'url': 'https://a.example.com'}]");
        QCOMPARE(state.sections.at(1).paragraphs.at(0).text, QStringLiteral("edited"));
        QCOMPARE(state.sections.at(1).paragraphs.at(0).refs.size(), 1);
        QCOMPARE(state.sections.at(0).bullets.at(0).text, QStringLiteral("bullet"));
        // One `remove` takes one item: with the paragraph gone, the bullet of the same id is still
        // there.
        applyAll(state, "[{'op': 'remove', 'id': 'x'}]");
        QVERIFY(state.sections.at(1).paragraphs.isEmpty());
        QCOMPARE(state.sections.at(0).bullets.size(), 1);
    }

    void addRefChecksTheLinkAndKeepsOneRefPerUrl()
    {
        LiveNoteState state = stateFrom(kSample);
        // The second ref repeats a URL, so it is dropped and the first label stays. The next three
        // fail for their scheme, for a host without a dot and for the missing label. Plain http is
        // accepted on p1, and an unknown id has no effect.
        applyAll(state, "[ "
            "{'op': 'addRef', 'id': 'b2', 'label': 'Doc', 'url': 'https://docs.example.com/d'}, "
            "{'op': 'addRef', 'id': 'b2', 'label': 'Doc again', 'url': 'https://docs.example.com/d'}, "
            "{'op': 'addRef', 'id': 'b2', 'label': 'Ftp', 'url': 'ftp://files.example.com/d'}, "
            "{'op': 'addRef', 'id': 'b2', 'label': 'Intranet', 'url': 'https://wiki/d'}, "
            "{'op': 'addRef', 'id': 'b2', 'url': 'https://docs.example.com/other'}, "
            "{'op': 'addRef', 'id': 'p1', 'label': 'Brief', 'url': 'http://brief.example.org'}, "
            "{'op': 'addRef', 'id': 'missing', 'label': 'X', 'url': 'https://x.example.org'} "
        "]");
        QCOMPARE(state.sections.at(0).bullets.at(0).children.at(0).refs,
                 (QVector<Ref>{{QStringLiteral("Doc"), QStringLiteral("https://docs.example.com/d")}}));
        QCOMPARE(state.sections.at(0).paragraphs.at(0).refs,
                 (QVector<Ref>{{QStringLiteral("Brief"), QStringLiteral("http://brief.example.org")}}));
    }

    void removeTakesChildrenAlong()
    {
        LiveNoteState state = stateFrom(kSample);
        applyAll(state, "[{'op': 'remove', 'id': 'b1'}, {'op': 'remove', 'id': 'unknown'}, {'op': 'remove'}]");
        QVERIFY(state.sections.at(0).bullets.isEmpty());
        QCOMPARE(state.sections.at(0).paragraphs.size(), 1);
        QCOMPARE(state.sections.at(1).bullets.size(), 1);
        // The outline covers the whole note, so this shows that the child was not moved to another
        // place when its parent went.
        QVERIFY(!state.outline().contains(QStringLiteral("Beta")));
    }

    void removeChecksEachLevelBeforeGoingDeeper()
    {
        // A duplicated id (possible in decoded documents): the top-level one goes first.
        LiveNoteState state = stateFrom("{'title': 'T', 'sections': [{'heading': 'H', 'bullets': [ "
            "{'id': 'a', 'text': 'A', 'children': [{'id': 'x', 'text': 'nested x'}]}, "
            "{'id': 'x', 'text': 'top-level x'}]}]}");
        // A search that went down into each bullet in turn would reach the nested x first, because
        // its parent stands before the top-level one. The child that is left shows that the whole
        // level was checked first.
        applyAll(state, "[{'op': 'remove', 'id': 'x'}]");
        QCOMPARE(state.sections.at(0).bullets.size(), 1);
        QCOMPARE(state.sections.at(0).bullets.at(0).children.size(), 1);
    }

    void outline()
    {
        LiveNoteState state = stateFrom(kSample);
        applyAll(state, "[{'op': 'addRef', 'id': 'p1', 'label': 'Brief', 'url': 'https://brief.example.com'}, "
                            "{'op': 'addRef', 'id': 'b1', 'label': 'Doc', 'url': 'https://doc.example.com'}, "
                            "{'op': 'section', 'section': 'Empty'}]");
        // Each line gives an item's id, so that later operations can name it, and only the labels
        // of its refs, not their URLs. Paragraphs are marked as prose, and a child is indented two
        // spaces more than its parent. The section added last has no items and is left out, and no
        // break follows the last line.
        QCOMPARE(state.outline(), QStringLiteral("# Plan\n"
                                                 "  [p1] prose: We ship Friday.  {Brief}\n"
                                                 "  [b1] Alpha  {Ticket, Doc}\n"
                                                 "    [b2] Beta\n"
                                                 "# Risks\n"
                                                 "  [b3] Gamma"));

        // Headings alone do not count as content: two sections without items give the same
        // placeholder as no sections.
        const LiveNoteState empty = stateFrom("{'title': 'T', 'sections': [{'heading': 'A'}, {'heading': 'B'}]}");
        QCOMPARE(empty.outline(), QStringLiteral("(empty)"));
        QCOMPARE((LiveNoteState{QStringLiteral("T"), {}}.outline()), QStringLiteral("(empty)"));
    }
};

QTEST_GUILESS_MAIN(LiveNoteStateTest)
#include "test_live_note_state.moc"
