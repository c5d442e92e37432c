// The Whisper and Parakeet services against a fake recognizer: loading rules, errors, segments,
// benchmark records and the Whisper log.

#include "base/logger.h"
#include "base/paths.h"
#include "fake_speech.h"
#include "speech_runtime/models/model_location.h"
#include "temp_home.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/transcription_benchmark_logger.h"
#include "transcription/engines/whisper_log.h"
#include "transcription/engines/whisper_service.h"
#include "transcription/speech_model_error.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimeZone>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed contains
// check.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lays the package out under the Whisper base directory by its package name, which is where the
// service finds it when loading.
void layOutWhisper(WhisperModel model)
{
    layOutPackage(packageFor(model), QDir(WhisperModelStorage::baseDirectory()).filePath(packageFor(model).name()));
}

} // namespace

// Tests that touch the disk declare their TempHome first, so it exists before the service and is
// destroyed after it. Models and logs of one test are therefore not seen by the next. The fake
// factory records what it was asked to create, which shows whether a load got that far.
class TestSpeechServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whisperNeedsADownloadedAndLoadedModel()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        WhisperService service(factory);

        auto notLoaded = QCoro::waitFor(service.transcribe(std::vector<float>(16000, 0.1F)));
        QVERIFY(!notLoaded);
        QVERIFY(notLoaded.error().is<SpeechModelError>(SpeechModelError::Kind::whisperModelNotLoaded));
        QCOMPARE(notLoaded.error().description(), QStringLiteral("No Whisper model is loaded for transcription."));

        auto notDownloaded = QCoro::waitFor(service.loadModel(WhisperModel::small));
        QVERIFY(!notDownloaded);
        QVERIFY(notDownloaded.error().is<SpeechModelError>(SpeechModelError::Kind::whisperModelNotDownloaded));
        // The refusal has to come before the factory is asked for a recognizer.
        QVERIFY(factory->createdFrom.isEmpty());

        layOutWhisper(WhisperModel::small);
        QVERIFY(QCoro::waitFor(service.loadModel(WhisperModel::small)));
        QCOMPARE(service.loadedModel(), std::optional<WhisperModel>(WhisperModel::small));
        QVERIFY(factory->createdFrom.first().endsWith(QStringLiteral("sherpa-onnx-whisper-small/small-tokens.txt")));
        // Loading the loaded model again does nothing.
        QVERIFY(QCoro::waitFor(service.loadModel(WhisperModel::small)));
        // Still one creation after the second load, so the existing recognizer was kept.
        QCOMPARE(factory->createdFrom.size(), 1);
    }

    void whisperTranscribesRecordsAndLogs()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        // The second segment consists of a special token alone and disappears in cleaning, which
        // is why one segment is expected below.
        factory->result.segments = {{0.0, 1.0, QStringLiteral("<|en|> Hello there.")}, {1.0, 0.5, QStringLiteral("<|nospeech|>")}};
        WhisperService service(factory);
        QList<TranscriptionBenchmarkSample> samples;
        // Collects the samples in memory. callsAreRecordedInTheBenchmarkLogByDefault covers a
        // service on which no recorder is set.
        service.setBenchmarkRecorder([&](const TranscriptionBenchmarkSample& sample) { samples.append(sample); });
        layOutWhisper(WhisperModel::tiny);
        QVERIFY(QCoro::waitFor(service.loadModel(WhisperModel::tiny)));
        // The warm-up runs the recognizer as well and is recorded like a normal call, so the
        // checks on this test's own call use samples.last().
        QCoro::waitFor(service.warmUp());

        auto segments = QCoro::waitFor(service.transcribe(std::vector<float>(32000, 0.1F)));
        QVERIFY(segments);
        QCOMPARE(segments->size(), 1);
        QCOMPARE(segments->first().text, QStringLiteral("Hello there."));
        QCOMPARE(samples.size(), 2); // the warm-up and the call
        QCOMPARE(samples.last().engine, QStringLiteral("sherpa-onnx-whisper"));
        QCOMPARE(samples.last().model, QStringLiteral("tiny"));
        // 32000 samples at 16000 per second are 2.0 s.
        QCOMPARE(samples.last().audioSeconds, 2.0);
        // Counts the segments after cleaning: the recognizer gave two, one is left.
        QCOMPARE(samples.last().segmentCount, 1);
        QCOMPARE(factory->lastRecognizer->lastSampleCount.load(), std::size_t(32000));

        service.unloadModel();
        QVERIFY(!service.loadedModel());
        const QString log = readFile(Paths::whisperLog());
        // Each text starts with the bracket that closes the time stamp, so it must stand at the
        // beginning of a message. The order of the lines is not checked.
        for (const char* line : {"] Initializing Whisper model Tiny", "] Whisper model loaded: sherpa-onnx-whisper-tiny",
                                 "] Whisper warm-up completed", "] Whisper model unloaded to free memory"}) {
            QVERIFY2(log.contains(QLatin1String(line)), qPrintable(log));
        }
    }

    void longWhisperAudioIsDecodedInWindows()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        factory->result.segments = {{0.5, 1.0, QStringLiteral(" Hi.")}};
        WhisperService service(factory);
        layOutWhisper(WhisperModel::base);
        QVERIFY(QCoro::waitFor(service.loadModel(WhisperModel::base)));
        // 70 s of constant level, so there is no quiet place at which a window could be cut.
        auto segments = QCoro::waitFor(service.transcribe(std::vector<float>(70 * 16000, 0.1F)));
        QVERIFY(segments);
        // Without a pause each window ends in the middle of its last 0.1 s: 28.95 s, 28.95 s, 12.1 s.
        QCOMPARE(factory->lastRecognizer->calls.load(), 3);
        // The last window is what remains: 70 - 2 * 28.95 = 12.1 s, times 16000 is 193600 samples.
        QCOMPARE(factory->lastRecognizer->lastSampleCount.load(), std::size_t(193600));
        // The fake answers each window with the same single segment, so three windows give three
        // segments that differ in their offset.
        QCOMPARE(segments->size(), 3);
        // Second window: offset 28.95 plus the segment's start 0.5 is 29.45. Third window: offset
        // 57.9 plus its end 1.5 is 59.4.
        QVERIFY(qFuzzyCompare(segments->at(1).startTime, 29.45));
        QVERIFY(qFuzzyCompare(segments->at(2).endTime, 59.4));
    }

    void whisperLogLinesCarryTheOffset()
    {
        // A negative offset with a half hour, -12600 s, checks both the sign and the minutes,
        // which whole-hour zones would leave untested.
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(-(3 * 3600 + 30 * 60)));
        QCOMPARE(WhisperLog::formatLine(time, QStringLiteral("hi")), QStringLiteral("[2026-03-04 05:06:07 -0330] hi\n"));
    }

    void aLoadFailureIsReturnedAndLogged()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        factory->failWith = SpeechRuntimeError(SpeechRuntimeError::Kind::notInstalled, QStringLiteral("no library"));
        WhisperService service(factory);
        // The files must be present, or the load would stop at the check for a downloaded model
        // and not reach the failing factory.
        layOutWhisper(WhisperModel::base);
        auto loaded = QCoro::waitFor(service.loadModel(WhisperModel::base));
        QVERIFY(!loaded);
        QVERIFY(loaded.error().description().contains(QStringLiteral("not installed")));
        QVERIFY(!service.hasRecognizer());
        QVERIFY(readFile(Paths::whisperLog()).contains(QStringLiteral("Whisper model failed to load: The speech engine is not installed")));
    }

    void parakeetLoadsDownloadsAndDeletes()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        FakeDownloader downloader;
        downloader.modelsRoot = ModelLocation::modelsRoot();
        ParakeetService service(factory, &downloader);

        // The second argument says whether a missing model may be downloaded. With false the call
        // fails and the downloader is left alone.
        auto refused = QCoro::waitFor(service.loadModel(ParakeetModel::english, false));
        QVERIFY(!refused);
        QVERIFY(refused.error().is<SpeechModelError>(SpeechModelError::Kind::parakeetModelNotDownloaded));
        QVERIFY(downloader.downloads.isEmpty());

        QVERIFY(QCoro::waitFor(service.loadModel(ParakeetModel::english, true)));
        QCOMPARE(downloader.downloads, QStringList{QStringLiteral("sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8")});
        QVERIFY(ParakeetService::isDownloaded(ParakeetModel::english));
        QCOMPARE(service.currentModel(), std::optional<ParakeetModel>(ParakeetModel::english));

        // A failed download of another model leaves nothing loaded.
        downloader.failWith = Error(QStringLiteral("test"), 1, QStringLiteral("Download failed: offline"));
        auto failed = QCoro::waitFor(service.loadModel(ParakeetModel::japanese, true));
        QVERIFY(!failed);
        // The English model was loaded before this attempt, so the failed switch has also given
        // that one up.
        QVERIFY(!service.hasRecognizer());

        // The downloader is still set to fail, but the English files are on disk and need no
        // download.
        QVERIFY(QCoro::waitFor(service.loadModel(ParakeetModel::english, false)));
        QVERIFY(QCoro::waitFor(service.deleteModel(ParakeetModel::english)));
        QVERIFY(!service.hasRecognizer());
        QVERIFY(!ParakeetService::isDownloaded(ParakeetModel::english));
        // Checks that the folder itself is gone, not just the files that make the model count as
        // downloaded.
        QVERIFY(!QFileInfo::exists(ParakeetModelStorage::folder(ParakeetModel::english)));
    }

    void parakeetTranscribesAndKeepsInFlightCallsAlive()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        factory->result = tokens({QStringLiteral("\u2581Hi"), QStringLiteral(".")}, {0.2, 0.4}, {0.2, 0.1});
        // No downloader is needed, because the model is laid out on disk and loaded with
        // downloading turned off.
        ParakeetService service(factory, nullptr);
        QList<TranscriptionBenchmarkSample> samples;
        service.setBenchmarkRecorder([&](const TranscriptionBenchmarkSample& sample) { samples.append(sample); });

        auto notLoaded = QCoro::waitFor(service.transcribe({}));
        QVERIFY(notLoaded.error().is<SpeechModelError>(SpeechModelError::Kind::parakeetModelNotLoaded));

        layOutPackage(packageFor(ParakeetModel::europeanMultilingual), ParakeetModelStorage::folder(ParakeetModel::europeanMultilingual));
        QVERIFY(QCoro::waitFor(service.loadModel(ParakeetModel::europeanMultilingual, false)));

        // Two calls in flight; the model is unloaded before either is awaited.
        auto first = service.transcribe(std::vector<float>(16000, 0.1F));
        auto second = service.transcribe(std::vector<float>(8000, 0.1F));
        // Both calls were started while the model was loaded. Unloading may drop the service's
        // hold on the recognizer, but each call has to keep it usable until its own result is
        // ready.
        QCoro::waitFor(service.unloadModel());
        // QCoro tasks can be moved but not copied, so the named task is handed over with
        // std::move.
        auto a = QCoro::waitFor(std::move(first));
        auto b = QCoro::waitFor(std::move(second));
        QVERIFY(a && b);
        QCOMPARE(a->size(), 1);
        QCOMPARE(a->first().text, QStringLiteral("Hi."));
        // The last token starts at 0.4 and lasts 0.1.
        QVERIFY(qFuzzyCompare(a->first().endTime, 0.5));
        QCOMPARE(samples.size(), 2);
        QCOMPARE(samples.first().model, QStringLiteral("parakeet-v3-eu"));
        QCOMPARE(samples.first().engine, QStringLiteral("sherpa-onnx-parakeet"));
    }

    void callsAreRecordedInTheBenchmarkLogByDefault()
    {
        TempHome home;
        auto factory = std::make_shared<FakeRecognizerFactory>();
        factory->result = tokens({QStringLiteral("\u2581Hi")}, {0.1}, {0.2});
        // No recorder is set on purpose, so the call goes to the shared benchmark logger.
        ParakeetService service(factory, nullptr);
        layOutPackage(packageFor(ParakeetModel::english), ParakeetModelStorage::folder(ParakeetModel::english));
        QVERIFY(QCoro::waitFor(service.loadModel(ParakeetModel::english, false)));
        QVERIFY(QCoro::waitFor(service.transcribe(std::vector<float>(16000, 0.1F))));
        // Both logs are completed before the files are read; otherwise the checks could run ahead
        // of the writing.
        TranscriptionBenchmarkLogger::shared().waitForWrites();
        KelvraLogger::flush();
        const QString line = readFile(Paths::transcriptionBenchmarks());
        QVERIFY2(line.contains(QStringLiteral("\"engine\":\"sherpa-onnx-parakeet\"")) && line.contains(QStringLiteral("\"model\":\"parakeet-v2-en\"")),
                 qPrintable(line));
        // Stops at the audio length, 16000 samples being 1.000 s, because the inference time after
        // it differs from run to run.
        QVERIFY(readFile(Paths::appLog()).contains(QStringLiteral("[benchmark] engine=sherpa-onnx-parakeet model=parakeet-v2-en audioSeconds=1.000")));
    }

    void benchmarkLines()
    {
        TranscriptionBenchmarkSample sample{QStringLiteral("sherpa-onnx-parakeet"), QStringLiteral("parakeet-v2-en"), 2.0, 0.5, 3};
        // rtfx is audio time divided by inference time: 2.0 / 0.5 = 4. The segment count of 3 does
        // not appear in the line.
        QCOMPARE(sample.logLine(), QStringLiteral("engine=sherpa-onnx-parakeet model=parakeet-v2-en audioSeconds=2.000 inferenceSeconds=0.500 rtfx=4.000"));
        // With no measured time the division has no meaning, so the factor is given as 0.000.
        sample.inferenceSeconds = 0;
        QVERIFY(sample.logLine().endsWith(QStringLiteral("rtfx=0.000")));
    }
};

// Runs the tests with a QCoreApplication: QCoro::waitFor needs an event loop, but no display is
// required.
QTEST_GUILESS_MAIN(TestSpeechServices)
#include "test_speech_services.moc"
