/*
 * Fetches a model over the network and puts it in place as one folder, in a single coroutine that
 * suspends for the reply and again for the extraction thread. Bytes flow from the reply into a
 * temporary file, from there into a temporary folder, and after the caller's check by rename to
 * the target. Signal handlers note why they aborted in locals of the coroutine, which are sorted
 * into one error once the reply has finished. The cancel flag and m_reply belong to the object, so
 * it can run one install at a time.
 */
#include "speech_runtime/models/model_archive_installer.h"

#include "speech_runtime/models/archive_extractor.h"
#include "speech_runtime/models/model_install_error.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

namespace kelvra {
namespace {

bool isAllowedUrl(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    // No name lookup takes place: a host that is not a numeric address gives a null QHostAddress,
    // which is not loopback, so "localhost" needs its own test.
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The model inside an extracted archive: its only top folder, or the extraction folder itself.
QString modelFolderIn(const QString& extracted)
{
    const QDir dir(extracted);
    // Hidden entries count too. With only the folder "m" inside, the model is "m"; with "m" and
    // ".config" side by side it is the extraction folder.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (entries.size() == 1 && QFileInfo(dir.filePath(entries.first())).isDir() && !QFileInfo(dir.filePath(entries.first())).isSymLink()) {
        return dir.filePath(entries.first());
    }
    return extracted;
}

ModelInstallError fileSystemError(const QString& detail) { return ModelInstallError(ModelInstallError::Kind::fileSystem, detail); }

// Work files of installs of this folder that a crash left behind; a day old, so never a running one.
void removeStaleWork(const QDir& root, const QString& folderName)
{
    const QStringList patterns{QStringLiteral(".download-%1-*").arg(folderName), QStringLiteral(".extract-%1-*").arg(folderName),
                               QStringLiteral(".replaced-%1-*").arg(folderName)};
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& entry : root.entryInfoList(patterns, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.lastModified() < dayAgo) {
            // isDir() follows links, so a link to a folder must be told apart and removed as a
            // link.
            if (entry.isDir() && !entry.isSymLink()) {
                QDir(entry.absoluteFilePath()).removeRecursively();
            } else {
                QFile::remove(entry.absoluteFilePath());
            }
        }
    }
}

} // namespace

