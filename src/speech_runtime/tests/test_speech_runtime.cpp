// The real sherpa-onnx library: it opens, reports the pinned version, reads our configuration
// structs exactly where we write them, and refuses missing or damaged models with an error value.

#include "speech_runtime/model_files_check.h"
#include "speech_runtime/offline_speech_recognizer.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "speech_runtime/speech_runtime_error.h"
#include "stderr_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstdio>

using namespace kelvra;

namespace {

using kelvra::testing::StderrCapture;

// Returns null after logging the reason, because QVERIFY expands to a plain return and can't be
// used in a function with a result. Each caller must check the pointer itself.
std::shared_ptr<const SherpaOnnxRuntime> openRuntime()
{
    auto runtime = SherpaOnnxRuntime::open(SherpaOnnxRuntime::defaultFolder());
    if (!runtime) {
        qWarning("%s", qPrintable(runtime.error().description()));
        return nullptr;
    }
    return runtime.value();
}

// A failed open marks the test as failed but returns only from this helper, so the caller goes on.
// The QFile closes as it goes out of scope, which puts the bytes on disk before anyone reads the
// path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSpeechRuntime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsThePinnedVersion()
    {
        const auto runtime = openRuntime();
        QVERIFY2(runtime, "the speech runtime must be installed (scripts/install-speech-runtime)");
        // The library's own report is held against the version this test was compiled with, then
        // against the one the runtime pins, so the two can't drift apart unnoticed.
        QCOMPARE(runtime->version(), QStringLiteral(KELVRA_SHERPA_ONNX_VERSION));
        QCOMPARE(runtime->version(), SherpaOnnxRuntime::pinnedVersion());
        QVERIFY(!runtime->gitSha1().isEmpty());
        QVERIFY(runtime->offlineAsr().createOfflineRecognizer != nullptr);
    }

    void refusesAnotherVersionOrAMissingLibrary()
    {
        // The second argument replaces the version to insist on. The installed library is the one
        // opened, so the error must be about the version and not about a missing file, and must
        // name the version asked for.
        auto wrong = SherpaOnnxRuntime::open(SherpaOnnxRuntime::defaultFolder(), QStringLiteral("0.0.1"));
        QVERIFY(!wrong);
        QVERIFY(wrong.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::wrongVersion));
        QVERIFY(wrong.error().description().contains(QStringLiteral("0.0.1")));

