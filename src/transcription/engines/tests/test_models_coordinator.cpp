// The models coordinator against fake recognizers and downloads: mode selection, preparation,
// downloads, deletion, status texts and the configuration lock.

#include "fake_speech.h"
#include "speech_runtime/models/model_location.h"
#include "temp_home.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/engines/whisper_model_manager.h"
#include "transcription/engines/whisper_service.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// The selection as the settings keep it, counting saves.
struct StoredSelection final : ModelSelectionStore {
    // Starts default-constructed. The tests rely on that default meaning the Parakeet engine with
    // the English model, as the first status texts in preparesTheConfiguredParakeetModel show.
    ModelSelection value;
    // Goes up in setModelSelection alone. Tests that write to value directly do not raise it, so a
    // count above zero means the code under test saved something.
    int saves = 0;
    ModelSelection modelSelection() const override { return value; }
    void setModelSelection(const ModelSelection& selection) override
    {
        value = selection;
        ++saves;
    }
};

// Everything the coordinator works with, in a temporary home.
struct Rig {
    // Declared first so that the temporary home exists before any member that may look up a path,
    // and is removed after all of them are destroyed.
    TempHome home;
    // One factory serves both services, so setting failWith or result on it affects Whisper and
    // Parakeet alike.
    std::shared_ptr<FakeRecognizerFactory> factory = std::make_shared<FakeRecognizerFactory>();
    // Shared by the Whisper manager and the Parakeet service. Its downloads list and failWith
    // therefore cover both engines.
    FakeDownloader downloader;
    StoredSelection settings;
    TranscriptionState state;
    WhisperModelManager manager{&downloader};
    WhisperService whisper{factory};
    ParakeetService parakeet{factory, &downloader};
    // Read through the coordinator's callback each time it is called, so a test can flip it after
    // construction and the coordinator sees the new value.
    bool busy = false;
    // Must stay the last member. It receives pointers to the members above, which have to be built
    // before it and outlive it. The lambda captures this, so a Rig must not be copied or moved.
    TranscriptionModelsCoordinator coordinator{&manager, &whisper, &parakeet, &state, &settings, [this] { return busy; }};

    // Runs after all members are built, the temporary home included, and makes fake downloads land
    // in the root where the model lookup expects them.
    Rig() { downloader.modelsRoot = ModelLocation::modelsRoot(); }
    // Puts the package on disk without the downloader, so downloads stays empty. The coordinator
    // is not told; a test has to prepare or select again for the files to count.
    void addParakeet(ParakeetModel model) { layOutPackage(packageFor(model), ParakeetModelStorage::folder(model)); }
    void addWhisper(WhisperModel model)
    {
        layOutPackage(packageFor(model), QDir(WhisperModelStorage::baseDirectory()).filePath(packageFor(model).name()));
    }
};

} // namespace

