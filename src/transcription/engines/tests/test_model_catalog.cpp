// The catalogue as users and settings see it: modes, models, stages and the package table.

#include "transcription/engines/model_catalog.h"

#include <QTest>

using namespace kelvra;

// QTest::addColumn and QFETCH carry values through the meta-type system, which has to know the
// stage type for the data table further down.
Q_DECLARE_METATYPE(kelvra::WhisperModelStage)

class TestModelCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modesMapToEnginesAndModels_data()
    {
        // Enums travel as int, which needs no meta-type of their own. Each row must give its
        // values in the order of these columns.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("package");
        QTest::newRow("english") << int(TranscriptionMode::english) << "english" << "English" << int(TranscriptionEngine::parakeet)
                                 << "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8";
        QTest::newRow("european") << int(TranscriptionMode::europeanMultilingual) << "europeanMultilingual" << "Multi-lingual (European)"
                                  << int(TranscriptionEngine::parakeet) << "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8";
        QTest::newRow("japanese") << int(TranscriptionMode::japanese) << "japanese" << "Japanese" << int(TranscriptionEngine::parakeet)
                                  << "sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8";
        // The one row that expects Whisper; the other three expect Parakeet, each with its own
        // package.
        QTest::newRow("bilingual") << int(TranscriptionMode::bilingualEnglishJapanese) << "bilingualEnglishJapanese"
                                   << "Bi-lingual (English-Japanese)" << int(TranscriptionEngine::whisper) << "sherpa-onnx-whisper-turbo";
    }
    void modesMapToEnginesAndModels()
    {
        QFETCH(int, mode);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        QFETCH(int, engine);
        QFETCH(QString, package);
        const auto m = static_cast<TranscriptionMode>(mode);
        QCOMPARE(rawValue(m), raw);
        QCOMPARE(displayName(m), display);
        QCOMPARE(int(engineFor(m)), engine);
        // For the english row this expects the display name, a dash and the package: "English —
        // sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8".
        QCOMPARE(developerDisplayName(m), display + QStringLiteral(" \u2014 ") + package);
    }

    // Checks the way back from the stored engine and model to a mode. The Parakeet model decides
    // only when the engine is Parakeet.
    void modeIsReadBackFromTheConfiguration()
    {
        // With Whisper the mode is bilingual whatever the stored models are.
        QCOMPARE(selectedMode(TranscriptionEngine::whisper, ParakeetModel::japanese), TranscriptionMode::bilingualEnglishJapanese);
        QCOMPARE(selectedMode(TranscriptionEngine::parakeet, ParakeetModel::english), TranscriptionMode::english);
        QCOMPARE(selectedMode(TranscriptionEngine::parakeet, ParakeetModel::europeanMultilingual), TranscriptionMode::europeanMultilingual);
        QCOMPARE(selectedMode(TranscriptionEngine::parakeet, ParakeetModel::japanese), TranscriptionMode::japanese);
    }

    void modelNames()
    {
        QCOMPARE(displayName(WhisperModel::distilLargeV3Turbo), QStringLiteral("Distil Large V3 Turbo (English)"));
        QCOMPARE(displayName(WhisperModel::largeTurbo), QStringLiteral("Large Turbo"));
        QCOMPARE(displayName(ParakeetModel::europeanMultilingual), QStringLiteral("Parakeet V3 \u2014 25 European languages"));
        // ParakeetService writes these identifiers to its log and benchmark entries, so changing
        // one changes how its entries read.
        QCOMPARE(shortIdentifier(ParakeetModel::english), QStringLiteral("parakeet-v2-en"));
        QCOMPARE(shortIdentifier(ParakeetModel::europeanMultilingual), QStringLiteral("parakeet-v3-eu"));
        QCOMPARE(shortIdentifier(ParakeetModel::japanese), QStringLiteral("parakeet-tdt-ja"));
        // The first alias has to be the identifier itself; other accepted folder names, such as
        // the large-v3-turbo one in the storage tests, come after it.
        QCOMPARE(folderAliases(WhisperModel::largeTurbo).first(), variantIdentifier(WhisperModel::largeTurbo));
    }

    void packagesPointAtTheReleaseArchives()
    {
        // The archive's file name is the package name plus .tar.bz2.
        QCOMPARE(packageFor(WhisperModel::tiny).archiveUrl(),
                 QUrl(QStringLiteral("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-whisper-tiny.tar.bz2")));
        // The folder is only a prefix: the comparisons are on path text and need no files on disk.
        const auto files = packageFor(ParakeetModel::english).filesIn(QStringLiteral("/m"));
        QCOMPARE(files.kind, RecognizerModelFiles::Kind::nemoTransducer);
        QCOMPARE(files.joiner, QStringLiteral("/m/joiner.int8.onnx"));
        // The Japanese package is checked through the single model slot, where the English one is
        // checked through its joiner.
        QCOMPARE(packageFor(ParakeetModel::japanese).filesIn(QStringLiteral("/m")).model, QStringLiteral("/m/model.int8.onnx"));
        // Whisper file names carry the model's name in front, which fits the naming that
        // WhisperModelStorage looks for.
        QCOMPARE(packageFor(WhisperModel::small).filesIn(QStringLiteral("/m")).tokens, QStringLiteral("/m/small-tokens.txt"));
    }

    void stageTextsAndBusyness_data()
    {
        QTest::addColumn<WhisperModelStage>("stage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        // A failed stage shows the message it was given in place of a fixed text, and does not
        // count as busy.
        QTest::newRow("failed") << WhisperModelStage::failed(QStringLiteral("Disk full")) << "Disk full" << false;
        QTest::newRow("not downloaded") << WhisperModelStage::notDownloaded() << "Not downloaded" << false;
        // Busy covers the stages with work under way: preparing, downloading, loading and
        // deleting.
        QTest::newRow("preparing") << WhisperModelStage::preparing() << "Preparing..." << true;
        QTest::newRow("downloading") << WhisperModelStage::downloading() << "Downloading..." << true;
        QTest::newRow("loading") << WhisperModelStage::loading() << "Loading..." << true;
        QTest::newRow("ready") << WhisperModelStage::ready() << "Ready" << false;
        QTest::newRow("deleting") << WhisperModelStage::deleting() << "Deleting..." << true;
    }
    void stageTextsAndBusyness()
    {
        QFETCH(WhisperModelStage, stage);
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QCOMPARE(stage.statusText(), text);
        QCOMPARE(stage.isBusy(), busy);
    }
};

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestModelCatalog)
#include "test_model_catalog.moc"
