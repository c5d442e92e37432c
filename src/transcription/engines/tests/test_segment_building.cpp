// From recognizer answers to transcript segments.

#include "fake_speech.h"
#include "transcription/engines/segment_building.h"

#include <QTest>

using namespace kelvra;
using namespace kelvra::testing;

// The conversions are plain functions of a recognition result, a model and an audio length, so
// these tests need neither a recognizer nor a temporary home. Times are in seconds from the start
// of the audio.
class TestSegmentBuilding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parakeetWordsAreGroupedIntoSentences()
    {
        // The lists are token texts, start times and durations. U+2581 marks the start of a word;
        // a token without it, such as the full stop, is attached to the word before.
        const auto result = tokens({QStringLiteral("\u2581Hello"), QStringLiteral("\u2581world"), QStringLiteral("."), QStringLiteral("\u2581How"),
                                    QStringLiteral("\u2581are"), QStringLiteral("\u2581you"), QStringLiteral("?")},
                                   {0.16, 0.40, 0.48, 1.60, 1.84, 2.08, 2.16}, {0.08, 0.08, 0.08, 0.08, 0.08, 0.08, 0.08});
        const auto segments = parakeetSegments(result, ParakeetModel::english, 3.0);
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments[0].text, QStringLiteral("Hello world."));
        QCOMPARE(segments[0].startTime, 0.16);
        // The end is the last token's start plus its duration: 0.48 + 0.08 = 0.56. The comparison
        // is fuzzy because such a sum need not be exact in binary.
        QVERIFY(qFuzzyCompare(segments[0].endTime, 0.56));
        QCOMPARE(segments[1].text, QStringLiteral("How are you?"));
        QCOMPARE(segments[1].startTime, 1.60);
        QVERIFY(qFuzzyCompare(segments[1].endTime, 2.24));
        QVERIFY(segments[0].words.has_value());
        // Three tokens give two words, since the full stop belongs to "world.". That word runs
        // from its first token's start, 0.40, to the end of the full stop, 0.56.
        QCOMPARE(segments[0].words->size(), 2);
        QCOMPARE(segments[0].words->at(1).text, QStringLiteral("world."));
        QCOMPARE(segments[0].words->at(1).startTime, 0.40);
        QVERIFY(qFuzzyCompare(segments[0].words->at(1).endTime, 0.56));
        QCOMPARE(segments[0].speaker, Speaker::you);
        QVERIFY(!segments[0].isProvisional);
        QVERIFY(!segments[0].speakerLabel);
    }

    void aLongStreamWithoutPunctuationIsCutAtFourSeconds()
    {
        // One word a second over 9 s: the group closes after the word ending 4 s or more after its start.
        QStringList texts;
        std::vector<double> starts;
        std::vector<double> lengths;
        for (int i = 0; i < 9; ++i) {
            texts << QStringLiteral("\u2581w%1").arg(i);
            starts.push_back(i);
            lengths.push_back(0.5);
        }
        const auto segments = parakeetSegments(tokens(texts, starts, lengths), ParakeetModel::english, 9.0);
        // The first group starts at 0. w3 ends at 3.5, still under 4 s; w4 ends at 4.5 and closes
        // it. The second starts at 5 and reaches 8.5, so it is closed by the end of the input.
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments[0].text, QStringLiteral("w0 w1 w2 w3 w4"));
        QCOMPARE(segments[0].endTime, 4.5);
        QCOMPARE(segments[1].text, QStringLiteral("w5 w6 w7 w8"));
    }

    void japaneseIsJoinedWithoutBlanks()
    {
        // No durations are passed here, so the end times have to be derived from the starts. The
        // full stop 。 ends the first sentence.
        const auto result = tokens({QStringLiteral("\u2581こんにちは"), QStringLiteral("世界"), QStringLiteral("。"), QStringLiteral("元気")},
                                   {0.0, 0.5, 0.9, 1.5});
        const auto segments = parakeetSegments(result, ParakeetModel::japanese, 2.0);
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments[0].text, QStringLiteral("こんにちは世界。"));
        QCOMPARE(segments[0].endTime, 1.5); // without durations a token ends where the next begins
        QCOMPARE(segments[1].text, QStringLiteral("元気"));
        // The last token has no successor to end it. It gets 0.08 s, so 1.5 + 0.08 = 1.58, and is
        // not stretched to the 2.0 s of audio.
        QVERIFY(qFuzzyCompare(segments[1].endTime, 1.58));
    }

    void withoutTokenTimesTheTextIsOneSegment()
    {
        RecognitionResult result;
        // Text without tokens: the word mark and repeated blanks collapse to single blanks, and
        // the outer ones are trimmed.
        result.text = QStringLiteral("  hello \u2581 there ,  friend ");
        const auto segments = parakeetSegments(result, ParakeetModel::english, 2.5);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].text, QStringLiteral("hello there , friend")); // no punctuation rule here
        QCOMPARE(segments[0].endTime, 2.5);
        QVERIFY(!segments[0].words);
        // An empty result gives no segment at all, not one with blank text.
        QVERIFY(parakeetSegments(RecognitionResult{}, ParakeetModel::english, 1.0).isEmpty());
    }

    // Qt Test calls this before whisperTextIsCleaned and runs that test once per row. The column
    // names must match the names given to QFETCH.
    void whisperTextIsCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("special tokens") << "<|en|><|transcribe|> Hello<|0.00|>  world " << "Hello world";
        QTest::newRow("only special tokens") << "<|endoftext|> <|nospeech|>" << "";
        QTest::newRow("newlines") << "a\n\tb" << "a b";
    }
    void whisperTextIsCleaned()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(cleanWhisperText(raw), clean);
    }

    void whisperSegmentsKeepTheirTimesAndDropEmptyOnes()
    {
        RecognitionResult result;
        result.text = QStringLiteral("ignored when there are segments");
        // Each entry is start, duration and text. The middle one has a length of 0.5 s but is
        // empty once its special token is removed, so it is dropped.
        result.segments = {{0.0, 1.5, QStringLiteral(" First.")}, {1.5, 0.5, QStringLiteral("<|nospeech|>")}, {2.0, 1.25, QStringLiteral(" Second")}};
        const auto segments = whisperSegments(result, 4.0);
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments[1].text, QStringLiteral("Second"));
        QCOMPARE(segments[1].startTime, 2.0);
        // Start plus duration, 2.0 + 1.25; the dropped segment before it does not shift the times.
        QCOMPARE(segments[1].endTime, 3.25);
        QVERIFY(!segments[1].words);

        RecognitionResult plain;
        plain.text = QStringLiteral(" Just text.");
        const auto one = whisperSegments(plain, 4.0);
        QCOMPARE(one.size(), 1);
        // Without segments the plain text covers the whole audio, so the end is the length passed
        // in.
        QCOMPARE(one[0].endTime, 4.0);
    }

    void whisperSegmentTimesStayWithinTheAudio_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("expectedStart");
        QTest::addColumn<double>("expectedEnd");

        // 3 s of audio.
        QTest::newRow("closed") << 0.16 << 0.40 << 0.16 << 0.56;
        // A duration of zero or less means the segment's end is unknown, so it is taken to last
        // until the audio ends.
        QTest::newRow("open: to the end of the audio") << 1.60 << 0.0 << 1.60 << 3.0;
        QTest::newRow("negative length: open") << 1.0 << -0.5 << 1.0 << 3.0;
        // 2.5 + 1.0 would be 3.5, so the end is cut back to 3.0.
        QTest::newRow("runs past the audio") << 2.5 << 1.0 << 2.5 << 3.0;
        // Both times are pulled back to 3.0. The segment then has no length but is kept, because
        // it still has text.
        QTest::newRow("starts past the audio") << 3.5 << 0.5 << 3.0 << 3.0;
    }
    void whisperSegmentTimesStayWithinTheAudio()
    {
        QFETCH(double, start);
        QFETCH(double, duration);
        QFETCH(double, expectedStart);
        QFETCH(double, expectedEnd);
        RecognitionResult result;
        result.segments = {{start, duration, QStringLiteral(" Words.")}};
        const auto segments = whisperSegments(result, 3.0);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].text, QStringLiteral("Words."));
        // qFuzzyCompare is relative and unsuitable for comparing with zero; no row expects a time
        // of 0.
        QVERIFY(qFuzzyCompare(segments[0].startTime, expectedStart));
        QVERIFY(qFuzzyCompare(segments[0].endTime, expectedEnd));
    }
};

QTEST_GUILESS_MAIN(TestSegmentBuilding)
#include "test_segment_building.moc"
