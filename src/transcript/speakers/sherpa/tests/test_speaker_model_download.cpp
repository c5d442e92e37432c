// Fetching the diarizer's models into ~/kelvra/models from a local stand-in for the publisher's
// releases: first use downloads, later uses do not, damaged copies are replaced, bad downloads are
// refused, and two callers at once share one download.

#include "base/logger.h"
#include "base/paths.h"
#include "speech_runtime/models/model_install_error.h"
#include "temp_home.h"
#include "test_archive.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcript/speakers/sherpa/default_speaker_diarizer.h"
#include "transcript/speakers/sherpa/downloading_speaker_models.h"
#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

#include <QDirIterator>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QtTest>


using namespace kelvra;

namespace {

// Runs the model download code against an HTTP server on the loopback interface. The route handler
// counts requests in m_requests and answers from m_files, so a test chooses what is served by
// editing one map and measures the traffic by reading the other. initTestCase starts the server
// once and directs downloads to it through an environment variable; init then gives each test a
// new home, empty counts and good files. The server lives in the test's own thread, so it answers
// only while that thread's event loop runs, as it does inside QCoro::waitFor.
const QString kModels = QStringLiteral(KELVRA_TINY_SPEAKER_MODELS);

QByteArray readFile(const QString& path)
{
    // An unreadable file gives empty bytes, so comparing an installed model with the served one
    // also fails when the file is missing.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The publisher's layout: a bzip2 tar archive holding the folder with the model and its notes.
QByteArray segmentationArchive()
{
    using kelvra::testing::fileEntry;
    // The second entry shows whether the whole folder is unpacked: the first-use test expects the
    // notes beside the model.
    return kelvra::testing::makeTarBz2(
        {fileEntry("sherpa-onnx-pyannote-segmentation-3-0/model.onnx", readFile(kModels + QStringLiteral("/segmentation.onnx"))),
         fileEntry("sherpa-onnx-pyannote-segmentation-3-0/README.md", "tiny stand-in\n")});
}

QStringList everythingUnder(const QString& folder)
{
    QStringList found;
    // Hidden entries are included, so a leftover temporary file with a leading dot would show up
    // in the comparisons.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    // QDirIterator promises no order, so the list is sorted to make exact comparison possible.
    found.sort();
    return found;
}

// Each of these names is at once the last part of the download address and the key in m_files and
// m_requests, so it must match the catalogue's address.
const QString kSegmentationFile = QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0.tar.bz2");
const QString kEmbeddingFile = QStringLiteral("3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx");

QString describe(const Result<SpeakerModelFiles>& result)
{
    // error() is read only when there is no value, so this can be called for a message whatever
    // the outcome.
    return result.hasValue() ? QString() : result.error().description();
}

} // namespace

class TestSpeakerModelDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstUseDownloadsLaterUsesDoNot();
    void aDamagedCopyIsDownloadedAgain();
    void aDownloadThatIsNoUsableModelIsRefused();
    void aFailedDownloadStopsLiveLabellingWithTheReason();
    void twoCallersShareOneDownload();
    void theApplicationsDiarizersShareOneDownload();

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    // Counts every request by file name, those answered with 404 included. Reading it with value()
    // gives 0 for a file that was never asked for.
    QHash<QString, int> m_requests;
    QHash<QString, QByteArray> m_files; // what the server answers for each file name; absent: 404
    std::unique_ptr<testing::TempHome> m_home;
};

