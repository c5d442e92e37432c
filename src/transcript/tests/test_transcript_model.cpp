/*
 * Checks how a transcript segment is stored as JSON and read back, what makes two segments equal,
 * and how a turn derives its identifier and displayed time from its start. Storing is lossy on
 * purpose: word timings and the provisional flag exist only in memory. Reading is strict, so a bad
 * field yields an error with a description and not a default value.
 */
#include "transcript/transcript_segment.h"
#include "transcript/transcript_turn.h"

#include <QJsonDocument>
#include <QTest>

using namespace kelvra;

class TranscriptModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void segmentJsonHasOnlyTheStoredKeys()
    {
        // Every field is filled, including the two that must not be written, so a leak would show
        // up as an extra key.
        TranscriptSegment segment{Speaker::other, QStringLiteral(" Hi "), 1.5, 2.25, QStringLiteral("Other 2"),
                                  QVector<TranscriptWord>{{QStringLiteral("Hi"), 1.5, 2.0}}, true};
        const QJsonObject json = segment.toJson();
        // QJsonObject returns its keys in sorted order, so this list is alphabetical whatever the
        // order of writing.
        QCOMPARE(json.keys(), QStringList({QStringLiteral("endTime"), QStringLiteral("speaker"), QStringLiteral("speakerLabel"),
                                           QStringLiteral("startTime"), QStringLiteral("text")}));
        QCOMPARE(json.value(QStringLiteral("speaker")).toString(), QStringLiteral("Other"));

        const auto decoded = TranscriptSegment::fromJson(json);
        QVERIFY(decoded.hasValue());
        // Only the unstored fields are reset. The text must therefore keep its outer blanks, and
        // the label must survive.
        TranscriptSegment expected = segment;
        expected.words.reset();
        expected.isProvisional = false;
        QCOMPARE(decoded.value(), expected);

        segment.speakerLabel.reset();
        // An absent label leaves the key out altogether and is not written as null.
        QVERIFY(!segment.toJson().contains(QStringLiteral("speakerLabel")));
    }

    void segmentJsonErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing text") << QByteArray(R"({"speaker":"You","startTime":0,"endTime":1})");
        QTest::newRow("missing endTime") << QByteArray(R"({"speaker":"You","text":"a","startTime":0})");
        // Speaker names are case-sensitive: "You" is valid, "you" is not.
        QTest::newRow("unknown speaker") << QByteArray(R"({"speaker":"you","text":"a","startTime":0,"endTime":1})");
        QTest::newRow("time as string") << QByteArray(R"({"speaker":"You","text":"a","startTime":"0","endTime":1})");
        // The label may be absent, but when present it must be a string.
        QTest::newRow("label as number") << QByteArray(R"({"speaker":"Other","text":"a","startTime":0,"endTime":1,"speakerLabel":3})");
    }

    void segmentJsonErrors()
    {
        QFETCH(QByteArray, json);
        // Rows must be well-formed JSON. A parse failure would give an empty object, which fails
        // for another reason than the one the row names.
        const auto decoded = TranscriptSegment::fromJson(QJsonDocument::fromJson(json).object());
        QVERIFY(!decoded.hasValue());
        QVERIFY(!decoded.error().description().isEmpty());
    }

    void equalityComparesWordsAndFlags()
    {
        TranscriptSegment a{Speaker::you, QStringLiteral("x"), 0, 1, std::nullopt, std::nullopt, false};
        TranscriptSegment b = a;
        QCOMPARE(a, b);
        b.words = QVector<TranscriptWord>{};
        QVERIFY(!(a == b)); // absent and empty word lists differ
        b = a;
        b.isProvisional = true;
        QVERIFY(!(a == b));
    }

    void turnIDsAndTimes_data()
    {
        QTest::addColumn<int>("speaker");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("time");
        // The identifier rounds to hundredths, 8345.6 to 8346, while the time cuts 83.456 down to
        // 83 whole seconds.
        QTest::newRow("other at 83.456") << int(Speaker::other) << 83.456 << "Other|8346" << "[01:23]";
        // 0.125 is exact in binary, so this is a true tie: 12.5 becomes 13, where rounding to even
        // would give 12.
        QTest::newRow("half rounds away from zero") << int(Speaker::you) << 0.125 << "You|13" << "[00:00]";
        // Minutes run past 59 without an hours field, and the .99 does not push the seconds up to
        // 04.
        QTest::newRow("seventy-five minutes") << int(Speaker::you) << 4503.99 << "You|450399" << "[75:03]";
        QTest::newRow("zero") << int(Speaker::other) << 0.0 << "Other|0" << "[00:00]";
    }

    void turnIDsAndTimes()
    {
        QFETCH(int, speaker);
        QFETCH(double, start);
        QFETCH(QString, id);
        QFETCH(QString, time);
        QCOMPARE(TranscriptTurn::makeID(static_cast<Speaker>(speaker), start), id);
        TranscriptTurn turn;
        turn.startTime = start;
        QCOMPARE(turn.formattedTime(), time);
    }
};

QTEST_GUILESS_MAIN(TranscriptModelTest)
#include "test_transcript_model.moc"