        QTemporaryDir empty;
        auto missing = SherpaOnnxRuntime::open(empty.path());
        QVERIFY(!missing);
        QVERIFY(missing.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::notInstalled));
        QVERIFY(missing.error().description().contains(QStringLiteral("not installed")));

        // A file that is not a shared library.
        writeFile(empty.filePath(QStringLiteral("libsherpa-onnx-c-api.so")), "not a library");
        // The same folder now holds a file of the right name, so a check for existence alone would
        // pass; the refusal has to come from loading it. It is reported as the same kind as an
        // absent library.
        auto broken = SherpaOnnxRuntime::open(empty.path());
        QVERIFY(!broken);
        QVERIFY(broken.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::notInstalled));
    }

    // With debug on, the library prints the configuration it read. Every field we set holds a
    // distinct value, so a shifted field shows up as a value in the wrong place. The model files
    // do not exist, so the library stops after printing and returns no recognizer.
    void libraryReadsOurConfigurationLayout_data()
    {
        // The enum travels as an int, which Qt Test can store without registering a type, and is
        // cast back when the files are built.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // The test itself sets only the paths, the thread count, the debug flag and the Whisper
        // language. The decoding method, 4 paths, score 1.5, rate 16000 and dimension 80 are not
        // set here, so a change to those values needs a change in this row.
        QTest::newRow("nemo transducer") << int(RecognizerModelFiles::Kind::nemoTransducer)
                                         << QStringList{QStringLiteral("encoder_filename=\"/m/enc.onnx\""),
                                                        QStringLiteral("decoder_filename=\"/m/dec.onnx\""),
                                                        QStringLiteral("joiner_filename=\"/m/join.onnx\""),
                                                        QStringLiteral("tokens=\"/m/tokens.txt\""),
                                                        QStringLiteral("num_threads=3"),
                                                        QStringLiteral("provider=\"cpu\""),
                                                        QStringLiteral("model_type=\"nemo_transducer\""),
                                                        QStringLiteral("decoding_method=\"greedy_search\""),
                                                        QStringLiteral("max_active_paths=4"),
                                                        QStringLiteral("hotwords_score=1.5"),
                                                        QStringLiteral("sampling_rate=16000"),
                                                        QStringLiteral("feature_dim=80")};
        // The closing parenthesis is part of the piece, so the model path must be all that is
        // printed inside this struct.
        QTest::newRow("nemo ctc") << int(RecognizerModelFiles::Kind::nemoCtc)
                                  << QStringList{QStringLiteral("nemo_ctc=OfflineNemoEncDecCtcModelConfig(model=\"/m/model.onnx\")"),
                                                 QStringLiteral("model_type=\"nemo_ctc\"")};
        // This piece stops before the closing parenthesis because more fields follow the task; the
        // two timestamp flags are looked for separately.
        QTest::newRow("whisper") << int(RecognizerModelFiles::Kind::whisper)
                                 << QStringList{QStringLiteral("whisper=OfflineWhisperModelConfig(encoder=\"/m/enc.onnx\", decoder=\"/m/dec.onnx\", language=\"en\", task=\"transcribe\""),
                                                QStringLiteral("enable_segment_timestamps=True"),
                                                QStringLiteral("enable_token_timestamps=False")};
    }
    void libraryReadsOurConfigurationLayout()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const auto runtime = openRuntime();
        QVERIFY(runtime);
        // Filled by position, so the order must follow the struct's fields. Every path is given
        // whatever the kind, and the expected pieces show which of them that kind has to pass on.
        RecognizerModelFiles files{static_cast<RecognizerModelFiles::Kind>(kind), QStringLiteral("/m/enc.onnx"), QStringLiteral("/m/dec.onnx"),
                                   QStringLiteral("/m/join.onnx"), QStringLiteral("/m/model.onnx"), QStringLiteral("/m/tokens.txt")};
        RecognizerOptions options;
        // Three is unlike the other numbers expected below, so a neighbouring field read in its
        // place can't look right.
        options.numThreads = 3;
        options.debug = true;
        options.whisperLanguage = QStringLiteral("en");
        // The library gets a pointer to the configuration inside this holder, so the holder must
        // stay alive until the call has returned.
        const OfflineRecognizerConfigHolder holder(files, options);

        // The capture spans just the library call and is finished before the checks.
        StderrCapture capture;
        const auto* recognizer = runtime->offlineAsr().createOfflineRecognizer(&holder.config());
        const QString printed = QString::fromUtf8(capture.finish());
        QVERIFY(recognizer == nullptr);
        for (const QString& piece : expected) {
            // The message carries the start of the printed configuration, at most 3000 characters,
            // to show where a value went.
            QVERIFY2(printed.contains(piece), qPrintable(QStringLiteral("missing %1 in: %2").arg(piece, printed.left(3000))));
        }
    }

    // Reaching the checks after each create call is part of the test: were the process to end
    // inside one, no result would be reported at all.
    void refusesMissingOrDamagedModelsWithoutEndingTheProcess()
    {
        const auto runtime = openRuntime();
        QVERIFY(runtime);
        QTemporaryDir folder;
        RecognizerModelFiles files;
        files.kind = RecognizerModelFiles::Kind::nemoTransducer;
        files.encoder = folder.filePath(QStringLiteral("encoder.onnx"));
        files.decoder = folder.filePath(QStringLiteral("decoder.onnx"));
        files.joiner = folder.filePath(QStringLiteral("joiner.onnx"));
        files.tokens = folder.filePath(QStringLiteral("tokens.txt"));

        // Paths are set but no file exists yet, so this covers the missing case before the files
        // are written below.
        auto missing = OfflineSpeechRecognizer::create(runtime, files);
        QVERIFY(!missing);
        QVERIFY(missing.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
        QVERIFY(missing.error().description().contains(QStringLiteral("missing file")));

        // The token table is valid from here on, which leaves the model files as the only reason
        // for a refusal.
        writeFile(files.tokens, "a 0\n<blk> 1\n");
        for (const QString& path : {files.encoder, files.decoder, files.joiner}) {
            // 0x3a is field 7 with a length (7 * 8 + 2), and the 2 after it promises two bytes
            // that never come.
            writeFile(path, QByteArray("\x08\x08\x3a\x02", 4)); // ir_version 8, then a graph field cut short
        }
        auto damaged = OfflineSpeechRecognizer::create(runtime, files);
        QVERIFY(!damaged);
        QVERIFY(damaged.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
        // All three models are damaged alike, so naming encoder.onnx also shows that the message
        // points at a particular file.
        QVERIFY2(damaged.error().description().contains(QStringLiteral("encoder.onnx")), qPrintable(damaged.error().description()));
    }
};

QTEST_GUILESS_MAIN(TestSpeechRuntime)
#include "test_speech_runtime.moc"
