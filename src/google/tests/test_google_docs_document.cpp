// Reading a Docs document resource, and the one batch update that rewrites its body.
#include "google/google_docs_document.h"
#include "google/google_docs_error.h"

#include <QJsonDocument>
#include <QTest>

using namespace kelvra;

namespace {

// Text that does not parse gives an empty object, not a failure, so a slip in a literal shows up
// as a document without a body.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class GoogleDocsDocumentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extractsParagraphTextOnly()
    {
        // The runs join to "Hello\n", "\n" and "\r\n  World  \n". Empty lines and the last newline
        // are gone from the expected text, while the spaces around World stay. The table's cell,
        // the inline object, the elements that are no array and the content 5 add nothing.
        const QJsonObject document = json(R"({"body": {"content": [
            {"endIndex": 1, "sectionBreak": {}},
            {"endIndex": 7, "paragraph": {"elements": [{"textRun": {"content": "Hel"}}, {"textRun": {"content": "lo\n"}}]}},
            {"endIndex": 8, "paragraph": {"elements": [{"textRun": {"content": "\n"}}]}},
            {"endIndex": 20, "table": {"tableRows": [{"tableCells": [{"content": [{"paragraph": {"elements": [{"textRun": {"content": "cell\n"}}]}}]}]}]}},
            {"endIndex": 22, "paragraph": {"elements": [{"inlineObjectElement": {}}, {"textRun": {"content": "\r\n  World  \n"}}]}},
            {"endIndex": 23, "paragraph": {"elements": "not an array"}},
            {"endIndex": 24, "paragraph": {"elements": [{"textRun": {"content": 5}}]}}
        ]}})");
        QCOMPARE(GoogleDocsDocument::extractText(document), QStringLiteral("Hello\n  World  "));

        // Answers of the wrong shape read as empty text here, where bodyEndIndex() reports
        // readFailed for a missing body or for content of non-objects.
        QCOMPARE(GoogleDocsDocument::extractText(json(R"({"error": {"code": 404}})")), QString());
        QCOMPARE(GoogleDocsDocument::extractText(json(R"({"body": {"content": [1, 2]}})")), QString());
        QCOMPARE(GoogleDocsDocument::extractText(json(R"({"body": []})")), QString());
    }

    void bodyEndIndex_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("end"); // -1: readFailed

        // The largest index stands in the middle, so taking the last element's would give 12.
        QTest::newRow("largest end index") << QByteArray(R"({"body": {"content": [{"endIndex": 1}, {"endIndex": 40}, {"endIndex": 12}]}})") << 40;
        // 2 is the end index that rewriteRequests() treats as an empty body, with nothing to
        // delete.
        QTest::newRow("no end index at all") << QByteArray(R"({"body": {"content": [{"paragraph": {}}]}})") << 2;
        QTest::newRow("empty content") << QByteArray(R"({"body": {"content": []}})") << 2;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << -1;
        QTest::newRow("no body (an error answer)") << QByteArray(R"({"error": {"code": 404, "status": "NOT_FOUND"}})") << -1;
        QTest::newRow("body without content") << QByteArray(R"({"body": {}})") << -1;
        // One element that is no object fails the whole answer, although the 5 before it is
        // usable.
        QTest::newRow("content of non-objects") << QByteArray(R"({"body": {"content": [{"endIndex": 5}, 7]}})") << -1;
    }

    void bodyEndIndex()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, end);
        // An array has to be passed on as an array: object() of such a document is empty, and the
        // "not an object" row would then only repeat the case of a missing body.
        const Result<int> result = GoogleDocsDocument::bodyEndIndex(QJsonDocument::fromJson(answer).isArray()
                                                                        ? QJsonValue(QJsonDocument::fromJson(answer).array())
                                                                        : QJsonValue(QJsonDocument::fromJson(answer).object()));
        if (end < 0) {
            QVERIFY(!result.hasValue());
            QVERIFY(result.error().is<GoogleDocsError>(GoogleDocsError::Kind::readFailed));
        } else {
            QVERIFY(result.hasValue());
            QCOMPARE(result.value(), end);
        }
    }

    void rewriteEmptiesTheBodyFirstAndNeverForNothing()
    {
        const LiveNoteState state{QStringLiteral("T"), {}};
        const std::optional<QJsonArray> intoFull = GoogleDocsDocument::rewriteRequests(state, 40);
        QVERIFY(intoFull);
        QCOMPARE(intoFull->size(), 4);
        // The range excludes its end, so 1 to 39 spares the body's final newline at 39, which Docs
        // does not let a request delete.
        QCOMPARE(QJsonDocument(intoFull->first().toObject()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"deleteContentRange":{"range":{"endIndex":39,"startIndex":1}}})"));
        QVERIFY(intoFull->at(1).toObject().contains(QStringLiteral("insertText")));

        // With 2 the range would run from 1 to 1 and hold nothing, so the deletion is left out and
        // the other three requests remain.
        const std::optional<QJsonArray> intoEmpty = GoogleDocsDocument::rewriteRequests(state, 2);
        QVERIFY(intoEmpty);
        QCOMPARE(intoEmpty->size(), 3);
        QVERIFY(intoEmpty->first().toObject().contains(QStringLiteral("insertText")));

        // A heading over an empty section does not count as content. The result is absent even at
        // 40, where a lone deletion would wipe the document.
        const LiveNoteState nothing{QString(), {NoteSection{QStringLiteral("Empty"), {}, {}}}};
        QVERIFY(!GoogleDocsDocument::rewriteRequests(nothing, 40));
        QVERIFY(!GoogleDocsDocument::rewriteRequests(nothing, 2));
    }
};

QTEST_GUILESS_MAIN(GoogleDocsDocumentTest)
#include "test_google_docs_document.moc"
