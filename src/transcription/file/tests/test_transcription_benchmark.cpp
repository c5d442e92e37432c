/*
 * Checks how benchmark results are written down, first as JSON lines in a log and then as a
 * Markdown report for one audio file. The log tests use fixed or ticking clocks so that timestamps
 * can be compared exactly, and they wait for pending writes before reading the file back. The
 * report tests check the text and the file name on their own, then run a whole benchmark with a
 * scripted engine and a fake clock. The expected speed factors are audio seconds divided by
 * elapsed seconds.
 */
#include "transcription/engines/transcription_benchmark_logger.h"
#include "transcription/file/transcription_benchmark_report.h"

#include "audio/wav_writer.h"
#include "base/paths.h"
#include "scripted_speech_engine.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the calling test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a steady 220 Hz tone with a peak of 0.1, which has no silent stretch a chunker could cut
// at; 20 s make 320000 samples.
QString writeTone(const QString& path, double seconds)
{
    auto writer = WAVWriter::open(path);
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000));
    }
    (void)(*writer)->write(samples);
    (void)(*writer)->finalize();
    return path;
}

} // namespace

class TranscriptionBenchmarkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryIsOneCompactJsonLine()
    {
        // Log timestamps count seconds from the start of 2001 in UTC, so ten seconds into that
        // year must come out as 10.
        const QDateTime tenSecondsIn(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC);
        const QByteArray line =
            TranscriptionBenchmarkLogger::makeEntry(tenSecondsIn, QStringLiteral("sherpa-onnx-parakeet"), QStringLiteral("parakeet-v2-en"), 4.5, 1.5, 3)
                .jsonLine();
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        // This holds because none of the values contains a space; it shows that the JSON has no
        // padding between its tokens.
        QVERIFY(!line.contains(' '));
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The exact count makes a newly added field fail here until it gets a check of its own.
        QCOMPARE(object.size(), 7);
        QCOMPARE(object.value(QStringLiteral("timestamp")).toDouble(), 10.0);
        QCOMPARE(object.value(QStringLiteral("engine")).toString(), QStringLiteral("sherpa-onnx-parakeet"));
        QCOMPARE(object.value(QStringLiteral("model")).toString(), QStringLiteral("parakeet-v2-en"));
        QCOMPARE(object.value(QStringLiteral("audioSeconds")).toDouble(), 4.5);
        QCOMPARE(object.value(QStringLiteral("inferenceSeconds")).toDouble(), 1.5);
        QCOMPARE(object.value(QStringLiteral("realtimeFactor")).toDouble(), 3.0);
        QCOMPARE(object.value(QStringLiteral("segmentCount")).toInt(), 3);

        const QDateTime later = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // An inference time of 0 gives a factor of 0 instead of a division by zero.
        const auto untimed = TranscriptionBenchmarkLogger::makeEntry(later, {}, {}, 4.5, 0, 0);
        QCOMPARE(untimed.realtimeFactor, 0.0);
        // 978307200 is the number of seconds from the start of 1970 to the start of 2001, so the
        // expected value is 721692800.
        QCOMPARE(QJsonDocument::fromJson(untimed.jsonLine()).object().value(QStringLiteral("timestamp")).toDouble(),
                 1700000000.0 - 978307200.0);
    }

    void recordsAppendInOrderFromAnyThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("benchmarks.jsonl"));
        // The fake clock moves on one second per reading, starting at 0 on the log's time scale.
        // Record i therefore carries timestamp i as long as the logger reads the clock once per
        // record and in order.
        int tick = 0;
        TranscriptionBenchmarkLogger logger([path] { return path; },
                                            [&tick] { return QDateTime::fromSecsSinceEpoch(978307200 + tick++, Qt::UTC); });
        logger.record(QStringLiteral("e"), QStringLiteral("m"), 1, 1, 0); // the file does not exist yet
        for (int i = 1; i < 50; ++i) {
            logger.record(QStringLiteral("e"), QStringLiteral("m"), i, 1, i);
        }
        // Records may still be waiting to be written when record() returns, so reading the file
        // earlier could miss lines.
        logger.waitForWrites();
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), 51); // 50 lines and the empty rest after the last newline
        for (int i = 0; i < 50; ++i) {
            const QJsonObject object = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(object.value(QStringLiteral("timestamp")).toDouble(), double(i));
            QCOMPARE(object.value(QStringLiteral("segmentCount")).toInt(), i);
        }

        // Writing never fails visibly, even into a folder that does not exist.
        TranscriptionBenchmarkLogger nowhere([&dir] { return dir.filePath(QStringLiteral("no/such/folder/b.jsonl")); });
        nowhere.record(QStringLiteral("e"), QStringLiteral("m"), 1, 1, 1);
        nowhere.waitForWrites();
        // The logger does not create missing parent folders; the record is simply lost.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no/such/folder/b.jsonl"))));
    }

    void sharedLoggerWritesBesideTheSettings()
    {
        TempHome home;
        // The folders have to exist first, since the logger does not create them.
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        TranscriptionBenchmarkLogger::shared().record(QStringLiteral("sherpa-onnx-whisper"), QStringLiteral("tiny"), 2, 0.5, 1);
        TranscriptionBenchmarkLogger::shared().waitForWrites();
        const QJsonObject object = QJsonDocument::fromJson(readAll(Paths::transcriptionBenchmarks())).object();
        QCOMPARE(object.value(QStringLiteral("model")).toString(), QStringLiteral("tiny"));
        // 2 s of audio in 0.5 s gives a factor of 4.
        QCOMPARE(object.value(QStringLiteral("realtimeFactor")).toDouble(), 4.0);
    }

    void reportText()
    {
        // The double space in the first segment separates words just once in the count (2 + 2 = 4)
        // but is kept in the transcript. The factor is 130 / 6.5 = 20, taken from the run's audio
        // length and not from the last segment's end at 127 s. Start times are cut to whole
        // seconds: 125.9 becomes 02:05, not 02:06.
        FileBenchmarkRun run{QStringLiteral("Parakeet (sherpa-onnx)"),
                             QStringLiteral("Parakeet V3 — 25 European languages"),
                             QStringLiteral("260105-0930-system.wav"),
                             130.0,
                             6.5,
                             {engineSegment(QStringLiteral("Hello  there."), 0.4, 2), engineSegment(QStringLiteral("Later on"), 125.9, 127)}};
        QCOMPARE(benchmarkReportText(run),
                 QStringLiteral("# lumra. transcription benchmark\n\n"
                                "- Engine: Parakeet (sherpa-onnx)\n"
                                "- Model: Parakeet V3 — 25 European languages\n"
                                "- Source: 260105-0930-system.wav\n"
                                "- Audio represented in transcript: 130.00 seconds\n"
                                "- End-to-end transcription time: 6.50 seconds\n"
                                "- End-to-end real-time factor: 20.00x\n"
                                "- Transcript segments: 2\n"
                                "- Whitespace-delimited words: 4\n"
                                "\n## Transcript\n\n"
                                "[00:00] Hello  there.\n"
                                "[02:05] Later on"));

        // With no elapsed time the factor is printed as 0.00x, and with no segments the transcript
        // heading stays with nothing below it.
        run.elapsedSeconds = 0;
        run.segments.clear();
        const QString empty = benchmarkReportText(run);
        QVERIFY(empty.contains(QStringLiteral("- End-to-end real-time factor: 0.00x\n")));
        QVERIFY(empty.endsWith(QStringLiteral("## Transcript\n\n")));
    }

    void reportFileName_data()
    {
        QTest::addColumn<QString>("wav");
        // The engine is passed as an int and cast back to the enum in the test itself.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("expected");
        // The space, dash and space after V3 become a single hyphen, as a run of such characters
        // is replaced as one.
        QTest::newRow("parakeet") << "260105-0930-system.wav" << int(TranscriptionEngine::parakeet)
                                  << "Parakeet V3 — 25 European languages" << "260105-0930-system-parakeet-Parakeet-V3-25-European-languages.md";
        // The last extension alone is dropped, so the dot inside a.b survives.
        QTest::newRow("whisper") << "a.b.wav" << int(TranscriptionEngine::whisper) << "Large Turbo" << "a.b-whisper-Large-Turbo.md";
        // Slashes turn into hyphens while dots stay, so the result is one file name and cannot
        // lead into another folder.
        QTest::newRow("separators never reach the name") << "x.wav" << int(TranscriptionEngine::whisper) << "../../etc/x y"
                                                         << "x-whisper-..-..-etc-x-y.md";
    }

    void reportFileName()
    {
        QFETCH(QString, wav);
        QFETCH(int, engine);
        QFETCH(QString, model);
        QFETCH(QString, expected);
        QCOMPARE(benchmarkReportFileName(wav, static_cast<TranscriptionEngine>(engine), model), expected);
    }

    void benchmarkWritesItsReport()
    {
        QTemporaryDir dir;
        const QString wav = writeTone(dir.filePath(QStringLiteral("260105-0930-system.wav")), 20);
        // Each chunk gets one segment at 0.5 s within it, named by the number of the call, counted
        // from 0.
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int call) {
            return QVector{engineSegment(QStringLiteral("part %1").arg(call), 0.5, 1.5)};
        });
        double now = 100.0;
        // The report's 2.50 seconds require exactly two readings, one before and one after the
        // work: 102.5 and 105. One more reading in between would give 5 s and halve the factor of
        // 20 / 2.5 = 8.
        const auto clock = [&now] { return now += 2.5; }; // each reading 2.5 s after the one before

        FileBenchmarkRequest request{wav, TranscriptionEngine::whisper, QStringLiteral("Whisper (sherpa-onnx)"), QStringLiteral("Large Turbo"),
                                     engine, dir.filePath(QStringLiteral("benchmarks"))};
        const auto report = QCoro::waitFor(runFileBenchmark(request, clock));
        QVERIFY(report.hasValue());
        // The benchmarks folder was not made by this test, so the run has to create it.
        QCOMPARE(*report, dir.filePath(QStringLiteral("benchmarks/260105-0930-system-whisper-Large-Turbo.md")));
        // The tone has no pause, so 20 s are cut at the 12 s limit: 12 s are 192000 samples and
        // the remaining 8 s are 128000.
        QCOMPARE(engine->sampleCounts(), (std::vector<std::size_t>{192000, 128000})); // bilingual chunking for Whisper
        const QString text = QString::fromUtf8(readAll(*report));
        QVERIFY(text.contains(QStringLiteral("- Audio represented in transcript: 20.00 seconds\n- End-to-end transcription time: 2.50 seconds\n"
                                             "- End-to-end real-time factor: 8.00x\n- Transcript segments: 2\n")));
        // The second chunk starts at 12 s, so its segment at 0.5 s is moved to 12.5 s and printed
        // as 00:12.
        QVERIFY(text.endsWith(QStringLiteral("[00:00] part 0\n[00:12] part 1")));

        // Parakeet: standard 30 s chunks. An engine failure writes no report.
        auto failing = std::make_shared<ScriptedSpeechEngine>(
            [](const std::vector<float>&, int) -> Result<QVector<TranscriptSegment>> { return FakeEngineError(); });
        // The request is reused with its model name unchanged, which is why the absent report
        // below is looked for under parakeet-Large-Turbo.
        request.engine = TranscriptionEngine::parakeet;
        request.service = failing;
        const auto failed = QCoro::waitFor(runFileBenchmark(request, clock));
        QVERIFY(!failed.hasValue());
        QCOMPARE(failed.error().description(), QStringLiteral("The recognizer stopped."));
        QCOMPARE(failing->sampleCounts(), (std::vector<std::size_t>{320000}));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("benchmarks/260105-0930-system-parakeet-Large-Turbo.md"))));
    }
};

// The tests need no display, but waitFor needs the event loop of the QCoreApplication created
// here. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TranscriptionBenchmarkTest)
#include "test_transcription_benchmark.moc"
