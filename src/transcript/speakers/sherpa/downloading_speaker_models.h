#pragma once

#include "transcript/speakers/sherpa/speaker_model_source.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace kelvra {

// The diarizer's models in ~/kelvra/models, downloaded from the publisher's releases on first use
// with the safe model installer (HTTPS, checked before it is moved into place, all or nothing).
// A model already there and whole is used as it is; a damaged one is downloaded again. One fetch
// runs at a time: a second caller waits for it and then looks again, so a live recording and the
// pass after an earlier one never install the same folder twice at once.
//
// The files come from their release addresses, or, when $KELVRA_MODEL_BASE_URL is set (a mirror,
// or a test server), from that address followed by the file's name.
class DownloadingSpeakerModels : public QObject, public SpeakerModelSource {
    Q_OBJECT
public:
    // An empty root means ~/kelvra/models as it is at each fetch.
    explicit DownloadingSpeakerModels(QString modelsRoot = {}, QObject* parent = nullptr);

    QCoro::Task<Result<SpeakerModelFiles>> fetch() override;

    static QUrl downloadUrl(const SpeakerModelPackage& package);
    QString modelsRoot() const;

Q_SIGNALS:
    void downloadProgress(const QString& folder, qint64 received, qint64 total);
    void fetchEnded(); // lets waiting callers go on

private:
    QCoro::Task<Status<>> install(const SpeakerModelPackage& package, QString root);

    QString m_modelsRoot;
    QNetworkAccessManager m_network;
    bool m_isFetching = false;
};

} // namespace kelvra
