// The diarizer on the real sherpa-onnx library: clear failures without the runtime or the models,
// the configuration read where we write it, and the whole path, offline and live, on tiny models
// and a two-voice conversation made with flite.

#include "audio/wav_file.h"
#include "base/logger.h"
#include "base/paths.h"
#include "speech_runtime/speech_runtime_error.h"
#include "stderr_capture.h"
#include "temp_home.h"
#include "transcript/speakers/anonymous_speaker_attributor.h"
#include "transcript/speakers/diarization_error_rate.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcript/speakers/sherpa/sherpa_live_speaker_diarizer.h"
#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <cstdio>

using namespace kelvra;

namespace {

using kelvra::testing::StderrCapture;

// Runs the sherpa-onnx diarizer end to end on small model files and a short recording whose turns
// are known, both found through paths set at compile time. initTestCase opens the shared runtime
// once and stops the whole run if it or the fixture is unusable, while init and cleanup put a
// temporary home around each test. The failure tests inject a runtime loader or model paths that
// cannot work and compare the error texts seen on the live, offline and attribution routes. The
// remaining tests check the configuration the library echoes, or score intervals against the
// reference turns.
const QString kModels = QStringLiteral(KELVRA_TINY_SPEAKER_MODELS);
const QString kFixture = QStringLiteral(KELVRA_TWO_SPEAKER_FIXTURE);

SpeakerModelFiles tinyModels()
{
    return {kModels + QStringLiteral("/segmentation.onnx"), kModels + QStringLiteral("/embedding.onnx")};
}

QString fixtureWav()
{
    return kFixture + QStringLiteral("/two-speakers.wav");
}

// The fixture's turns: "start end speaker" per line.
QVector<DiarizedSpeakerInterval> fixtureReference()
{
    // An unreadable reference gives an empty list, not an error. The turn count checked in
    // initTestCase turns that into a failure before a test scores against it.
    QVector<DiarizedSpeakerInterval> turns;
    QFile file(kFixture + QStringLiteral("/two-speakers.reference"));
    if (!file.open(QIODevice::ReadOnly)) {
        return turns;
    }
    while (!file.atEnd()) {
        // simplified() folds runs of blanks and drops the line break, so "0.5 2.0 A\n" splits into
        // exactly three parts.
        const QStringList parts = QString::fromUtf8(file.readLine()).simplified().split(QLatin1Char(' '));
        // Lines with another number of fields, blank ones included, are skipped. The speaker is
        // the last field of the line but the first member of the interval, hence parts[2] before
        // the two times.
        if (parts.size() == 3) {
            turns.append({parts[2], parts[0].toDouble(), parts[1].toDouble()});
        }
    }
    return turns;
}

// Counts fetches, to show that nothing is downloaded for a runtime that cannot use it.
class CountingModels : public SpeakerModelSource {
public:
    explicit CountingModels(SpeakerModelFiles files) : m_inner(std::move(files)) {}
    QCoro::Task<Result<SpeakerModelFiles>> fetch() override
    {
        // Counted before the inner fetch is awaited, so an attempt that fails is counted too.
        ++fetches;
        co_return co_await m_inner.fetch();
    }
    int fetches = 0;

private:
    FixedSpeakerModels m_inner;
};

SpeechRuntimeLoader missingRuntime(const QString& folder)
{
    // The folder is captured by value: the loader outlives this call, and a reference would dangle
    // once the caller's temporary string is gone.
    return [folder] { return SherpaOnnxRuntime::open(folder); };
}

QString logText()
{
    // Flushed first because the file is read straight afterwards. A log that cannot be opened
    // reads as empty text, which then fails the caller's contains check.
    KelvraLogger::flush();
    QFile file(Paths::appLog());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TranscriptSegment systemSegment(const DiarizedSpeakerInterval& turn)
{
    // The reference speaker goes into the text, and speakerLabel stays unset for the attribution
    // to fill. Only the times tie the segment to a diarized voice.
    TranscriptSegment segment;
    segment.speaker = Speaker::other;
    segment.text = turn.speakerID;
    segment.startTime = turn.startTime;
    segment.endTime = turn.endTime;
    return segment;
}

} // namespace

class TestSherpaSpeakerDiarizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // QtTest runs this after a failed test as well, so a temporary home does not outlast its test.
    void cleanup() { m_home.reset(); }

