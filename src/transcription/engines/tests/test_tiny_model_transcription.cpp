// End to end on the real sherpa-onnx library with the generated tiny transducer: our structs, the
// result parsing and the mapping of token times to words and segments. The model emits
// "▁hello ▁world ." at frames 2, 5, 6 and "▁how ▁are ▁you ?" at frames 20, 23, 26, 27 (80 ms a
// frame), but only where the audio is loud.

#include "fake_speech.h"
#include "speech_runtime/offline_speech_recognizer.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "speech_runtime/speech_runtime_error.h"
#include "temp_home.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/speech_model_error.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// Drives the speech stack at two levels: the first test hands model paths straight to the
// recognizer, while the other three go through the Parakeet service and its model storage. Those
// three need a fixed order: a temporary home, then the files copied into it, then a service that
// loads them, then transcription. The audio is computed from a fixed seed, so the expected texts
// and times can be exact. The tests share no model folder or service, so they can run in any
// order.
const QString kTinyModel = QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR);

// Builds paths and checks nothing, so a missing file shows up when the recognizer is created. The
// suffix applies to the three network parts; tokens.txt keeps its name.
RecognizerModelFiles tinyFiles(const QString& folder = kTinyModel, const QString& suffix = QStringLiteral(".onnx"))
{
    const QDir dir(folder);
    // The fields are filled by position and the paths are all strings, so two swapped entries
    // would still compile and load the wrong network.
    return RecognizerModelFiles{RecognizerModelFiles::Kind::nemoTransducer, dir.filePath(QStringLiteral("encoder") + suffix),
                                dir.filePath(QStringLiteral("decoder") + suffix), dir.filePath(QStringLiteral("joiner") + suffix), {},
                                dir.filePath(QStringLiteral("tokens.txt"))};
}

// `loudSeconds` of noise, then silence, `totalSeconds` in all.
std::vector<float> audio(double totalSeconds, double loudSeconds)
{
    // The vector starts as zeros, so whatever the loop leaves untouched is digital silence. 3.0 s
    // gives 48000 samples at 16 kHz.
    std::vector<float> samples(static_cast<std::size_t>(totalSeconds * 16000));
    // A fixed seed makes two calls with the same arguments return identical samples.
    quint32 x = 7;
    for (std::size_t i = 0; i < samples.size() && static_cast<double>(i) < loudSeconds * 16000; ++i) {
        // Unsigned overflow wraps modulo 2^32, which this generator relies on; a signed type would
        // make it undefined.
        x = x * 1664525U + 1013904223U;
        // Dropping the weak low 8 bits leaves 24, which a float holds exactly. Dividing by 2^24
        // and shifting gives -0.5 to 0.5, then -0.1 to 0.1. The first value from seed 7 is
        // 4006077, which becomes about 0.239, then -0.261, then -0.052.
        samples[i] = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F;
    }
    return samples;
}

// The tiny model, laid out as the English Parakeet package in the temporary home.
void installAsEnglishParakeet()
{
    // A TempHome must already exist here, or the copies would land in the real user's model
    // folder.
    const QString folder = ParakeetModelStorage::folder(ParakeetModel::english);
    QDir().mkpath(folder);
    for (const char* part : {"encoder", "decoder", "joiner"}) {
        // The copies change name, not content, to match the package layout. QFile::copy refuses to
        // overwrite, so this can run once per home. A failed QVERIFY returns from this helper, not
        // from the test that called it.
        QVERIFY(QFile::copy(QDir(kTinyModel).filePath(QString::fromLatin1(part) + QStringLiteral(".onnx")),
                            QDir(folder).filePath(QString::fromLatin1(part) + QStringLiteral(".int8.onnx"))));
    }
    QVERIFY(QFile::copy(QDir(kTinyModel).filePath(QStringLiteral("tokens.txt")), QDir(folder).filePath(QStringLiteral("tokens.txt"))));
}

} // namespace

