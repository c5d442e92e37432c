/*
 * Downloads a model package by handing an install request to one shared archive installer and
 * relaying its signals under the package's name. The relays are connected just before the install
 * and removed once it finishes, so a later download does not report under an earlier name.
 */
#include "transcription/engines/model_downloader.h"

#include "speech_runtime/model_files_check.h"
#include "speech_runtime/models/model_archive_installer.h"
#include "speech_runtime/models/model_location.h"
#include "transcription/engines/model_storage.h"

namespace kelvra {

ArchiveModelDownloader::ArchiveModelDownloader(QNetworkAccessManager* network, QObject* parent)
    : ModelDownloader(parent), m_installer(new ModelArchiveInstaller(network, this))
{
}

QUrl ArchiveModelDownloader::archiveUrl(const SpeechModelPackage& package)
{
    return ModelLocation::downloadUrl(package.archiveUrl(), package.name() + QStringLiteral(".tar.bz2"));
}

QCoro::Task<Status<>> ArchiveModelDownloader::download(const SpeechModelPackage& package)
{
    ModelArchiveRequest request;
    request.url = archiveUrl(package);
    request.destinationRoot = ModelLocation::modelsRoot();
    request.folderName = package.name();
    // The package is captured by copy, because the check runs during the install, when the
    // caller's reference may no longer be valid.
    request.validate = [package](const QString& folder) { return checkModelFiles(package.filesIn(folder)); };
    // Copied so that the signal handlers own their name and do not depend on the parameter.
    const QString name = package.name();
    const auto progressConnection = connect(m_installer, &ModelArchiveInstaller::downloadProgress, this,
                                            [this, name](qint64 received, qint64 total) { Q_EMIT progress(name, received, total); });
    const auto extractingConnection = connect(m_installer, &ModelArchiveInstaller::extracting, this, [this, name] { Q_EMIT extracting(name); });
    auto installed = co_await m_installer->install(std::move(request));
    // Removed before the result is examined, so failure and success both clean up.
    disconnect(progressConnection);
    disconnect(extractingConnection);
    if (!installed) {
        co_return installed.error();
    }
    co_return Ok{};
}

void ArchiveModelDownloader::cancel()
{
    m_installer->cancel();
}

} // namespace kelvra
