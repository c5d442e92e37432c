// What the runtime shows at start-up, before any model is activated: the model catalogue as it
// lies on disk.
#include "app/runtime/kelvra_runtime.h"
#include "temp_home.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/tests/fake_speech.h"
#include "transcription/engines/transcription_state.h"

#include <QTest>

using namespace kelvra;

class RuntimeStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Parakeet is the engine, so nothing loads Whisper; its downloaded model must still read as
    // downloaded, not "Not downloaded" until someone activates it.
    void aDownloadedWhisperModelReadsReadyAtStartUp()
    {
        testing::TempHome home;
        const QString folder = QDir(WhisperModelStorage::baseDirectory()).filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
        testing::writeFile(QDir(folder).filePath(QStringLiteral("tiny-encoder.int8.onnx")), testing::onnxWithMetadata({{"n_mels", "80"}}));
        testing::writeFile(QDir(folder).filePath(QStringLiteral("tiny-decoder.int8.onnx")), testing::onnxWithMetadata({}));
        testing::writeFile(QDir(folder).filePath(QStringLiteral("tiny-tokens.txt")), "a 0\n");

        KelvraConfig config;
        config.transcriptionEngine = TranscriptionEngine::parakeet;
        config.whisperModel = WhisperModel::tiny;
        KelvraRuntime::Options options;
        options.watchMeetings = false;
        KelvraRuntime runtime(config, std::move(options));
        QCoro::waitFor(runtime.coordinator().start());

        const TranscriptionState& state = runtime.coordinator().appState().transcription();
        QCOMPARE(state.whisperModel, WhisperModel::tiny);
        QCOMPARE(state.whisperStage, WhisperModelStage::ready());
        QVERIFY(!state.whisperLoaded);
        QCOMPARE(state.parakeetStage, WhisperModelStage::notDownloaded());
    }
};

QTEST_GUILESS_MAIN(RuntimeStartTest)
#include "test_runtime_start.moc"