// Each test builds its own Rig, so no selection, file or loaded model carries over. QCoro::waitFor
// runs the event loop until the task has finished, so the checks after it see the final state and
// not an intermediate stage.
class TestModelsCoordinator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preparesTheConfiguredParakeetModel()
    {
        Rig rig;
        // Nothing is on disk yet. Preparing must report the missing model through the stage and
        // must not start a download.
        QCoro::waitFor(rig.coordinator.prepareSelectedEngineIfAvailable());
        QVERIFY(!rig.state.transcriptionReady());
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::notDownloaded());
        // The coordinator's text begins with the mode, while the state's text on the next line
        // also names the model version.
        QCOMPARE(rig.coordinator.selectedModeStatusText(), QStringLiteral("English: Not downloaded"));
        QCOMPARE(rig.state.parakeetStatusText(), QStringLiteral("Parakeet V2 \u2014 English: Not downloaded"));
        QVERIFY(rig.coordinator.canDownloadSelectedModel());
        QVERIFY(!rig.coordinator.canDeleteSelectedModel());

        rig.addParakeet(ParakeetModel::english);
        // The same call again, now with the files present, has to replace the earlier
        // notDownloaded stage and load the model.
        QCoro::waitFor(rig.coordinator.prepareSelectedEngineIfAvailable());
        QVERIFY(rig.state.transcriptionReady());
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::ready());
        QCOMPARE(rig.state.loadedParakeetModel, std::optional<ParakeetModel>(ParakeetModel::english));
        QCOMPARE(rig.coordinator.selectedModeStatusText(), QStringLiteral("English ready"));
        QCOMPARE(rig.state.parakeetStatusText(), QStringLiteral("Parakeet V2 \u2014 English ready"));
        // The cast gives both sides of QCOMPARE the same interface pointer type; the check is for
        // identity, that the session gets this very service.
        QCOMPARE(rig.coordinator.sessionEngine(), static_cast<WhisperTranscribing*>(&rig.parakeet));
    }

    void aLoadFailureBecomesTheStageText()
    {
        Rig rig;
        // The failure comes from creating the recognizer, not from missing files. The package is
        // laid out below so that loading gets far enough to reach the factory.
        rig.factory->failWith = SpeechRuntimeError(SpeechRuntimeError::Kind::notInstalled, QStringLiteral("no library"));
        rig.addParakeet(ParakeetModel::english);
        QCoro::waitFor(rig.coordinator.prepareSelectedEngineIfAvailable());
        // Compares the kind alone because the stage also carries a message, whose beginning is
        // checked on the next line.
        QCOMPARE(rig.state.parakeetStage.kind(), WhisperModelStage::Kind::failed);
        QVERIFY(rig.coordinator.selectedModeStatusText().startsWith(QStringLiteral("English: The speech engine is not installed")));
    }

    void selectingTheBilingualModeSwitchesToWhisperLargeTurbo()
    {
        Rig rig;
        // A different stored Whisper model, so the later check for largeTurbo proves that
        // selecting the mode overwrites the setting.
        rig.settings.value.whisperModel = WhisperModel::tiny;
        rig.addParakeet(ParakeetModel::english);
        rig.addWhisper(WhisperModel::largeTurbo);
        QCoro::waitFor(rig.coordinator.prepareSelectedEngineIfAvailable());
        // Confirms that Parakeet really is loaded; without this the unloading check further down
        // could pass trivially.
        QVERIFY(rig.parakeet.hasRecognizer());

        QCoro::waitFor(rig.coordinator.selectModeNow(TranscriptionMode::bilingualEnglishJapanese));
        QCOMPARE(rig.settings.value.engine, TranscriptionEngine::whisper);
        QCOMPARE(rig.settings.value.whisperModel, WhisperModel::largeTurbo);
        QCOMPARE(rig.coordinator.selectedMode(), TranscriptionMode::bilingualEnglishJapanese);
        QVERIFY(!rig.parakeet.hasRecognizer()); // the other engine's model is unloaded
        QCOMPARE(rig.whisper.loadedModel(), std::optional<WhisperModel>(WhisperModel::largeTurbo));
        QVERIFY(rig.state.transcriptionReady());
        QCOMPARE(rig.state.whisperStatusText(), QStringLiteral("Whisper Large Turbo ready"));
        QCOMPARE(rig.coordinator.sessionEngine(), static_cast<WhisperTranscribing*>(&rig.whisper));

        // Reading the mode back ignores the stored Whisper model.
        rig.settings.value.whisperModel = WhisperModel::tiny;
        QCOMPARE(rig.coordinator.selectedMode(), TranscriptionMode::bilingualEnglishJapanese);
        // The text still comes from the last published state: writing to the settings directly
        // does not update it. refreshWhisperState below compares the stored Tiny, which is not on
        // disk, with the loaded Large Turbo and names both.
        QCOMPARE(rig.state.whisperStatusText(), QStringLiteral("Whisper Large Turbo ready"));
        rig.coordinator.refreshWhisperState();
        QCOMPARE(rig.state.whisperStatusText(), QStringLiteral("Whisper Tiny unavailable; using Large Turbo"));
    }

    void switchingBetweenParakeetModelsShowsLoadingFirst()
    {
        Rig rig;
        rig.addParakeet(ParakeetModel::english);
        rig.addParakeet(ParakeetModel::japanese);
        QCoro::waitFor(rig.coordinator.prepareSelectedEngineIfAvailable());

        // The first published state already shows the new model loading and nothing loaded.
        std::optional<std::pair<bool, WhisperModelStage>> first;
        // Keeps the first change and ignores later ones, because the final state would hide
        // whether loading was ever shown.
        connect(&rig.state, &TranscriptionState::changed, this, [&] {
            if (!first) {
                first = std::pair{rig.state.parakeetLoaded, rig.state.parakeetStage};
            }
        });
        QCoro::waitFor(rig.coordinator.selectModeNow(TranscriptionMode::japanese));
        QVERIFY(first);
        QVERIFY(!first->first);
        QCOMPARE(first->second, WhisperModelStage::loading());
        QCOMPARE(rig.settings.value.parakeetModel, ParakeetModel::japanese);
        QCOMPARE(rig.state.loadedParakeetModel, std::optional<ParakeetModel>(ParakeetModel::japanese));
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::ready());
        // The handler refers to the local variable first, so it is detached before that variable
        // goes out of scope; the context object this lives longer than the test function.
        disconnect(&rig.state, nullptr, this, nullptr);

        // A model that is not on disk: not downloaded, nothing loaded.
        QCoro::waitFor(rig.coordinator.selectModeNow(TranscriptionMode::europeanMultilingual));
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::notDownloaded());
        QVERIFY(!rig.state.transcriptionReady());
        QCOMPARE(rig.coordinator.currentModelLabel(), QStringLiteral("Parakeet V3 \u2014 25 European languages"));
    }

    void nothingChangesWhileTheSessionIsBusy()
    {
        Rig rig;
        rig.busy = true;
        const ModelSelection before = rig.settings.value;
        QCoro::waitFor(rig.coordinator.selectModeNow(TranscriptionMode::japanese));
        QCoro::waitFor(rig.coordinator.downloadSelectedModelNow());
        QCOMPARE(rig.settings.value, before);
        // Comparing the values would miss a save that wrote the same selection back; the counter
        // catches it.
        QCOMPARE(rig.settings.saves, 0);
        QVERIFY(rig.downloader.downloads.isEmpty());

        rig.busy = false;
        // Three separate locks are tried one at a time: the busy callback, the benchmark flag and
        // a stage in progress. Each is released before the next is set, so a refusal can have one
        // cause.
        rig.coordinator.setBenchmarkInProgress(true);
        QVERIFY(!rig.coordinator.canChangeConfiguration());
        rig.coordinator.setBenchmarkInProgress(false);
        rig.state.parakeetStage = WhisperModelStage::deleting();
        QVERIFY(!rig.coordinator.canChangeConfiguration());
    }

    void downloadsAndDeletesTheSelectedModel()
    {
        Rig rig;
        QCoro::waitFor(rig.coordinator.downloadSelectedModelNow());
        QCOMPARE(rig.downloader.downloads, QStringList{packageFor(ParakeetModel::english).name()});
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::ready());
        QVERIFY(rig.state.parakeetLoaded);
        QVERIFY(rig.coordinator.canDeleteSelectedModel());

        QCoro::waitFor(rig.coordinator.deleteSelectedModelNow());
        QCOMPARE(rig.state.parakeetStage, WhisperModelStage::notDownloaded());
        QVERIFY(!rig.state.parakeetLoaded);
        // Looks at the disk and not at the state, so a deletion that updated the stage but left
        // the files would fail here.
        QVERIFY(!ParakeetService::isDownloaded(ParakeetModel::english));

        // Whisper: a failed download is kept as the model's stage.
        rig.settings.value.engine = TranscriptionEngine::whisper;
        rig.downloader.failWith = Error(QStringLiteral("test"), 1, QStringLiteral("Download failed: the server answered 404"));
        QCoro::waitFor(rig.coordinator.downloadSelectedModelNow());
        QCOMPARE(rig.state.whisperStage, WhisperModelStage::failed(QStringLiteral("Download failed: the server answered 404")));
        QCOMPARE(rig.coordinator.selectedModeStatusText(), QStringLiteral("Bi-lingual (English-Japanese): Download failed: the server answered 404"));

        // The fake keeps failing until this is reset. The retry then shows that a failed stage
        // does not block another download.
        rig.downloader.failWith.reset();
        QCoro::waitFor(rig.coordinator.downloadSelectedModelNow());
        QCOMPARE(rig.whisper.loadedModel(), std::optional<WhisperModel>(WhisperModel::largeTurbo));
        QCOMPARE(rig.state.whisperStage, WhisperModelStage::ready());

        QCoro::waitFor(rig.coordinator.deleteSelectedModelNow());
        QVERIFY(!rig.whisper.hasRecognizer());
        QCOMPARE(rig.state.whisperStage, WhisperModelStage::notDownloaded());
        QCOMPARE(rig.state.whisperStatusText(), QStringLiteral("Whisper Large Turbo: Not downloaded"));
    }

    void deletingAWhisperModelThatIsNotThereFails()
    {
        Rig rig;
        // Calls the manager directly, without the coordinator. The error is both returned and kept
        // as the model's stage.
        const Status<> deleted = rig.manager.deleteModel(WhisperModel::small);
        QVERIFY(!deleted);
        QCOMPARE(rig.manager.stage(WhisperModel::small), WhisperModelStage::failed(QStringLiteral("Model path not found")));
    }
};

QTEST_GUILESS_MAIN(TestModelsCoordinator)
#include "test_models_coordinator.moc"
