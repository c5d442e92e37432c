// The checks that keep unusable speaker models away from the speech library, which would end the
// whole process on a missing or unsupported metadata value.

#include "speech_runtime/speech_runtime_error.h"
#include "transcript/speakers/sherpa/speaker_models.h"

#include "onnx_bytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvra;

namespace {

using Metadata = QList<QPair<QString, QString>>;

// An ONNX model file as far as the checks read it: an IR version, a graph and metadata.
QByteArray onnxWithMetadata(const Metadata& metadata)
{
    // The model builder takes raw bytes, so keys and values are converted to UTF-8, in the order
    // given.
    QList<std::pair<QByteArray, QByteArray>> entries;
    for (const auto& [key, value] : metadata) {
        entries.append({key.toUtf8(), value.toUtf8()});
    }
    return kelvra::testing::OnnxBytes::modelWithMetadata(entries);
}

// Success gives an empty text, so this can be used in a check's message without reading error() on
// a good status.
QString problemOf(const Status<>& status)
{
    return status.hasValue() ? QString() : status.error().description();
}

// The accepted baseline for segmentation. The values depend on each other: with 3 speakers and at
// most 2 at once there is 1 class for silence, 3 for single speakers and 3 for pairs, 7 in all.
// The window of 160000 samples is 10 s at 16000 Hz.
Metadata pyannote()
{
    return {{"sample_rate", "16000"}, {"window_size", "160000"}, {"receptive_field_size", "991"}, {"receptive_field_shift", "270"},
            {"num_speakers", "3"},    {"powerset_max_classes", "2"}, {"num_classes", "7"}};
}

// The accepted baseline for embeddings. It has no "feature_normalize_type", so that key may be
// absent, though an unknown value for it is refused.
Metadata campplus()
{
    return {{"framework", "3d-speaker"}, {"output_dim", "512"}, {"sample_rate", "16000"}, {"normalize_samples", "1"}, {"language", "English"}};
}

// The list is taken by value, so the baseline stays as it is and calls can be nested to change two
// keys. An empty optional removes the key; a value replaces it or adds it at the end.
Metadata with(Metadata metadata, const QString& key, const std::optional<QString>& value)
{
    // The old entry goes even when a new value follows, as the key would otherwise appear twice in
    // the model.
    metadata.removeIf([&](const auto& entry) { return entry.first == key; });
    if (value) {
        metadata.append({key, *value});
    }
    return metadata;
}

} // namespace

// The two metadata tests are table driven: each "_data" function lists metadata with the expected
// problem text, and the test of the same name runs once per row on a file written to m_dir. A
// refused row differs from an accepted baseline only in the keys under test, so its refusal has a
// known cause. The other tests cover files that are no models, the generated models and the
// install paths.
class TestSpeakerModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void segmentationMetadata_data();
    void segmentationMetadata();
    void embeddingMetadata_data();
    void embeddingMetadata();
    void filesThatAreNoModels();
    void generatedTinyModelsPass();
    void catalogueLaysModelsOutUnderTheModelsFolder();

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        // Rows may reuse one name because WriteOnly truncates the old file. The file is closed,
        // and so written out, when this function returns and before the check opens it.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too, since a cut file would look like a damaged model.
        // qFatal ends the run, because a function that returns a path cannot use QVERIFY.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    QTemporaryDir m_dir;
};

void TestSpeakerModels::segmentationMetadata_data()
{
    QTest::addColumn<Metadata>("metadata");
    QTest::addColumn<QString>("problem"); // empty: accepted

    QTest::newRow("pyannote 3.0") << pyannote() << QString();
    // With one speaker at a time the classes are 1 for silence and 3 for single speakers, so 4 is
    // the matching count and the row is accepted.
    QTest::newRow("one speaker at a time") << with(with(pyannote(), "powerset_max_classes", "1"), "num_classes", "4") << QString();
    // One row for each key, so dropping any of the seven is shown to be refused with that key
    // named.
    for (const char* key : {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift", "num_speakers",
                            "powerset_max_classes", "num_classes"}) {
        QTest::newRow(qPrintable(QStringLiteral("without %1").arg(QLatin1String(key))))
            << with(pyannote(), QLatin1String(key), std::nullopt) << QStringLiteral("lacks the metadata \"%1\"").arg(QLatin1String(key));
    }
    // This key is present but not a number, which is reported as unusable and not as lacking. The
    // zero in the next row is a number and is refused in the same way.
    QTest::newRow("window not a number") << with(pyannote(), "window_size", "ten") << QStringLiteral("unusable \"window_size\"");
    QTest::newRow("zero shift") << with(pyannote(), "receptive_field_shift", "0") << QStringLiteral("unusable \"receptive_field_shift\"");
    QTest::newRow("8 kHz") << with(pyannote(), "sample_rate", "8000") << QStringLiteral("expects 8000 Hz audio");
    // The count is consistent here: 1 + 3 + 3 + 1 for the full trio makes 8. The row is refused
    // because three speakers at once are not supported.
    QTest::newRow("three speakers at once") << with(with(pyannote(), "powerset_max_classes", "3"), "num_classes", "8")
                                            << QStringLiteral("unsupported speaker powerset");
    // Here the limit of two at once is supported, but 6 does not match the 7 classes it calls for.
    QTest::newRow("classes do not fit") << with(pyannote(), "num_classes", "6") << QStringLiteral("unsupported speaker powerset");
}

