#pragma once

#include "base/result.h"
#include "transcription/engines/model_catalog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace kelvra {

class ModelArchiveInstaller;

// Fetches a speech model package into ~/kelvra/models/<package>.
class ModelDownloader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<Status<>> download(const SpeechModelPackage& package) = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void progress(const QString& package, qint64 received, qint64 total);
    void extracting(const QString& package);
};

// The real one: the publisher's release archive through ModelArchiveInstaller, checked with the same
// file checks as loading before it is moved into place. The archives come from
// kModelReleaseBaseUrl, or from $KELVRA_MODEL_BASE_URL when set (a mirror, or a test server).
class ArchiveModelDownloader : public ModelDownloader {
    Q_OBJECT
public:
    explicit ArchiveModelDownloader(QNetworkAccessManager* network, QObject* parent = nullptr);
    QCoro::Task<Status<>> download(const SpeechModelPackage& package) override;
    void cancel() override;

    static QUrl archiveUrl(const SpeechModelPackage& package);

private:
    ModelArchiveInstaller* m_installer;
};

} // namespace kelvra
