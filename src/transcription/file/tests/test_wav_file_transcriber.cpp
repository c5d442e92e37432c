/*
 * Runs WAV files written on the spot through the file transcriber, with a scripted engine that
 * records how many samples each call receives. Those counts show where the audio was cut, while
 * the returned segments show how overlapping chunks are merged and moved onto the file's timeline.
 * Fixed chunks are 30 s long and start every 25 s; bilingual chunks end at pauses and do not
 * overlap. The last tests cover pause detection, loudness per segment and duration without an
 * engine.
 */
#include "transcription/file/wav_chunking.h"
#include "transcription/file/wav_file_transcriber.h"
#include "transcription/streaming/audio_level.h"
#include "transcription/streaming/transcript_text_repair.h"

#include "audio/wav_writer.h"
#include "scripted_speech_engine.h"
#include "speech_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

constexpr int sampleRate = 16000;

// Speech-like audio: a tone, with silence wherever `isSilent(t)` says so.
std::vector<float> audio(double seconds, const std::function<bool(double)>& isSilent = {})
{
    // Rounding keeps a product such as 2.2 * 16000 from losing a sample to floating-point error;
    // the tests compare exact counts.
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * sampleRate)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // An empty `isSilent` tests false and leaves the tone unbroken. Silence is exact zeros,
        // and the tone's phase follows `t`, so it carries on after a gap as if it had not stopped.
        samples[i] = isSilent && isSilent(t) ? 0.0f : 0.1f * static_cast<float>(std::sin(2 * M_PI * 220.0 * t));
    }
    return samples;
}

QString writeWav(const QTemporaryDir& dir, const QString& name, const std::vector<float>& samples, bool finalize = true)
{
    const QString path = dir.filePath(name);
    auto writer = WAVWriter::open(path);
    if (!writer) {
        // QVERIFY cannot be used in a function that returns a value, so a file that cannot be
        // created ends the whole run.
        qFatal("cannot create %s", qPrintable(path));
    }
    // Writes one second at a time with a shorter last piece: 35200 samples go out as 16000, 16000
    // and 3200. With no samples nothing is written.
    for (std::size_t offset = 0; offset < samples.size(); offset += 16000) {
        (void)(*writer)->write(std::span<const float>(samples).subspan(offset, std::min<std::size_t>(16000, samples.size() - offset)));
    }
    if (finalize) {
        (void)(*writer)->finalize();
    }
    return path;
}

// Runs the event loop until the coroutine has finished, so a test can use its result like that of
// a plain call.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

QStringList texts(const QVector<TranscriptSegment>& segments)
{
    QStringList list;
    for (const auto& segment : segments) {
        list.append(segment.text);
    }
    return list;
}

QVector<std::size_t> counts(const ScriptedSpeechEngine& engine)
{
    return QVector<std::size_t>(engine.sampleCounts().begin(), engine.sampleCounts().end());
}

} // namespace

class WAVFileTranscriberTest : public QObject {
    Q_OBJECT
private:
    // One folder serves all tests, so their file names differ; bilingual.wav is written again for
    // each data row.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void emptyAndMissingFiles()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        const QString empty = writeWav(m_dir, QStringLiteral("empty.wav"), {});
        // 44 bytes are a plain WAV header with no samples after it.
        QCOMPARE(QFileInfo(empty).size(), 44);
        auto result = await(WAVFileTranscriber::transcribeFile(empty, Speaker::you, engine));
        QVERIFY(result.hasValue());
        QVERIFY(result->isEmpty());
        // A file without audio succeeds with no segments and without a call to the engine, whereas
        // the missing file below is an error.
        QCOMPARE(engine->callCount(), 0);

