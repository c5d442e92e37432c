// The stand-in document refuses what Google refuses, so client tests cannot pass on edits the
// real service would reject.
#include "fake_google_docs_model.h"

#include <QJsonDocument>
#include <QTest>

using kelvra::testing::FakeDocsModel;

namespace {

// Text that does not parse as a JSON array yields an empty array rather than an error, so a typo
// in a batch shows up only in the checks that follow.
QJsonArray requests(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).array(); }

} // namespace

// Both tests drive applyBatch, whose result holds a value when the batch was refused and is empty
// when it was applied.
class FakeDocsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesWhatTheServiceRefusesAndChangesNothing_data()
    {
        // Against the fixture's text, a is index 1, the emoji takes 2 and 3, b is 4, its line
        // break 5, c is 6 and the last line break 7. So index 3 splits the emoji, and deleting 6
        // to 8 would take the final line break, because end indexes are exclusive.
        QTest::addColumn<QByteArray>("batch");
        QTest::newRow("insert past the end") << QByteArray(R"([{"insertText":{"location":{"index":9},"text":"x"}}])");
        QTest::newRow("insert inside a surrogate pair") << QByteArray(R"([{"insertText":{"location":{"index":3},"text":"x"}}])");
        QTest::newRow("delete the last line break") << QByteArray(R"([{"deleteContentRange":{"range":{"startIndex":6,"endIndex":8}}}])");
        QTest::newRow("link ending inside a surrogate pair") << QByteArray(R"([{"updateTextStyle":{"range":{"startIndex":1,"endIndex":3},"textStyle":{"link":{"url":"u"}},"fields":"link"}}])");
        QTest::newRow("empty range") << QByteArray(R"([{"createParagraphBullets":{"range":{"startIndex":4,"endIndex":4},"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE"}}])");
        QTest::newRow("unknown style") << QByteArray(R"([{"updateParagraphStyle":{"range":{"startIndex":1,"endIndex":2},"paragraphStyle":{"namedStyleType":"HUGE"},"fields":"namedStyleType"}}])");
        // The insert alone would succeed, so unchanged text here shows that a refused batch leaves
        // nothing of its earlier edits behind.
        QTest::newRow("a good edit before a bad one") << QByteArray(R"([{"insertText":{"location":{"index":1},"text":"ok"}},{"deleteContentRange":{"range":{"startIndex":0,"endIndex":2}}}])");
    }

    void refusesWhatTheServiceRefusesAndChangesNothing()
    {
        QFETCH(QByteArray, batch);
        FakeDocsModel model;
        model.setPlainText({QStringLiteral("a\U0001F600b"), QStringLiteral("c")}); // "a😀b\nc\n", end index 8
        const QString before = model.text();
        QVERIFY(model.applyBatch(QJsonDocument::fromJson(batch).array()).has_value());
        QCOMPARE(model.text(), before);
    }

    void splitParagraphsKeepTheirStyle()
    {
        FakeDocsModel model;
        // "one" fills indexes 1 to 3, and the line break inserted at 2 splits it into "o" and
        // "xne", both of which must keep the bullet.
        QVERIFY(!model.applyBatch(requests(R"([{"insertText":{"location":{"index":1},"text":"one"}},
            {"createParagraphBullets":{"range":{"startIndex":1,"endIndex":4},"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE"}},
            {"insertText":{"location":{"index":2},"text":"\nx"}}])")));
        const auto paragraphs = model.paragraphs();
        QCOMPARE(paragraphs.size(), 2);
        QCOMPARE(paragraphs[0].text, QStringLiteral("o"));
        QCOMPARE(paragraphs[1].text, QStringLiteral("xne"));
        QVERIFY(paragraphs[0].bulletPreset && paragraphs[1].bulletPreset);
        // The first paragraph covers index 1 and its line break at 2, so the second starts at 3
        // and ends at 7, just past its own line break.
        QCOMPARE(paragraphs[1].startIndex, 3);
        QCOMPARE(paragraphs[1].endIndex, model.endIndex());
    }
};

QTEST_GUILESS_MAIN(FakeDocsModelTest)
#include "test_fake_google_docs_model.moc"
