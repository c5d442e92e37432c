/*
 * Supplies the two speaker model files, downloading whichever fails its check. A fetch first waits
 * for any running one, then checks the disk, installs what is needed one model after the other,
 * and checks both files again before returning their paths. The fetching flag and the signal that
 * ends a fetch keep installs from overlapping.
 */
#include "transcript/speakers/sherpa/downloading_speaker_models.h"

#include "speech_runtime/models/model_archive_installer.h"
#include "speech_runtime/models/model_location.h"
#include "transcript/speakers/diarization_log.h"
#include "transcript/speakers/sherpa/speaker_diarization_error.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QPointer>

namespace kelvra {

DownloadingSpeakerModels::DownloadingSpeakerModels(QString modelsRoot, QObject* parent)
    : QObject(parent), m_modelsRoot(std::move(modelsRoot))
{
}

QString DownloadingSpeakerModels::modelsRoot() const
{
    return m_modelsRoot.isEmpty() ? ModelLocation::modelsRoot() : m_modelsRoot;
}

QUrl DownloadingSpeakerModels::downloadUrl(const SpeakerModelPackage& package)
{
    return ModelLocation::downloadUrl(package.archiveUrl(), package.archiveUrl().fileName());
}

QCoro::Task<Status<>> DownloadingSpeakerModels::install(const SpeakerModelPackage& package, QString root)
{
    // Lives in the coroutine frame until the install ends, and its progress connection goes with
    // it.
    ModelArchiveInstaller installer(&m_network);
    const QString folder = package.folderName();
    connect(&installer, &ModelArchiveInstaller::downloadProgress, this,
            [this, folder](qint64 received, qint64 total) { Q_EMIT downloadProgress(folder, received, total); });
    ModelArchiveRequest request;
    request.url = downloadUrl(package);
    request.destinationRoot = root;
    request.folderName = folder;
    if (!package.isArchive) {
        request.singleFileName = package.fileName();
    }
    const QString file = package.fileName();
    // Compares addresses, not contents: the package must be the catalog's own object, as a copy
    // would get the embedding check.
    const bool isSegmentation = &package == &SpeakerModelCatalog::segmentation();
    // Captures by value so that the check does not depend on the package reference or this object.
    request.validate = [file, isSegmentation](const QString& extracted) -> Status<> {
        const QString path = QDir(extracted).filePath(file);
        return isSegmentation ? checkSegmentationModel(path) : checkEmbeddingModel(path);
    };
    DiarizationLog::log(QStringLiteral("Speaker model download started model=%1 url=%2").arg(folder, request.url.toString()));
    auto installed = co_await installer.install(std::move(request));
    if (!installed) {
        DiarizationLog::log(QStringLiteral("Speaker model download failed model=%1 error=%2").arg(folder, installed.error().description()));
        co_return installed.error();
    }
    DiarizationLog::log(QStringLiteral("Speaker model installed model=%1").arg(folder));
    co_return Ok{};
}

QCoro::Task<Result<SpeakerModelFiles>> DownloadingSpeakerModels::fetch()
{
    QPointer<DownloadingSpeakerModels> self(this);
    // A loop, because one signal wakes every waiter and the first to resume may start a fetch of
    // its own; the others must then wait again.
    while (m_isFetching) {
        co_await qCoro(this, &DownloadingSpeakerModels::fetchEnded);
        if (!self) {
            co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::downloadStopped);
        }
    }
    const QString root = modelsRoot();
    const SpeakerModelFiles files = SpeakerModelCatalog::filesIn(root);
    const bool haveSegmentation = checkSegmentationModel(files.segmentation).hasValue();
    const bool haveEmbedding = checkEmbeddingModel(files.embedding).hasValue();
    if (haveSegmentation && haveEmbedding) {
        co_return files;
    }

    // No await lies between leaving the loop and setting this flag, so two callers on the same
    // thread cannot both get here.
    m_isFetching = true;
    Status<> status = Ok{};
    if (!haveSegmentation) {
        status = co_await install(SpeakerModelCatalog::segmentation(), root);
    }
    // The second download is skipped if the first failed, so its error is the one returned, or if
    // this object is gone.
    if (status && !haveEmbedding && self) {
        status = co_await install(SpeakerModelCatalog::embedding(), root);
    }
    if (!self) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::downloadStopped);
    }
    // Cleared before the signal, or the woken callers would find it still set and go back to
    // waiting. This happens on failure too, so a waiter can try the download itself.
    m_isFetching = false;
    Q_EMIT fetchEnded();
    if (!status) {
        co_return status.error();
    }
    if (auto checked = checkSpeakerModelFiles(files); !checked) {
        co_return checked.error();
    }
    co_return files;
}

} // namespace kelvra