    void withoutTheRuntimeEverythingFailsWithTheReason();
    void withoutTheModelsEverythingFailsWithTheReason();
    void theLibraryReadsTheConfigurationWeWrite();
    void offlinePassLabelsTheTwoVoices();
    void offlineWindowsScoreAsTheWholeFile();
    void liveDiarizerKeepsVoicesApartAcrossChunks();
    void liveDiarizerRefusesOtherRatesAndWorkAfterCleanup();

private:
    // Set once in initTestCase. Only the configuration test hands it on directly; the others let
    // the diarizer obtain the runtime through its loader.
    std::shared_ptr<const SherpaOnnxRuntime> m_runtime;
    std::unique_ptr<testing::TempHome> m_home;
};

void TestSherpaSpeakerDiarizer::initTestCase()
{
    auto runtime = SherpaOnnxRuntime::shared();
    // QVERIFY2 may build its message even when the check passes, so error() is read only when
    // there is no value. The same guard appears wherever a result is checked this way.
    QVERIFY2(runtime.hasValue(), qPrintable(runtime.hasValue() ? QString() : runtime.error().description()));
    m_runtime = runtime.value();
    // The library can open and still lack one of these two interfaces. Asking for both here gives
    // a direct reason instead of a string of failures in later tests.
    QVERIFY2(m_runtime->offlineSpeakerDiarization().hasValue(), "the pinned library lacks speaker diarization");
    QVERIFY2(m_runtime->speakerEmbedding().hasValue(), "the pinned library lacks speaker embeddings");
    QVERIFY(QFile::exists(fixtureWav()));
    // Guards against a missing or partly parsed reference. The live test reads up to reference[8],
    // which a shorter list could not serve.
    QCOMPARE(fixtureReference().size(), 12);
}

void TestSherpaSpeakerDiarizer::init()
{
    m_home = std::make_unique<testing::TempHome>();
    // When this fails, QtTest skips the test function, so no test runs without its home folder.
    QVERIFY(QDir().mkpath(m_home->kelvraHome()));
}

void TestSherpaSpeakerDiarizer::withoutTheRuntimeEverythingFailsWithTheReason()
{
    QTemporaryDir empty;
    // These models are usable, so the missing runtime is the only thing that can fail, and a fetch
    // would succeed if one were tried.
    auto models = std::make_shared<CountingModels>(tinyModels());
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(models, missingRuntime(empty.path()));

    auto live = QCoro::waitFor(diarizer->makeLiveDiarizer());
    QVERIFY(!live.hasValue());
    QVERIFY(live.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::notInstalled));
    // This text is the yardstick for the rest of the test: the log line and the attribution error
    // must both carry it unchanged.
    const QString reason = live.error().description();
    QVERIFY2(reason.contains(empty.path()) && reason.contains(QStringLiteral("install-speech-runtime")), qPrintable(reason));

    // Live labelling: one log line with the reason; the recording's audio is still taken.
    LiveSpeakerAttributor attributor(diarizer, {});
    QCoro::waitFor(attributor.prepare());
    // Twelve seconds at 16 kHz are 192000 samples, more than one 10 s chunk, so an attributor that
    // wrongly went on would have a full chunk to work on.
    QCoro::waitFor(attributor.appendAudio(std::vector<float>(16000 * 12, 0.0f), 12.0));
    QVERIFY(!attributor.isReady());
    // The line break at the end of the expected text pins the end of the log line: the reason
    // comes last and nothing follows it.
    QVERIFY2(logText().contains(QStringLiteral("[diarization] Live speaker attribution unavailable; final attribution will still run error=") +
                                reason + QLatin1Char('\n')),
             qPrintable(logText()));

    // The pass after the call fails with the same reason (the post-call job keeps "Other").
    TranscriptSegment segment = systemSegment({QStringLiteral("A"), 0, 2});
    auto labelled = QCoro::waitFor(AnonymousSpeakerAttributor::diarize({segment}, fixtureWav(), {}, diarizer));
    QVERIFY(!labelled.hasValue());
    QCOMPARE(labelled.error().description(), reason);
    // Checked last so that it covers the live, attributor and post-call routes together. It holds
    // only while the runtime is opened before the models are asked for.
    QCOMPARE(models->fetches, 0);
}