ModelArchiveInstaller::ModelArchiveInstaller(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_network(network)
{
}

void ModelArchiveInstaller::cancel()
{
    // The flag goes up before abort(), since install reads it once the reply finishes and would
    // otherwise report a network error.
    m_cancelled->store(true);
    if (QNetworkReply* reply = m_reply.data(); reply != nullptr) {
        reply->abort();
    }
}

QCoro::Task<Result<QString>> ModelArchiveInstaller::install(ModelArchiveRequest request)
{
    m_cancelled->store(false);
    if (!isAllowedUrl(request.url)) {
        co_return ModelInstallError(ModelInstallError::Kind::insecureUrl, request.url.toString());
    }
    // The name must be a single path component; the dot test also rules out "." and "..", and
    // keeps installed folders apart from the hidden work names.
    if (request.folderName.isEmpty() || request.folderName.contains(QLatin1Char('/')) || request.folderName.startsWith(QLatin1Char('.'))) {
        co_return fileSystemError(QStringLiteral("invalid folder name \"%1\"").arg(request.folderName));
    }
    if (!request.singleFileName.isEmpty()
        && (request.singleFileName.contains(QLatin1Char('/')) || request.singleFileName.startsWith(QLatin1Char('.')))) {
        co_return fileSystemError(QStringLiteral("invalid file name \"%1\"").arg(request.singleFileName));
    }
    if (!QDir().mkpath(request.destinationRoot)) {
        co_return fileSystemError(QStringLiteral("cannot create %1").arg(request.destinationRoot));
    }
    const QDir root(request.destinationRoot);
    removeStaleWork(root, request.folderName);

    // 1. Download into a hidden file beside the target.
    QTemporaryFile download(root.filePath(QStringLiteral(".download-%1-XXXXXX").arg(request.folderName)));
    // The file deletes itself when the coroutine ends, so the early returns need no clean-up.
    if (!download.open()) {
        co_return fileSystemError(download.errorString());
    }
    QNetworkRequest networkRequest(request.url);
    // Every redirect must lead where a download may start (HTTPS, or plain HTTP on this machine):
    // a redirect must not turn a secure download into a plain one.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(networkRequest);
    m_reply = reply;
    std::optional<QUrl> refusedRedirect;
    connect(reply, &QNetworkReply::redirected, reply, [&refusedRedirect, reply](const QUrl& target) {
        if (isAllowedUrl(target)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            refusedRedirect = target;
            reply->abort();
        }
    });
    bool timedOut = false;
    bool writeFailed = false;
    QString timeoutKind;
    QTimer total;
    total.setSingleShot(true);
    QTimer idle;
    idle.setSingleShot(true);
    // An aborted reply looks the same whatever the reason, so the cause is stored before abort().
    const auto abortWith = [&](const QString& kind) {
        timedOut = true;
        timeoutKind = kind;
        reply->abort();
    };
    connect(&total, &QTimer::timeout, reply, [&] { abortWith(QStringLiteral("no answer within %1 s").arg(request.totalTimeout.count())); });
    connect(&idle, &QTimer::timeout, reply, [&] { abortWith(QStringLiteral("no data for %1 s").arg(request.idleTimeout.count())); });
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Each arrival restarts the idle timer but not the total one. With the defaults, a server
        // sending a little every 50 s stays within the 60 s idle limit and is still cut off after
        // 3600 s.
        idle.start(request.idleTimeout);
        const QByteArray chunk = reply->readAll();
        if (download.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 totalBytes) {
        Q_EMIT downloadProgress(received, totalBytes > 0 ? totalBytes : -1);
    });
    total.start(request.totalTimeout);
    idle.start(request.idleTimeout);
    co_await reply;
    total.stop();
    idle.stop();
    // Data may still be buffered after the last readyRead.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty() && download.write(rest) != rest.size()) {
        writeFailed = true;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString networkErrorText = reply->errorString();
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    reply->deleteLater();
    m_reply = nullptr;

    // Order matters from here on: the aborts above also set networkError, as does an HTTP status
    // such as 404, so the specific causes are tested before the general one.
    if (m_cancelled->load()) {
        co_return ModelInstallError(ModelInstallError::Kind::cancelled, {});
    }
    if (timedOut) {
        co_return ModelInstallError(ModelInstallError::Kind::timedOut, timeoutKind);
    }
    if (refusedRedirect) {
        co_return ModelInstallError(ModelInstallError::Kind::insecureUrl, QStringLiteral("redirected to ") + refusedRedirect->toString());
    }
    // flush() pushes out buffered bytes, so a full disk shows up here and size() below is the
    // complete count.
    if (writeFailed || !download.flush()) {
        co_return fileSystemError(download.errorString());
    }
    if (status >= 400) {
        co_return ModelInstallError(ModelInstallError::Kind::httpStatus, QString::number(status));
    }
    if (networkError != QNetworkReply::NoError) {
        co_return ModelInstallError(ModelInstallError::Kind::network, networkErrorText);
    }
    // A missing length header reads as 0 and skips the comparison.
    if (announced > 0 && download.size() != announced) {
        co_return ModelInstallError(ModelInstallError::Kind::network,
                                    QStringLiteral("received %1 of %2 bytes").arg(download.size()).arg(announced));
    }
    download.close();

    // 2. Extract into a hidden folder beside the target, off the main thread.
    Q_EMIT extracting();
    QTemporaryDir extracted(root.filePath(QStringLiteral(".extract-%1-XXXXXX").arg(request.folderName)));
    if (!extracted.isValid()) {
        co_return fileSystemError(extracted.errorString());
    }
    const QString archivePath = download.fileName();
    const QString extractedPath = extracted.path();
    if (!request.singleFileName.isEmpty()) {
        // A bare file: it becomes the only file of the folder (the temporary file then no longer
        // exists under its own name, so its clean-up finds nothing).
        if (!QFile::rename(archivePath, QDir(extractedPath).filePath(request.singleFileName))) {
            co_return fileSystemError(QStringLiteral("cannot move the download into %1").arg(extractedPath));
        }
    } else {
        // The worker holds its own share of the flag, so it stays valid even if the installer is
        // destroyed meanwhile.
        const auto cancelled = m_cancelled;
        // (GCC 12 mishandles a lambda temporary inside a co_await expression: name the future first.)
        auto future = QtConcurrent::run([archivePath, extractedPath, cancelled] {
            return extractArchiveSafely(archivePath, extractedPath, cancelled.get());
        });
        const Status<> unpacked = co_await future;
        if (!unpacked) {
            co_return unpacked.error();
        }
    }
    // Last look at the flag: a later cancel no longer stops the install.
    if (m_cancelled->load()) {
        co_return ModelInstallError(ModelInstallError::Kind::cancelled, {});
    }

    // 3. Check, then move into place with one rename.
    const QString model = modelFolderIn(extractedPath);
    if (request.validate) {
        if (auto valid = request.validate(model); !valid) {
            co_return ModelInstallError(ModelInstallError::Kind::invalidContent, valid.error().description());
        }
    }
    const QString target = root.filePath(request.folderName);
    QString replaced;
    // exists() follows links and is false for a dangling one, hence the second test. The old copy
    // moves aside first because the rename below fails when the new name is taken.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        replaced = root.filePath(QStringLiteral(".replaced-%1-%2").arg(request.folderName).arg(QDateTime::currentMSecsSinceEpoch()));
        if (!QDir().rename(target, replaced)) {
            co_return fileSystemError(QStringLiteral("cannot replace %1").arg(target));
        }
    }
    // With a flat archive the extraction folder itself is moved, so QTemporaryDir must not delete
    // it. Otherwise only the inner folder moves and the emptied outer one is cleaned up as usual.
    if (model == extractedPath) {
        extracted.setAutoRemove(false);
    }
    if (!QDir().rename(model, target)) {
        if (!replaced.isEmpty()) {
            QDir().rename(replaced, target);
        }
        extracted.setAutoRemove(true);
        co_return fileSystemError(QStringLiteral("cannot move the model to %1").arg(target));
    }
    // With nothing replaced the path is empty and neither branch runs. A removal that fails is not
    // reported; removeStaleWork matches the leftover's name in a later install.
    if (QFileInfo(replaced).isSymLink()) {
        QFile::remove(replaced); // the old copy was a link: it goes, what it pointed to stays
    } else if (!replaced.isEmpty()) {
        QDir(replaced).removeRecursively();
    }
    co_return target;
}

} // namespace kelvra