void TestSpeakerModels::segmentationMetadata()
{
    QFETCH(Metadata, metadata);
    QFETCH(QString, problem);
    const auto status = checkSegmentationModel(write(QStringLiteral("segmentation.onnx"), onnxWithMetadata(metadata)));
    // An empty problem marks a row that must pass. It returns early because a good status has no
    // error to inspect.
    if (problem.isEmpty()) {
        QVERIFY2(status.hasValue(), qPrintable(problemOf(status)));
        return;
    }
    QVERIFY(!status.hasValue());
    QVERIFY(status.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
    QVERIFY2(status.error().description().contains(problem), qPrintable(status.error().description()));
    // The message must name the file as well, so that the reader knows which model to replace.
    QVERIFY(status.error().description().contains(QStringLiteral("segmentation.onnx")));
}

void TestSpeakerModels::embeddingMetadata_data()
{
    QTest::addColumn<Metadata>("metadata");
    QTest::addColumn<QString>("problem");

    QTest::newRow("CAM++") << campplus() << QString();
    // The inner call replaces the framework and the outer one adds a key the baseline lacks.
    QTest::newRow("wespeaker, global mean") << with(with(campplus(), "framework", "wespeaker"), "feature_normalize_type", "global-mean")
                                            << QString();
    QTest::newRow("NeMo") << with(campplus(), "framework", "nemo") << QStringLiteral("not a wespeaker or 3d-speaker embedding model");
    // A missing framework is reported as an empty one, unlike the other missing keys below, which
    // use the "lacks the metadata" text.
    QTest::newRow("no framework") << with(campplus(), "framework", std::nullopt) << QStringLiteral("framework \"\"");
    QTest::newRow("without output_dim") << with(campplus(), "output_dim", std::nullopt) << QStringLiteral("lacks the metadata \"output_dim\"");
    QTest::newRow("without normalize_samples") << with(campplus(), "normalize_samples", std::nullopt)
                                               << QStringLiteral("lacks the metadata \"normalize_samples\"");
    QTest::newRow("without language") << with(campplus(), "language", std::nullopt) << QStringLiteral("lacks the metadata \"language\"");
    QTest::newRow("8 kHz") << with(campplus(), "sample_rate", "8000") << QStringLiteral("expects 8000 Hz audio");
    QTest::newRow("unknown normalisation") << with(campplus(), "feature_normalize_type", "cmvn") << QStringLiteral("feature normalisation \"cmvn\"");
}

void TestSpeakerModels::embeddingMetadata()
{
    QFETCH(Metadata, metadata);
    QFETCH(QString, problem);
    const auto status = checkEmbeddingModel(write(QStringLiteral("embedding.onnx"), onnxWithMetadata(metadata)));
    if (problem.isEmpty()) {
        QVERIFY2(status.hasValue(), qPrintable(problemOf(status)));
        return;
    }
    QVERIFY(!status.hasValue());
    QVERIFY(status.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
    QVERIFY2(status.error().description().contains(problem), qPrintable(status.error().description()));
}

void TestSpeakerModels::filesThatAreNoModels()
{
    const QString missing = m_dir.filePath(QStringLiteral("nothing-here.onnx"));
    const QString empty = write(QStringLiteral("empty.onnx"), {});
    const QString text = write(QStringLiteral("page.onnx"), "<html>Not Found</html>");
    // Starts as an accepted model and loses its last five bytes, so it differs from a good file
    // only in ending too early.
    QByteArray truncated = onnxWithMetadata(pyannote());
    truncated.chop(5);
    const QString cut = write(QStringLiteral("cut.onnx"), truncated);

    // All four must come back as an ordinary error of the same kind, whether the file is absent,
    // empty, text or cut short.
    for (const QString& path : {missing, empty, text, cut}) {
        const auto status = checkSegmentationModel(path);
        QVERIFY2(!status.hasValue(), qPrintable(path));
        QVERIFY(status.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
    }
    QVERIFY(checkSegmentationModel(missing).error().description().contains(QStringLiteral("missing file")));
    // The segmentation model is good, so the check has to go on to the second file and name that
    // one in its error.
    const auto both = checkSpeakerModelFiles({write(QStringLiteral("s.onnx"), onnxWithMetadata(pyannote())), missing});
    QVERIFY(!both.hasValue());
    QVERIFY(both.error().description().contains(missing));
}

void TestSpeakerModels::generatedTinyModelsPass()
{
    const QString folder = QStringLiteral(KELVRA_TINY_SPEAKER_MODELS);
    // The diarizer tests load models from this same folder, so a failure here points to the models
    // and not to the diarizer.
    const auto status = checkSpeakerModelFiles({folder + QStringLiteral("/segmentation.onnx"), folder + QStringLiteral("/embedding.onnx")});
    QVERIFY2(status.hasValue(), qPrintable(problemOf(status)));
}

void TestSpeakerModels::catalogueLaysModelsOutUnderTheModelsFolder()
{
    // The expected paths follow from the given root alone; no such folder has to exist.
    const SpeakerModelFiles files = SpeakerModelCatalog::filesIn(QStringLiteral("/home/u/kelvra/models"));
    QCOMPARE(files.segmentation, QStringLiteral("/home/u/kelvra/models/sherpa-onnx-pyannote-segmentation-3-0/model.onnx"));
    QCOMPARE(files.embedding, QStringLiteral("/home/u/kelvra/models/3dspeaker_speech_campplus_sv_en_voxceleb_16k/"
                                             "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx"));
    for (const SpeakerModelPackage* package : {&SpeakerModelCatalog::segmentation(), &SpeakerModelCatalog::embedding()}) {
        QCOMPARE(package->archiveUrl().scheme(), QStringLiteral("https"));
        // An archive's address must end in the name of the folder it holds plus ".tar.bz2", while
        // a bare model's address ends in the file name itself.
        QVERIFY(package->archiveUrl().path().endsWith(package->isArchive ? package->folderName() + QStringLiteral(".tar.bz2")
                                                                          : package->fileName()));
    }
}

QTEST_GUILESS_MAIN(TestSpeakerModels)
#include "test_speaker_models.moc"
