#pragma once

#include "base/result.h"
#include "transcription/engines/model_catalog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <map>
#include <set>

namespace kelvra {

class ModelDownloader;

// Which Whisper models are on disk and what each one is doing. Main thread only.
class WhisperModelManager : public QObject {
    Q_OBJECT
public:
    explicit WhisperModelManager(ModelDownloader* downloader, QObject* parent = nullptr);

    const std::set<WhisperModel>& downloadedModels() const { return m_downloadedModels; }
    // Rescans the disk; stages already recorded (failures, running work) are kept.
    void refreshModelStates();
    WhisperModelStage stage(WhisperModel model) const;
    void setStage(WhisperModel model, WhisperModelStage stage);

    QCoro::Task<Status<>> downloadModel(WhisperModel model);
    // Removes only the one folder detected for the model.
    Status<> deleteModel(WhisperModel model);

Q_SIGNALS:
    void changed();

private:
    ModelDownloader* m_downloader; // not owned; may be null (no downloads)
    std::set<WhisperModel> m_downloadedModels;
    std::map<WhisperModel, WhisperModelStage> m_stages;
};

} // namespace kelvra
