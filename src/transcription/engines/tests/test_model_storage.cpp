// Where models live and how Whisper folders are recognised.

#include "base/file_system_error.h"
#include "fake_speech.h"
#include "speech_runtime/models/model_location.h"
#include "temp_home.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/whisper_model_manager.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <QTest>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// A Whisper folder in the sherpa-onnx layout; `width` goes into the encoder's metadata.
QString whisperFolder(const QString& root, const QString& name, std::optional<int> width = std::nullopt, bool withTokens = true)
{
    const QString folder = QDir(root).filePath(name);
    // The encoder always has this one entry, so leaving out the width tests a missing key, not
    // empty metadata.
    QList<std::pair<QByteArray, QByteArray>> metadata{{"n_mels", "80"}};
    if (width) {
        metadata.append({"n_text_state", QByteArray::number(*width)});
    }
    // The prefix m names no model, so detection has to rely on the folder's name or the width.
    writeFile(QDir(folder).filePath(QStringLiteral("m-encoder.int8.onnx")), onnxWithMetadata(metadata));
    writeFile(QDir(folder).filePath(QStringLiteral("m-decoder.int8.onnx")), onnxWithMetadata({}));
    if (withTokens) {
        writeFile(QDir(folder).filePath(QStringLiteral("m-tokens.txt")), "a 0\n");
    }
    return folder;
}

} // namespace

