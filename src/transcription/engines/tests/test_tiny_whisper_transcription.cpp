// End to end on the real sherpa-onnx library with the generated tiny Whisper-shaped model: the
// library's segment timestamps, our reading of them, the open last segment, and long audio cut
// into windows at pauses. The model writes "<|0.16|> hello world.<|0.56|>" when the audio at
// 0.2 s is loud and "<|1.60|> how are you?" (left open) when the audio at 1.7 s is loud, in
// every window it is given.

#include "speech_runtime/offline_speech_recognizer.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "temp_home.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/whisper_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTest>

#include <utility>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

const QString kTinyModel = QStringLiteral(KELVRA_TINY_WHISPER_MODEL_DIR);

RecognizerModelFiles tinyFiles(const QString& folder = kTinyModel)
{
    const QDir dir(folder);
    RecognizerModelFiles files;
    files.kind = RecognizerModelFiles::Kind::whisper;
    files.encoder = dir.filePath(QStringLiteral("tiny-encoder.onnx"));
    files.decoder = dir.filePath(QStringLiteral("tiny-decoder.onnx"));
    files.tokens = dir.filePath(QStringLiteral("tiny-tokens.txt"));
    return files;
}

// Noise in the `loud` stretches (seconds), digital silence elsewhere.
std::vector<float> audio(double totalSeconds, const QList<std::pair<double, double>>& loud)
{
    std::vector<float> samples(static_cast<std::size_t>(totalSeconds * 16000));
    quint32 x = 7;
    for (const auto& [from, to] : loud) {
        for (auto i = static_cast<std::size_t>(from * 16000); i < samples.size() && i < to * 16000; ++i) {
            x = x * 1664525U + 1013904223U;
            samples[i] = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F;
        }
    }
    return samples;
}

// The tiny model, laid out as the Whisper tiny package in the temporary home.
void installAsWhisperTiny()
{
    const QString folder = QDir(WhisperModelStorage::baseDirectory()).filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"}) {
        QVERIFY(QFile::copy(QDir(kTinyModel).filePath(QString::fromLatin1(name)), QDir(folder).filePath(QString::fromLatin1(name))));
    }
}

struct Expected {
    QString text;
    double start;
    double end;
};

void compareSegments(const QVector<TranscriptSegment>& segments, const QList<Expected>& expected)
{
    QCOMPARE(segments.size(), expected.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QCOMPARE(segments[i].text, expected[i].text);
        QVERIFY2(qAbs(segments[i].startTime - expected[i].start) < 0.011 && qAbs(segments[i].endTime - expected[i].end) < 0.011,
                 qPrintable(QStringLiteral("segment %1: %2 to %3").arg(i).arg(segments[i].startTime).arg(segments[i].endTime)));
        QCOMPARE(segments[i].speaker, Speaker::you);
    }
}

} // namespace

class TestTinyWhisperTranscription : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLibraryGivesSegmentTimes()
    {
        auto runtime = SherpaOnnxRuntime::shared();
        QVERIFY2(runtime, runtime ? "" : qPrintable(runtime.error().description()));
        auto recognizer = OfflineSpeechRecognizer::create(runtime.value(), tinyFiles());
        QVERIFY2(recognizer, recognizer ? "" : qPrintable(recognizer.error().description()));

        auto result = recognizer.value()->recognize(audio(3.0, {{0, 3}}));
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("hello world. how are you?"));
        QCOMPARE(result->segments.size(), std::size_t{2});
        QCOMPARE(result->segments[0].text, QStringLiteral(" hello world."));
        QCOMPARE(result->segments[0].start, 0.16);
        QCOMPARE(result->segments[0].duration, 0.40);
        QCOMPARE(result->segments[1].text, QStringLiteral(" how are you?"));
        QCOMPARE(result->segments[1].start, 1.60);
        QCOMPARE(result->segments[1].duration, 0.0); // left open: the library does not know its end
        QVERIFY(result->timestamps.empty());       // no token times from a model without attention outputs

        // Silence reaches the model as silence: no segment at all.
        auto silent = recognizer.value()->recognize(audio(3.0, {}));
        QVERIFY(silent);
        QVERIFY(silent->segments.empty());
        QVERIFY(silent->text.isEmpty());
    }

    void theServiceGivesSentenceSizedSegmentsTimedByTheAudio()
    {
        TempHome home;
        installAsWhisperTiny();
        WhisperService service(std::make_shared<SherpaRecognizerFactory>());
        auto loaded = QCoro::waitFor(service.loadModel(WhisperModel::tiny));
        QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().description()));

        // The open segment ends where the sound does, not at the end of the audio.
        auto segments = QCoro::waitFor(service.transcribe(audio(3.0, {{0, 2.4}})));
        QVERIFY(segments);
        compareSegments(*segments, {{QStringLiteral("hello world."), 0.16, 0.56}, {QStringLiteral("how are you?"), 1.60, 2.40}});

        // Only the first second is loud: only the first sentence.
        auto half = QCoro::waitFor(service.transcribe(audio(3.0, {{0, 1.0}})));
        QVERIFY(half);
        compareSegments(*half, {{QStringLiteral("hello world."), 0.16, 0.56}});
    }

    void longAudioIsCutIntoWindowsAtAPause()
    {
        TempHome home;
        installAsWhisperTiny();
        WhisperService service(std::make_shared<SherpaRecognizerFactory>());
        QVERIFY(QCoro::waitFor(service.loadModel(WhisperModel::tiny)));

        // Speech at 0-2.4 s and from 26 s to the end: the first window ends late in the only pause
        // of its last 5 s (at 25.95 s), so the second starts just before the speech. A window cut
        // at 29 s would cut through it and the second window's segments would start at 29.16 s.
        auto segments = QCoro::waitFor(service.transcribe(audio(40.0, {{0, 2.4}, {26.0, 40.0}})));
        QVERIFY(segments);
        compareSegments(*segments, {{QStringLiteral("hello world."), 0.16, 0.56},
                                    {QStringLiteral("how are you?"), 1.60, 2.40},
                                    {QStringLiteral("hello world."), 26.11, 26.51},
                                    {QStringLiteral("how are you?"), 27.55, 40.0}});
    }
};

QTEST_GUILESS_MAIN(TestTinyWhisperTranscription)
#include "test_tiny_whisper_transcription.moc"