        result = await(WAVFileTranscriber::transcribeFile(m_dir.filePath(QStringLiteral("missing.wav")), Speaker::you, engine));
        QVERIFY(!result.hasValue());
        QVERIFY(result.error().description().contains(QStringLiteral("missing.wav")));
        QCOMPARE(engine->callCount(), 0);
    }

    // 70 s in 30 s chunks every 25 s; what the engine hears twice in the overlaps appears once.
    void standardChunksOverlapWithoutRepeats()
    {
        // The chunks cover 0 to 30, 25 to 55 and 50 to 70 s. "we meet at noon" at 27 s in the
        // first is the one at 2 s in the second, as 25 + 2 = 27. "Bye now." at 25 + 28 = 53 s
        // meets "bye now" at 50 + 3 = 53 s, so repeats must be found despite differences in case
        // and punctuation, and the earlier wording is kept.
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int call) {
            switch (call) {
            case 0: return QVector{engineSegment(QStringLiteral("hello there."), 1, 2), engineSegment(QStringLiteral("we meet at noon"), 27, 29.5)};
            case 1: return QVector{engineSegment(QStringLiteral("we meet at noon"), 2, 4.5), engineSegment(QStringLiteral("see you then"), 6, 7),
                                   engineSegment(QStringLiteral("Bye now."), 28, 29)};
            default: return QVector{engineSegment(QStringLiteral("bye now"), 3, 4), engineSegment(QStringLiteral("done"), 15, 16)};
            }
        });
        QVector<int> callbackSizes;
        const QString path = writeWav(m_dir, QStringLiteral("seventy.wav"), audio(70), false); // never finalized
        const auto result = await(WAVFileTranscriber::transcribeFile(path, Speaker::other, engine, 16000, 30, 5, false,
                                                                     [&callbackSizes](QVector<TranscriptSegment> merged) -> QCoro::Task<> {
                                                                         callbackSizes.append(static_cast<int>(merged.size()));
                                                                         co_return;
                                                                     }));
        QVERIFY(result.hasValue());
        // Two full chunks of 30 s, then the 20 s left from 50 s to the end.
        QCOMPARE(counts(*engine), (QVector<std::size_t>{480000, 480000, 320000}));
        QCOMPARE(texts(*result), (QStringList{"hello there.", "we meet at noon", "see you then", "Bye now.", "done"}));
        QCOMPARE(result->at(2).startTime, 31.0); // 6 s into the chunk at 25 s
        // 15 s into the chunk that starts at 50 s.
        QCOMPARE(result->at(4).startTime, 65.0);
        for (const auto& segment : *result) {
            QCOMPARE(segment.speaker, Speaker::other);
            QVERIFY(!segment.isProvisional && !segment.speakerLabel);
        }
        // The callback gets the whole merged list after each chunk, not just the new part: 2
        // segments, then 2 more, then 1, with the repeats already gone.
        QCOMPARE(callbackSizes, (QVector<int>{2, 4, 5}));
    }

    // A scripted conversation heard chunk by chunk (words cut by a chunk's edge are left out and
    // heard again in the overlap) comes out word for word.
    void wordTimedChunksMergeWordForWord()
    {
        const SpeechScript script = SpeechScript::generate(0.5, 100, 3);
        HearingFaults faults;
        faults.withWordTimings = true;
        faults.mishearCutWords = false;
        auto engine = std::make_shared<ScriptedSpeechEngine>([&](const std::vector<float>& samples, int call) {
            // The call number gives a chunk's start only while no chunk is skipped as silent; a
            // skipped one would shift the script against the audio for the calls after it.
            const double start = 25.0 * call;
            return script.heardIn(start, start + static_cast<double>(samples.size()) / sampleRate, call, faults);
        });
        const QString path = writeWav(m_dir, QStringLiteral("script.wav"), script.audio(0, static_cast<std::size_t>(101 * sampleRate), sampleRate));
        const auto result = await(WAVFileTranscriber::transcribeFile(path, Speaker::you, engine));
        QVERIFY(result.hasValue());
        // Chunks start at 0, 25, 50 and 75 s, and the last one reaches the end of the 101 s file.
        QCOMPARE(engine->callCount(), 4);
        QStringList heard;
        for (const auto& segment : *result) {
            for (const QString& word : whitespaceWords(segment.text)) {
                heard.append(normalizedWord(word));
            }
            QVERIFY(segment.words && !segment.words->isEmpty());
            // A segment and its words must be shifted and trimmed together, or the two start times
            // would drift apart.
            QCOMPARE(segment.startTime, segment.words->first().startTime);
        }
        QStringList expected;
        for (const auto& word : script.words()) {
            expected.append(normalizedWord(word.text));
        }
        // Both sides are normalized, so this compares the words and their order and ignores
        // differences that normalizing removes. A word lost or doubled at a chunk's edge fails
        // here.
        QCOMPARE(heard, expected);
    }

    void silentChunksAreSkipped()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        // The silence is exactly the second chunk, 25 to 55 s. The first still has sound up to 25
        // s and the third from 55 s, so a partly silent chunk must be sent whole.
        const QString path = writeWav(m_dir, QStringLiteral("gap.wav"), audio(70, [](double t) { return t >= 25 && t < 55; }));
        QVERIFY(await(WAVFileTranscriber::transcribeFile(path, Speaker::you, engine)).hasValue());
        QCOMPARE(counts(*engine), (QVector<std::size_t>{480000, 320000})); // the chunk at 25 s is silent
    }

    void anEngineErrorEndsTheTranscription()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int call) -> Result<QVector<TranscriptSegment>> {
            if (call == 1) {
                return FakeEngineError(QStringLiteral("No Parakeet model is loaded for transcription."));
            }
            return QVector{engineSegment(QStringLiteral("first"), 0, 1)};
        });
        const QString path = writeWav(m_dir, QStringLiteral("fails.wav"), audio(70));
        const auto result = await(WAVFileTranscriber::transcribeFile(path, Speaker::you, engine));
        QVERIFY(!result.hasValue());
        // The engine's own message reaches the caller unchanged.
        QCOMPARE(result.error().description(), QStringLiteral("No Parakeet model is loaded for transcription."));
        // The audio makes three chunks, so two calls show that work stops at the failure; the
        // segment from the first chunk is not returned either.
        QCOMPARE(engine->callCount(), 2);
    }

    void bilingualChunksEndAtPauses_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("pauseStart");
        QTest::addColumn<double>("pauseEnd");
        QTest::addColumn<QVector<std::size_t>>("chunks");
        // From -1 to -1 no time counts as silent, so the tone has no pause and the first chunk
        // runs to the 12 s limit.
        QTest::newRow("continuous speech: 12 s, then the rest") << 20.0 << -1.0 << -1.0 << QVector<std::size_t>{192000, 128000};
        QTest::newRow("pause from 3.0 to 3.4 s: cut at 3.35 s")
            << 20.0 << 3.0 << 3.4 << QVector<std::size_t>{53600, 192000, 74400};
        // The pause at 1.0 s is too early to cut at, and 10 s stay below the 12 s limit, so the
        // file goes out as one chunk.
        QTest::newRow("a pause in the first two seconds does not count") << 10.0 << 1.0 << 1.5 << QVector<std::size_t>{160000};
        QTest::newRow("shorter than two seconds and a window") << 2.2 << -1.0 << -1.0 << QVector<std::size_t>{35200};
    }

    void bilingualChunksEndAtPauses()
    {
        QFETCH(double, seconds);
        QFETCH(double, pauseStart);
        QFETCH(double, pauseEnd);
        QFETCH(QVector<std::size_t>, chunks);
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        const QString path = writeWav(m_dir, QStringLiteral("bilingual.wav"),
                                      audio(seconds, [=](double t) { return t >= pauseStart && t < pauseEnd; }));
        // The 30 s and 5 s given here do not shape bilingual chunks: in each row the expected
        // counts add up to the length of the file, so nothing is heard twice.
        QVERIFY(await(WAVFileTranscriber::transcribeFile(path, Speaker::you, engine, 16000, 30, 5, true)).hasValue());
        QCOMPARE(counts(*engine), chunks);
    }

    void pauseThresholdFollowsTheSpeechLevel()
    {
        const WAVChunking chunking = WAVChunking::make(16000, 30, 5, true);
        // 30 s less 5 s of overlap is 25 s, or 400000 samples.
        QCOMPARE(chunking.stride(), 400000);
        // Loud speech: a stretch well above the silence gate but at a thirtieth of the level is a pause.
        std::vector<float> loud = audio(12);
        // The tone's peak of 0.1 becomes 0.5 in the loud parts and 0.015 between 5 and 5.6 s.
        for (std::size_t i = 0; i < loud.size(); ++i) {
            loud[i] *= (i >= 5 * 16000 && i < static_cast<std::size_t>(5.6 * 16000)) ? 0.15f : 5.0f;
        }
        // Makes sure the quiet stretch is far above the fixed gate, so that finding it proves the
        // threshold is relative to the loud speech around it.
        QVERIFY(rootMeanSquare(std::span<const float>(loud).subspan(5 * 16000, 4800)) > 5 * speechGateLevel);
        // The first argument is where the samples begin in the file and is carried into the
        // result: 1000 + 80000 + 4800 = 85800. The chunk ends after the first 0.3 s of the quiet
        // stretch, not at its end.
        QCOMPARE(chunking.bilingualChunkEnd(1000, loud), 1000 + std::int64_t{5 * 16000 + 4800});
        // Below the gate as a whole: the longest chunk.
        const std::vector<float> silent(12 * 16000, 0.0f);
        // Silence throughout is not treated as a pause, so the end is at 12 * 16000 = 192000.
        QCOMPARE(chunking.bilingualChunkEnd(0, silent), std::int64_t{12 * 16000});
    }

    void levelsOfSegments()
    {
        std::vector<float> samples = audio(2);
        // A constant signal has a level equal to its value, which gives the first second an exact
        // expected result.
        std::fill(samples.begin(), samples.begin() + 16000, 0.5f); // the first second is a constant 0.5
        const QString path = writeWav(m_dir, QStringLiteral("levels.wav"), samples);
        auto segment = [](double start, double end) { return engineSegment(QString(), start, end); };
        // The file lasts 2 s. The segments lie inside it, are empty, lie past its end, reach over
        // either edge or run backwards, and the levels come back in the same order.
        const auto levels = WAVFileTranscriber::rmsLevels(
            {segment(0.25, 0.75), segment(1.2, 1.2), segment(1.0, 2.0), segment(2.5, 3.0), segment(-1.0, 0.5), segment(1.9, 2.5),
             segment(0.5, 0.25)},
            path);
        QVERIFY(levels.hasValue());
        QCOMPARE(levels->size(), 7);
        QCOMPARE(levels->at(0), static_cast<float>(16383.0 / 32767.0)); // 0.5 is stored as 16383
        QCOMPARE(levels->at(1), 0.0f);                                  // no samples
        // A sine's level is its peak divided by the square root of 2, about 0.0707 here; the
        // tolerance leaves room for rounding to 16 bits.
        QVERIFY(std::abs(levels->at(2) - 0.1f / std::sqrt(2.0f)) < 0.001f);
        QCOMPARE(levels->at(3), 0.0f);                                  // past the end of the file
        QCOMPARE(levels->at(4), levels->at(0));                         // a start before the file counts from 0
        // Just 0.1 s of this 0.6 s segment exists. Counting the rest as silence would lower the
        // level to about 0.029 and fail the check.
        QVERIFY(levels->at(5) > 0.05f);                                  // only the part inside the file
        QCOMPARE(levels->at(6), 0.0f);                                  // ends before it starts

        QVERIFY(!WAVFileTranscriber::rmsLevels({segment(0, 1)}, m_dir.filePath(QStringLiteral("missing.wav"))).hasValue());
        // An empty list of segments is a success with a readable file; the line above shows that a
        // missing file is an error.
        QVERIFY(WAVFileTranscriber::rmsLevels({}, path).hasValue());
    }

    void durationFromTheFileSize()
    {
        // The file is not finalized, so the duration has to come from its size: 80000 bytes after
        // the header are 40000 samples of 16 bits, or 2.5 s.
        QCOMPARE(*WAVFileTranscriber::audioDuration(writeWav(m_dir, QStringLiteral("d.wav"), audio(2.5), false)), 2.5);
        // A file with just a header lasts 0 s, which stays distinct from the error for a missing
        // file.
        QCOMPARE(*WAVFileTranscriber::audioDuration(writeWav(m_dir, QStringLiteral("e.wav"), {})), 0.0);
        QVERIFY(!WAVFileTranscriber::audioDuration(m_dir.filePath(QStringLiteral("missing.wav"))).hasValue());
    }
};

// Provides the QCoreApplication whose event loop await() relies on, without needing a display.
QTEST_GUILESS_MAIN(WAVFileTranscriberTest)
#include "test_wav_file_transcriber.moc"