// Each test lays out its own folders under a TempHome, which is made first so that the paths the
// storage functions give lead into it and not into the user's own models.
class TestModelStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelsLiveUnderTheHomeFolder()
    {
        TempHome home;
        QCOMPARE(ModelLocation::modelsRoot(), home.kelvraHome() + QStringLiteral("/models"));
        QCOMPARE(ParakeetModelStorage::folder(ParakeetModel::english),
                 home.kelvraHome() + QStringLiteral("/models/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8"));
    }

    void detectsWhisperModelsByNameThenByWidth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width"); // 0: none recorded
        QTest::addColumn<int>("expected");
        // The name is tried first: a width of 1280 alone means largeTurbo, as a row below shows,
        // yet this folder counts as small.
        QTest::newRow("alias with suffix") << "sherpa-onnx-whisper-small_custom" << 1280 << int(WhisperModel::small);
        QTest::newRow("alias inside") << "my-sherpa-onnx-whisper-base-copy" << 0 << int(WhisperModel::base);
        QTest::newRow("second alias") << "sherpa-onnx-whisper-large-v3-turbo" << 0 << int(WhisperModel::largeTurbo);
        // Alias matching ignores case, and here too the name beats the width.
        QTest::newRow("case") << "SHERPA-ONNX-WHISPER-TINY" << 1280 << int(WhisperModel::tiny);
        // The name mystery matches no alias, so from here on the encoder's n_text_state decides.
        QTest::newRow("width 1280") << "mystery" << 1280 << int(WhisperModel::largeTurbo);
        QTest::newRow("width 768") << "mystery" << 768 << int(WhisperModel::small);
        QTest::newRow("width 512") << "mystery" << 512 << int(WhisperModel::base);
        QTest::newRow("width 384") << "mystery" << 384 << int(WhisperModel::tiny);
        // With neither an alias nor a width the folder counts as tiny; it is not rejected.
        QTest::newRow("no width") << "mystery" << 0 << int(WhisperModel::tiny);
    }
    void detectsWhisperModelsByNameThenByWidth()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, expected);
        TempHome home;
        // A width of 0 becomes no metadata entry at all, not an entry with the value 0.
        const QString folder = whisperFolder(WhisperModelStorage::baseDirectory(), name, width > 0 ? std::optional<int>(width) : std::nullopt);
        QCOMPARE(WhisperModelStorage::detectModel(folder), std::optional<WhisperModel>(static_cast<WhisperModel>(expected)));
    }

    void incompleteOrForeignFoldersAreNotWhisperModels()
    {
        TempHome home;
        const QString root = WhisperModelStorage::baseDirectory();
        // Name and width both point to tiny, so only the absent token table can make this folder
        // invalid.
        const QString noTokens = whisperFolder(root, QStringLiteral("sherpa-onnx-whisper-tiny"), 384, false);
        QVERIFY(!WhisperModelStorage::isValidModelDirectory(noTokens));
        QVERIFY(!WhisperModelStorage::detectModel(noTokens));
        // A Parakeet package has encoder/decoder/tokens files too, but not in Whisper's naming.
        layOutPackage(packageFor(ParakeetModel::english), ParakeetModelStorage::folder(ParakeetModel::english));
        // The installer's half-extracted work is hidden and never looked at.
        whisperFolder(root, QStringLiteral(".extract-sherpa-onnx-whisper-base-abc123/sherpa-onnx-whisper-base"), 512);
        // The models folder now holds an incomplete Whisper folder, a Parakeet package and a
        // complete Whisper folder below a dot folder; none of them may be reported.
        QVERIFY(WhisperModelStorage::detectedDownloadedModels(WhisperModelStorage::scanRoots()).empty());
        // base is the model whose complete files lie below the dot folder.
        QVERIFY(!WhisperModelStorage::isModelDownloaded(WhisperModel::base));
    }

    void theLongerFolderNameWinsATie()
    {
        TempHome home;
        const QString root = WhisperModelStorage::baseDirectory();
        // This folder and the next both match the alias of base and have no width; the
        // 27-character name beats the 24-character one.
        whisperFolder(root, QStringLiteral("sherpa-onnx-whisper-base"));
        const QString longer = whisperFolder(root, QStringLiteral("sherpa-onnx-whisper-base_v2"));
        // Lies below two further folders, so the scan has to go deeper than the direct children of
        // the models folder.
        whisperFolder(root, QStringLiteral("nested/deeper/sherpa-onnx-whisper-tiny"));
        const auto detected = WhisperModelStorage::detectedDownloadedModels(WhisperModelStorage::scanRoots());
        // Three folders but two models: the two base folders share one map entry.
        QCOMPARE(detected.size(), std::size_t(2));
        QCOMPARE(detected.at(WhisperModel::base), longer);
        QCOMPARE(WhisperModelStorage::localModelPath(WhisperModel::base), std::optional<QString>(longer));
        QVERIFY(WhisperModelStorage::isModelDownloaded(WhisperModel::tiny));
        // The files must be found by their endings, since the m prefix has nothing to do with the
        // folder's name.
        const auto files = WhisperModelStorage::modelFiles(longer);
        QCOMPARE(files.kind, RecognizerModelFiles::Kind::whisper);
        QVERIFY(files.encoder.endsWith(QStringLiteral("m-encoder.int8.onnx")));
        QVERIFY(files.tokens.endsWith(QStringLiteral("m-tokens.txt")));
    }

    void parakeetModelsAreCompleteOrAbsent()
    {
        TempHome home;
        QVERIFY(!ParakeetModelStorage::isDownloaded(ParakeetModel::japanese));
        // Each file holds a single placeholder byte, so completeness here rests on presence, not
        // content.
        layOutPackage(packageFor(ParakeetModel::japanese), ParakeetModelStorage::folder(ParakeetModel::japanese));
        QVERIFY(ParakeetModelStorage::isDownloaded(ParakeetModel::japanese));
        // One missing file is enough to make the whole package count as absent.
        QFile::remove(ParakeetModelStorage::modelFiles(ParakeetModel::japanese).tokens);
        QVERIFY(!ParakeetModelStorage::isDownloaded(ParakeetModel::japanese));
    }

    // Deleting a model removes its own folder and nothing else: a model folder that is a link
    // loses the link, not what it points to outside the models folder.
    void deletingALinkedModelKeepsItsTarget()
    {
        TempHome home;
        QTemporaryDir outside;
        writeFile(QDir(outside.path()).filePath(QStringLiteral("precious.txt")));
        // QFile::link does not create parent folders, so the models folder has to exist first.
        ModelLocation::ensureModelsRootExists();
        const QString folder = ParakeetModelStorage::folder(ParakeetModel::english);
        QVERIFY(QFile::link(outside.path(), folder));

        // deleteModel uses neither the factory nor the downloader, so both may be null here; with
        // nothing loaded it goes straight to the removal.
        ParakeetService service(nullptr, nullptr);
        const Status<> deleted = QCoro::waitFor(service.deleteModel(ParakeetModel::english));
        // The conditional keeps error() from being read when the deletion succeeded.
        QVERIFY2(deleted, qPrintable(deleted ? QString() : deleted.error().description()));
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // notice a link left behind.
        QVERIFY(!QFileInfo(folder).isSymLink() && !QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(QDir(outside.path()).filePath(QStringLiteral("precious.txt"))));
    }

    // Whisper files lying at the top of the models folder are no folder of a model's own: deleting
    // that model is refused and the models folder, other models included, stays.
    void deletingNeverRemovesTheModelsFolder()
    {
        TempHome home;
        const QString root = ModelLocation::modelsRoot();
        // Splitting the root into its parent and its last name makes whisperFolder write straight
        // into the models folder.
        whisperFolder(QFileInfo(root).path(), QFileInfo(root).fileName(), 384);
        layOutPackage(packageFor(ParakeetModel::japanese), ParakeetModelStorage::folder(ParakeetModel::japanese));
        // The folder is named models, which matches no alias, so the width of 384 makes it tiny.
        // The path returned is the root itself, the one a deletion must refuse.
        QCOMPARE(WhisperModelStorage::localModelPath(WhisperModel::tiny), std::optional<QString>(root));

        WhisperModelManager manager(nullptr);
        manager.refreshModelStates();
        const Status<> deleted = manager.deleteModel(WhisperModel::tiny);
        QVERIFY(!deleted);
        // The refusal comes back as a removal error; the checks after it show that the Whisper
        // encoder and the Japanese package are still in place.
        QVERIFY(deleted.error().is<FileSystemError>(FileSystemError::Kind::remove));
        QVERIFY(QFileInfo::exists(QDir(root).filePath(QStringLiteral("m-encoder.int8.onnx"))));
        QVERIFY(ParakeetModelStorage::isDownloaded(ParakeetModel::japanese));
    }
};

QTEST_GUILESS_MAIN(TestModelStorage)
#include "test_model_storage.moc"