class TestTinyModelTranscription : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLibraryDecodesKnownTokensAtKnownTimes()
    {
        auto runtime = SherpaOnnxRuntime::shared();
        // The message argument may be evaluated even when the check passes, so the conditional
        // keeps error() from being called on a success.
        QVERIFY2(runtime, runtime ? "" : qPrintable(runtime.error().description()));
        auto recognizer = OfflineSpeechRecognizer::create(runtime.value(), tinyFiles());
        QVERIFY2(recognizer, recognizer ? "" : qPrintable(recognizer.error().description()));

        const auto samples = audio(3.0, 3.0);
        auto result = recognizer.value()->recognize(samples);
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("hello world. how are you?"));
        QCOMPARE(result->tokens.size(), 7);
        // Frame number times 0.08 s: frame 2 gives 0.16, frame 20 gives 1.60, frame 27 gives 2.16.
        // Vectors are compared with ==, without the tolerance QCOMPARE has for single doubles, so
        // the values must match exactly.
        const std::vector<double> expected{0.16, 0.40, 0.48, 1.60, 1.84, 2.08, 2.16};
        QCOMPARE(result->timestamps, expected);
        QCOMPARE(result->durations, std::vector<double>(7, 0.08));

        // Silence reaches the model as silence: nothing is emitted.
        auto silent = recognizer.value()->recognize(audio(3.0, 0.0));
        // Hearing nothing is a successful result with no tokens, not an error.
        QVERIFY(silent);
        QVERIFY(silent->tokens.isEmpty());
        // Too short for one analysis frame: no call, no result.
        auto tiny = recognizer.value()->recognize(std::vector<float>(100, 0.1F));
        // 100 samples are 6.25 ms. The left operand guards the access to the result on the right.
        QVERIFY(tiny && tiny->tokens.isEmpty());
    }

    void theParakeetServiceTurnsTokensIntoTimedSegments()
    {
        // Declared before the service, so it is destroyed after it and the model folder outlives
        // its user.
        TempHome home;
        installAsEnglishParakeet();
        ParakeetService service(std::make_shared<SherpaRecognizerFactory>(), nullptr);
        // waitFor runs an event loop until the coroutine ends, which lets a plain test slot check
        // its result.
        auto loaded = QCoro::waitFor(service.loadModel(ParakeetModel::english, false));
        QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().description()));

        auto segments = QCoro::waitFor(service.transcribe(audio(3.0, 3.0)));
        QVERIFY(segments);
        // The seven tokens become two segments, divided after the full stop.
        QCOMPARE(segments->size(), 2);
        QCOMPARE(segments->at(0).text, QStringLiteral("hello world."));
        QVERIFY(qFuzzyCompare(segments->at(0).startTime, 0.16));
        // A segment ends when its last token does: the full stop starts at 0.48 and lasts 0.08.
        // The question mark gives 2.16 + 0.08 = 2.24 in the same way.
        QVERIFY(qFuzzyCompare(segments->at(0).endTime, 0.56));
        QCOMPARE(segments->at(1).text, QStringLiteral("how are you?"));
        QVERIFY(qFuzzyCompare(segments->at(1).startTime, 1.60));
        QVERIFY(qFuzzyCompare(segments->at(1).endTime, 2.24));
        // Four tokens make three words, because the question mark has no word-start mark and joins
        // "you".
        QCOMPARE(segments->at(1).words->size(), 3);
        QCOMPARE(segments->at(1).words->at(2).text, QStringLiteral("you?"));

        // Only the first second is loud: only the first sentence.
        auto half = QCoro::waitFor(service.transcribe(audio(3.0, 1.0)));
        QVERIFY(half);
        QCOMPARE(half->size(), 1);
        QCOMPARE(half->first().text, QStringLiteral("hello world."));
    }

    void severalCallsInFlightOnOneService()
    {
        TempHome home;
        installAsEnglishParakeet();
        ParakeetService service(std::make_shared<SherpaRecognizerFactory>(), nullptr);
        QVERIFY(QCoro::waitFor(service.loadModel(ParakeetModel::english, false)));
        std::vector<QCoro::Task<Result<QVector<TranscriptSegment>>>> calls;
        for (int i = 0; i < 6; ++i) {
            // QCoro tasks start when called, so six are under way before the first is awaited.
            // Alternating the audio makes a mixed-up result visible: even calls give two segments,
            // odd calls one.
            calls.push_back(service.transcribe(audio(3.0, i % 2 == 0 ? 3.0 : 1.0)));
        }
        QCoro::waitFor(service.unloadModel()); // in-flight calls keep their recognizer
        for (int i = 0; i < 6; ++i) {
            // A task can't be copied, so it is moved out of the vector and awaited once.
            auto segments = QCoro::waitFor(std::move(calls[static_cast<std::size_t>(i)]));
            QVERIFY(segments);
            QCOMPARE(segments->size(), i % 2 == 0 ? 2 : 1);
        }
    }

    void aDamagedModelFolderIsRefusedWithAClearError()
    {
        TempHome home;
        installAsEnglishParakeet();
        QFile tokens(ParakeetModelStorage::modelFiles(ParakeetModel::english).tokens);
        QVERIFY(tokens.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tokens.write("<unk> 0\n<blk> 1\n"); // does not fit the model's vocabulary
        // Closing flushes the new text to disk before the service reads it.
        tokens.close();
        ParakeetService service(std::make_shared<SherpaRecognizerFactory>(), nullptr);
        auto loaded = QCoro::waitFor(service.loadModel(ParakeetModel::english, false));
        QVERIFY(!loaded);
        QVERIFY(loaded.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
        QVERIFY2(loaded.error().description().contains(QStringLiteral("tokens.txt does not fit the model")), qPrintable(loaded.error().description()));

        // tokens.txt is still damaged here, yet the error below is the "not downloaded" one, so a
        // missing file must be noticed before the contents are judged.
        QFile::remove(ParakeetModelStorage::modelFiles(ParakeetModel::english).joiner);
        auto missing = QCoro::waitFor(service.loadModel(ParakeetModel::english, false));
        QVERIFY(!missing);
        QVERIFY(missing.error().is<SpeechModelError>(SpeechModelError::Kind::parakeetModelNotDownloaded));
    }
};

// Supplies a QCoreApplication without a GUI; waitFor needs one for its event loop.
QTEST_GUILESS_MAIN(TestTinyModelTranscription)
#include "test_tiny_model_transcription.moc"