void TestSherpaSpeakerDiarizer::withoutTheModelsEverythingFailsWithTheReason()
{
    QTemporaryDir empty;
    const SpeakerModelFiles absent = SpeakerModelCatalog::filesIn(empty.path());
    // No loader is passed, so the diarizer uses its default one and only the absent model files
    // can cause the failure.
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(std::make_shared<FixedSpeakerModels>(absent));

    auto live = QCoro::waitFor(diarizer->makeLiveDiarizer());
    QVERIFY(!live.hasValue());
    QVERIFY(live.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
    QVERIFY2(live.error().description().contains(absent.segmentation), qPrintable(live.error().description()));

    auto offline = diarizer->makeOfflineDiarizer();
    auto prepared = QCoro::waitFor(offline->prepareModels());
    QVERIFY(!prepared.hasValue());
    // Whole errors are compared, not just their texts, so live and offline preparation must report
    // the same failure in the same way.
    QCOMPARE(prepared.error(), live.error());
    // Processing without prepared models is refused, not attempted.
    auto processed = QCoro::waitFor(offline->process(fixtureWav()));
    QVERIFY(!processed.hasValue());
    QCOMPARE(processed.error().description(), QStringLiteral("The speaker identification model is not loaded."));

    // A segmentation model that passes but an embedding model the library cannot use.
    QFile::copy(kModels + QStringLiteral("/segmentation.onnx"), empty.filePath(QStringLiteral("seg.onnx")));
    // The embedding path points at a copy of the segmentation model's original. It is a readable
    // model file, so it gets past any test for mere presence and has to be refused for its kind.
    auto wrongEmbedding = std::make_shared<SherpaSpeakerDiarizer>(
        std::make_shared<FixedSpeakerModels>(SpeakerModelFiles{empty.filePath(QStringLiteral("seg.onnx")), kModels + QStringLiteral("/segmentation.onnx")}));
    auto refused = QCoro::waitFor(wrongEmbedding->makeLiveDiarizer());
    QVERIFY(!refused.hasValue());
    QVERIFY2(refused.error().description().contains(QStringLiteral("not a wespeaker or 3d-speaker embedding model")),
             qPrintable(refused.error().description()));
}

void TestSherpaSpeakerDiarizer::theLibraryReadsTheConfigurationWeWrite()
{
    SpeakerDiarizationSettings settings;
    // In debug mode the library prints the configuration it received to stderr, which is what the
    // capture below collects.
    settings.debug = true;
    // The three fractions are exact in binary (5/8, 3/8 and 7/8), so they print back without
    // rounding and can be compared as text. They also differ from each other, so a value that
    // lands in a neighbouring field is noticed.
    settings.clusteringThreshold = 0.625f;
    settings.minDurationOn = 0.375f;
    settings.minDurationOff = 0.875f;
    settings.numThreads = 3;
    // The capture spans just the create call, where the configuration is echoed, and is finished
    // before the first check.
    StderrCapture capture;
    auto engine = SherpaDiarizationEngine::create(m_runtime, tinyModels(), settings);
    const QByteArray echo = capture.finish();
    QVERIFY2(engine.hasValue(), qPrintable(engine.hasValue() ? QString() : engine.error().description()));
    QCOMPARE(engine.value()->sampleRate(), 16000);
    // The expected pieces are in the library's own notation, so they show what it read and not
    // what was meant to be written: a field at a wrong offset would appear here with a wrong
    // value. The thread count and debug flag must reach both models. The window shift ratio,
    // cluster count and confidence flag are not set by this test, so the pieces also pin their
    // defaults.
    for (const QByteArray& expected :
         {QByteArray("pyannote=OfflineSpeakerSegmentationPyannoteModelConfig(model=\"") + QFile::encodeName(tinyModels().segmentation) +
              "\", window_shift_ratio=0.1), num_threads=3, debug=True, provider=\"cpu\")",
          QByteArray("embedding=SpeakerEmbeddingExtractorConfig(model=\"") + QFile::encodeName(tinyModels().embedding) +
              "\", num_threads=3, debug=True, provider=\"cpu\")",
          QByteArray("clustering=FastClusteringConfig(num_clusters=-1, threshold=0.625, compute_confidence=False)"),
          QByteArray("min_duration_on=0.375, min_duration_off=0.875)")}) {
        // Each piece is searched for separately, so other output around or between them does no
        // harm.
        QVERIFY2(echo.contains(expected), echo.constData());
    }
}

void TestSherpaSpeakerDiarizer::offlinePassLabelsTheTwoVoices()
{
    const auto reference = fixtureReference();
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(std::make_shared<FixedSpeakerModels>(tinyModels()));

    // The diarizer's own intervals against the reference.
    auto offline = diarizer->makeOfflineDiarizer();
    // Preparation has to succeed first, because process refuses to run without loaded models.
    QVERIFY(QCoro::waitFor(offline->prepareModels()).hasValue());
    auto intervals = QCoro::waitFor(offline->process(fixtureWav()));
    QVERIFY2(intervals.hasValue(), qPrintable(intervals.hasValue() ? QString() : intervals.error().description()));
    const double duration = WAVFile::duration(fixtureWav()).value();
    const DiarizationScore score = scoreDiarization(reference, *intervals, duration, 0.25);
    // The speaker count is checked apart from the error rate: a short stray third speaker would
    // add little error and could stay under the limit below.
    QCOMPARE(score.hypothesisSpeakers, 2);
    QVERIFY2(score.errorRate() < 0.10, qPrintable(QString::number(score.errorRate())));

    // Through the attribution: one segment per turn, the voices alternate as Other 1 / Other 2.
    QVector<TranscriptSegment> segments;
    for (const auto& turn : reference) {
        segments.append(systemSegment(turn));
    }
    QStringList progress;
    auto labelled = QCoro::waitFor(AnonymousSpeakerAttributor::diarize(
        segments, fixtureWav(),
        [&](QString status) -> QCoro::Task<> {
            // The callback writes to the local list by reference, which holds because waitFor
            // returns only after the whole pass is done.
            progress.append(status);
            co_return;
        },
        diarizer));
    QVERIFY2(labelled.hasValue(), qPrintable(labelled.hasValue() ? QString() : labelled.error().description()));
    for (qsizetype i = 0; i < labelled->size(); ++i) {
        // This relies on the fixture's turns alternating strictly between the voices: segments 0,
        // 2, 4 belong to the first voice and 1, 3, 5 to the second.
        QCOMPARE(labelled->at(i).speakerLabel, std::optional<QString>(i % 2 == 0 ? QStringLiteral("Other 1") : QStringLiteral("Other 2")));
    }
    QCOMPARE(progress.size(), 2);
    QVERIFY(logText().contains(QStringLiteral("[diarization] Offline diarization finished speakers=2 intervals=")));
}

void TestSherpaSpeakerDiarizer::offlineWindowsScoreAsTheWholeFile()
{
    // The fixture fits in one of the pass's own windows; windows of 20 s cut it four times, through
    // turns and pauses, so the speakers must be linked across windows.
    const auto reference = fixtureReference();
    const double duration = WAVFile::duration(fixtureWav()).value();
    // Failures come back as nullopt because QVERIFY returns without a value and so cannot be used
    // in a lambda that returns one. The caller's QVERIFY on both scores then reports them.
    const auto score = [&](DiarizationWindowing windows) -> std::optional<DiarizationScore> {
        SherpaSpeakerDiarizerOptions options;
        options.offlineWindows = windows;
        // The loader is spelt out here only to reach the options parameter behind it.
        SherpaSpeakerDiarizer diarizer(std::make_shared<FixedSpeakerModels>(tinyModels()), &SherpaOnnxRuntime::shared, options);
        auto offline = diarizer.makeOfflineDiarizer();
        if (!QCoro::waitFor(offline->prepareModels())) {
            return std::nullopt;
        }
        auto intervals = QCoro::waitFor(offline->process(fixtureWav()));
        if (!intervals) {
            return std::nullopt;
        }
        // Intervals joined from several windows could fall out of order at a seam, so the start
        // times must not decrease. Equal starts are accepted.
        for (qsizetype i = 1; i < intervals->size(); ++i) {
            if (intervals->at(i).startTime < intervals->at(i - 1).startTime) {
                return std::nullopt;
            }
        }
        return scoreDiarization(reference, *intervals, duration, 0.25);
    };
    // A window length of 0 means no cutting, so this score is the baseline for the windowed one.
    const auto whole = score({.windowSeconds = 0, .overlapSeconds = 0});
    const auto windowed = score({.windowSeconds = 20, .overlapSeconds = 5});
    QVERIFY(whole && windowed);
    QCOMPARE(windowed->hypothesisSpeakers, 2);
    // The limit is relative, so the tiny models' own error does not count against the windowing: a
    // whole-file rate of 0.05 allows up to 0.06.
    QVERIFY2(windowed->errorRate() <= whole->errorRate() + 0.01,
             qPrintable(QStringLiteral("whole file %1, windows %2").arg(whole->errorRate()).arg(windowed->errorRate())));
}

void TestSherpaSpeakerDiarizer::liveDiarizerKeepsVoicesApartAcrossChunks()
{
    auto samples = WAVFile::loadSamples(fixtureWav());
    QVERIFY(samples.hasValue());
    const auto reference = fixtureReference();
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(std::make_shared<FixedSpeakerModels>(tinyModels()));
    int updates = 0;
    // Runs once for each diarized chunk, which lets the test wait for the last chunk by comparing
    // the counter with the expected number.
    LiveSpeakerAttributor attributor(diarizer, [&](QVector<DiarizedSpeakerInterval>) -> QCoro::Task<> {
        ++updates;
        co_return;
    });
    QCoro::waitFor(attributor.prepare());
    QVERIFY(attributor.isReady());

    // 100 ms pieces with their end times, the recording starting at 0 s. Audio comes no faster
    // than chunks are diarized (as in a meeting, where diarizing 10 s takes far less than 10 s), so
    // the 30 s buffer never overflows.
    const std::size_t piece = 1600;
    // The tasks are collected, not awaited one by one, so that feeding can go on while an earlier
    // chunk is still being diarized.
    std::vector<QCoro::Task<>> pending;
    for (std::size_t start = 0; start < samples->size(); start += piece) {
        // This wait keeps the event loop running, so the chunk in progress can finish. With fewer
        // than 160000 samples waiting before each append of at most 1600, the buffer stays far
        // below its 30 s, or 480000 samples.
        QTRY_VERIFY_WITH_TIMEOUT(attributor.bufferedSampleCount() < LiveSpeakerAttributor::kChunkSamples, 60'000);
        // The last piece may be shorter. The end time follows from the end index: the second piece
        // covers samples 1600 to 3200 and ends at 0.2 s.
        const std::size_t end = std::min(samples->size(), start + piece);
        pending.push_back(attributor.appendAudio(std::vector<float>(samples->begin() + std::ptrdiff_t(start), samples->begin() + std::ptrdiff_t(end)),
                                                 double(end) / 16000));
    }
    // The division drops an incomplete last chunk. A recording of 95 s has 1520000 samples, which
    // gives 9 chunks and leaves 80000 samples in the buffer, the remainder checked below.
    const int chunks = int(samples->size() / LiveSpeakerAttributor::kChunkSamples);
    QTRY_COMPARE_WITH_TIMEOUT(updates, chunks, 60'000);
    QCOMPARE(attributor.bufferedSampleCount(), qsizetype(samples->size() % LiveSpeakerAttributor::kChunkSamples));

    const QVector<DiarizedSpeakerInterval> intervals = attributor.intervals();
    // Scoring stops at the last full chunk, because speech in the undiarized tail would otherwise
    // count as missed.
    const double covered = chunks * 10.0;
    const DiarizationScore score = scoreDiarization(reference, intervals, covered, 0.25);
    QCOMPARE(score.hypothesisSpeakers, 2);
    // The limit is wider than the offline pass's 0.10, as each chunk is labelled without hearing
    // what comes after it.
    QVERIFY2(score.errorRate() < 0.15, qPrintable(QString::number(score.errorRate())));

    // The voice of the first turn (chunk 1) and of the ninth (chunk 4) carry one identifier.
    const auto labelled = AnonymousSpeakerAttributor::assignLabels({systemSegment(reference[0]), systemSegment(reference[8]),
                                                                    systemSegment(reference[1]), systemSegment(reference[7])},
                                                                   intervals);
    // Results keep the order of the input, so entries 0 and 1 are turns one and nine, and entries
    // 2 and 3 are turns two and eight, spoken by the other voice.
    QCOMPARE(labelled[0].speakerLabel, std::optional<QString>(QStringLiteral("Other 1")));
    QCOMPARE(labelled[1].speakerLabel, std::optional<QString>(QStringLiteral("Other 1")));
    QCOMPARE(labelled[2].speakerLabel, std::optional<QString>(QStringLiteral("Other 2")));
    QCOMPARE(labelled[3].speakerLabel, std::optional<QString>(QStringLiteral("Other 2")));
    // The update callback refers to the local counter, so the attributor is stopped while that
    // counter still exists.
    attributor.cancel();
}

void TestSherpaSpeakerDiarizer::liveDiarizerRefusesOtherRatesAndWorkAfterCleanup()
{
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(std::make_shared<FixedSpeakerModels>(tinyModels()));
    auto live = QCoro::waitFor(diarizer->makeLiveDiarizer());
    QVERIFY(live.hasValue());
    // One second of audio at a rate other than the models' 16 kHz. It must be refused with the
    // rate named, not read as three seconds of slow speech.
    auto wrongRate = QCoro::waitFor(live.value()->diarize(std::vector<float>(48000, 0.0f), 48000, 0.0));
    QVERIFY(!wrongRate.hasValue());
    QVERIFY(wrongRate.error().description().contains(QStringLiteral("48000 Hz")));

    // Silence: no speakers, no intervals, no error.
    auto silent = QCoro::waitFor(live.value()->diarize(std::vector<float>(160000, 0.0f), 16000, 30.0));
    // This also shows that the refused call above left the diarizer usable.
    QVERIFY(silent.hasValue());
    QVERIFY(silent->isEmpty());

    // After cleanup the same kind of silence that was just accepted must give an error, so cleanup
    // is final for this diarizer.
    live.value()->cleanup();
    auto afterCleanup = QCoro::waitFor(live.value()->diarize(std::vector<float>(160000, 0.0f), 16000, 40.0));
    QVERIFY(!afterCleanup.hasValue());
    QCOMPARE(afterCleanup.error().description(), QStringLiteral("The live speaker identification was stopped."));
}

// Creates a QCoreApplication without a GUI, which supplies the event loop that QCoro::waitFor and
// the timed waits need.
QTEST_GUILESS_MAIN(TestSherpaSpeakerDiarizer)
#include "test_sherpa_speaker_diarizer.moc"
