#pragma once

#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvra {

// Downloads a model archive and installs it as one folder, all or nothing.
//
//  1. The archive is downloaded over HTTPS (plain HTTP only to this machine, for tests) into a hidden
//     temporary file beside the target, reporting progress; each request has its own time-outs.
//  2. It is extracted with libarchive into a hidden temporary folder beside the target; any entry
//     that would land outside that folder rejects the whole archive (see extractArchiveSafely).
//  3. The caller's check looks at the extracted model; then the folder is moved to
//     <destinationRoot>/<folderName> with one rename. A folder already there (an old or damaged
//     copy) is replaced.
// A cancelled or failed install leaves nothing behind but what was there before. Hidden temporary
// names start with ".", so model detection never mistakes a half-extracted folder for a model.
//
// Not tied to speech models: anything shipped as a tar archive with one top folder (or flat) fits,
// and single files (see singleFileName).
struct ModelArchiveRequest {
    QUrl url;
    QString destinationRoot;
    QString folderName;
    std::chrono::seconds totalTimeout{3600};
    std::chrono::seconds idleTimeout{60};
    // Checks the extracted folder before it is moved into place (optional).
    std::function<Status<>(const QString& folder)> validate;
    // When set, the download is one file rather than an archive (some models are published as a
    // bare .onnx file): it is installed as <destinationRoot>/<folderName>/<singleFileName>, with the
    // same check and the same all-or-nothing move. A plain file name: no "/", not starting with ".".
    QString singleFileName;
};

class ModelArchiveInstaller : public QObject {
    Q_OBJECT
public:
    explicit ModelArchiveInstaller(QNetworkAccessManager* network, QObject* parent = nullptr);

    // The installed folder's path on success.
    QCoro::Task<Result<QString>> install(ModelArchiveRequest request);
    // Stops a running install; it then fails with ModelInstallError::cancelled.
    void cancel();

Q_SIGNALS:
    void downloadProgress(qint64 received, qint64 total); // total is -1 while unknown
    void extracting();

private:
    QNetworkAccessManager* m_network; // not owned; outlives the installer
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace kelvra