void TestSpeakerModelDownload::initTestCase()
{
    m_server.route(QStringLiteral("/<arg>"), [this](const QString& name) {
        ++m_requests[name];
        const auto found = m_files.constFind(name);
        if (found == m_files.constEnd()) {
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        }
        return QHttpServerResponse("application/octet-stream", found.value());
    });
    // Port 0 lets the system choose a free port, so runs side by side do not collide. The chosen
    // port is returned, or 0 on failure.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(m_port != 0);
    // Set after listening because the address contains the chosen port. The variable belongs to
    // the process and so holds for all tests in it.
    qputenv("KELVRA_MODEL_BASE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(m_port).toUtf8());
}

void TestSpeakerModelDownload::init()
{
    m_home = std::make_unique<testing::TempHome>();
    QVERIFY(QDir().mkpath(m_home->kelvraHome()));
    // Tests remove or replace served files and add to the counts, so both maps are restored here.
    // Otherwise a file removed by one test would be missing in the next.
    m_requests.clear();
    m_files = {{kSegmentationFile, segmentationArchive()}, {kEmbeddingFile, readFile(kModels + QStringLiteral("/embedding.onnx"))}};
}

void TestSpeakerModelDownload::cleanup()
{
    m_home.reset();
}

void TestSpeakerModelDownload::firstUseDownloadsLaterUsesDoNot()
{
    DownloadingSpeakerModels models;
    // Without an argument the models go under the current home, so the object is made inside the
    // test, after init has replaced that home.
    QCOMPARE(models.modelsRoot(), m_home->kelvraHome() + QStringLiteral("/models"));
    QCOMPARE(DownloadingSpeakerModels::downloadUrl(SpeakerModelCatalog::embedding()),
             QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(kEmbeddingFile)));

    auto fetched = QCoro::waitFor(models.fetch());
    QVERIFY2(fetched.hasValue(), qPrintable(describe(fetched)));
    QCOMPARE(fetched->segmentation, m_home->kelvraHome() + QStringLiteral("/models/sherpa-onnx-pyannote-segmentation-3-0/model.onnx"));
    // The complete tree is compared, so a leftover archive or partial file would fail the test.
    // The embedding model comes as a bare file and gets a folder named after it, without the
    // ".onnx".
    QCOMPARE(everythingUnder(models.modelsRoot()),
             (QStringList{QStringLiteral("3dspeaker_speech_campplus_sv_en_voxceleb_16k"), QStringLiteral("3dspeaker_speech_campplus_sv_en_voxceleb_16k/") + kEmbeddingFile,
                          QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0"), QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0/README.md"),
                          QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0/model.onnx")}));
    QCOMPARE(readFile(fetched->embedding), m_files.value(kEmbeddingFile));
    QCOMPARE(m_requests.value(kSegmentationFile), 1);
    QCOMPARE(m_requests.value(kEmbeddingFile), 1);

    auto again = QCoro::waitFor(models.fetch());
    QVERIFY(again.hasValue());
    // The counts still stand at one after the second fetch, so the installed copies were accepted
    // without asking the server.
    QCOMPARE(m_requests.value(kSegmentationFile), 1);
    QCOMPARE(m_requests.value(kEmbeddingFile), 1);
    KelvraLogger::flush();
    QVERIFY(readFile(Paths::appLog()).contains("[diarization] Speaker model installed model=sherpa-onnx-pyannote-segmentation-3-0\n"));
}

void TestSpeakerModelDownload::aDamagedCopyIsDownloadedAgain()
{
    DownloadingSpeakerModels models;
    QVERIFY(QCoro::waitFor(models.fetch()).hasValue());
    const SpeakerModelFiles files = SpeakerModelCatalog::filesIn(models.modelsRoot());
    QFile embedding(files.embedding);
    // The file keeps its name and half its bytes, so a check for mere existence would accept it.
    // Finding the damage takes a look at the content.
    QVERIFY(embedding.resize(embedding.size() / 2));

    auto fetched = QCoro::waitFor(models.fetch());
    QVERIFY2(fetched.hasValue(), qPrintable(describe(fetched)));
    QCOMPARE(readFile(files.embedding), m_files.value(kEmbeddingFile));
    // Only the damaged model is fetched again: the segmentation count stays at 1 while the
    // embedding count goes to 2.
    QCOMPARE(m_requests.value(kSegmentationFile), 1);
    QCOMPARE(m_requests.value(kEmbeddingFile), 2);
}

void TestSpeakerModelDownload::aDownloadThatIsNoUsableModelIsRefused()
{
    // An error page, and a segmentation model where the embedding model should be.
    for (const QByteArray& served : {QByteArray("<html>rate limited</html>"), readFile(kModels + QStringLiteral("/segmentation.onnx"))}) {
        // Each case gets a root of its own, so files left by the first case cannot affect the
        // second.
        QTemporaryDir root;
        m_files[kEmbeddingFile] = served;
        DownloadingSpeakerModels models(root.path());
        auto fetched = QCoro::waitFor(models.fetch());
        QVERIFY(!fetched.hasValue());
        // The second body is a well-formed model of the wrong kind, so this error must cover
        // unsuitable content as well as content that is no model.
        QVERIFY2(fetched.error().is<ModelInstallError>(ModelInstallError::Kind::invalidContent), qPrintable(fetched.error().description()));
        // The good segmentation model stays; nothing of the bad download does.
        QCOMPARE(everythingUnder(root.path()).filter(QStringLiteral("3dspeaker")), QStringList{});
        QVERIFY(everythingUnder(root.path()).contains(QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0/model.onnx")));
    }
}

void TestSpeakerModelDownload::aFailedDownloadStopsLiveLabellingWithTheReason()
{
    // With its entry gone the server answers 404 for this file, and that status must turn up in
    // the logged reason.
    m_files.remove(kSegmentationFile);
    auto diarizer = std::make_shared<SherpaSpeakerDiarizer>(std::make_shared<DownloadingSpeakerModels>());
    LiveSpeakerAttributor attributor(diarizer, {});
    QCoro::waitFor(attributor.prepare());
    QVERIFY(!attributor.isReady());
    KelvraLogger::flush();
    const QString log = QString::fromUtf8(readFile(Paths::appLog()));
    QVERIFY2(log.contains(QStringLiteral("[diarization] Live speaker attribution unavailable; final attribution will still run error=")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("404")), qPrintable(log));
    QCOMPARE(m_requests.value(kEmbeddingFile), 0); // stopped at the first failure
}

void TestSpeakerModelDownload::twoCallersShareOneDownload()
{
    DownloadingSpeakerModels models;
    // Both fetches are started before either is awaited. A QCoro task runs at once up to its first
    // suspension, so the second call meets a download already under way.
    auto first = models.fetch();
    auto second = models.fetch();
    // Waiting for the first task runs the event loop, which lets the second make progress too.
    auto firstResult = QCoro::waitFor(first);
    auto secondResult = QCoro::waitFor(second);
    QVERIFY2(firstResult.hasValue(), qPrintable(describe(firstResult)));
    QVERIFY2(secondResult.hasValue(), qPrintable(describe(secondResult)));
    QCOMPARE(m_requests.value(kSegmentationFile), 1);
    QCOMPARE(m_requests.value(kEmbeddingFile), 1);
}

void TestSpeakerModelDownload::theApplicationsDiarizersShareOneDownload()
{
    // A live recording starting while the pass after the previous one fetches the models.
    auto live = makeDefaultSpeakerDiarizer();
    // Nothing is passed between the two calls, so the sharing has to come from
    // makeDefaultSpeakerDiarizer itself. The diarizer's pointer is not kept, so the offline one
    // must work without the caller holding it.
    auto offline = makeDefaultSpeakerDiarizer()->makeOfflineDiarizer();
    // Loading and preparing overlap in the same way as the two fetches above: both are started,
    // and only then waited for.
    auto loading = live->makeLiveDiarizer();
    auto preparing = offline->prepareModels();
    auto loaded = QCoro::waitFor(loading);
    auto prepared = QCoro::waitFor(preparing);
    QVERIFY2(loaded.hasValue(), qPrintable(loaded.hasValue() ? QString() : loaded.error().description()));
    QVERIFY2(prepared.hasValue(), qPrintable(prepared.hasValue() ? QString() : prepared.error().description()));
    // One request per file for two diarizers; separate downloads would show as 2.
    QCOMPARE(m_requests.value(kSegmentationFile), 1);
    QCOMPARE(m_requests.value(kEmbeddingFile), 1);
}

QTEST_GUILESS_MAIN(TestSpeakerModelDownload)
#include "test_speaker_model_download.moc"
