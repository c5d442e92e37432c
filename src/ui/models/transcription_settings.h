#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvra {

class AppCoordinator;
class ModelDownloader;
class SettingsActions;
class TranscriptionModelsCoordinator;

// The Transcription tab and the first-run audio step: the microphone, the language (and with it the
// speech model, its download and deletion) and speaker labels. Each property notifies through its
// own signal, and only when its value changed. Main thread only.
class TranscriptionSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(QStringList microphoneChoices READ microphoneChoices NOTIFY microphoneChoicesChanged)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY microphoneIndexChanged)
    Q_PROPERTY(QString microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(bool canChangeMicrophone READ canChangeMicrophone NOTIFY canChangeMicrophoneChanged)
    Q_PROPERTY(bool hasModels READ hasModels CONSTANT)
    Q_PROPERTY(QStringList modeChoices READ modeChoices NOTIFY modeChoicesChanged)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY modeIndexChanged)
    Q_PROPERTY(QString modelStatusText READ modelStatusText NOTIFY modelStatusTextChanged)
    Q_PROPERTY(bool transcriptionReady READ transcriptionReady NOTIFY transcriptionReadyChanged)
    Q_PROPERTY(bool modelBusy READ modelBusy NOTIFY modelBusyChanged)
    // Whether the selected model is to be downloaded or can be deleted: its files are there or not.
    Q_PROPERTY(bool canDownloadModel READ canDownloadModel NOTIFY modelFilesChanged)
    Q_PROPERTY(bool canDeleteModel READ canDeleteModel NOTIFY modelFilesChanged)
    Q_PROPERTY(bool canChangeModelConfiguration READ canChangeModelConfiguration NOTIFY canChangeModelConfigurationChanged)
    // 0…1 while a speech model downloads and its size is known, else -1.
    Q_PROPERTY(double modelDownloadProgress READ modelDownloadProgress NOTIFY modelDownloadProgressChanged)
    Q_PROPERTY(bool speakerLabels READ speakerLabels WRITE setSpeakerLabels NOTIFY speakerLabelsChanged)
public:
    TranscriptionSettings(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models, ModelDownloader* downloader,
                          QObject* parent = nullptr);

    QStringList microphoneChoices() const;
    int microphoneIndex() const;
    QString microphoneStatus() const;
    bool canChangeMicrophone() const;
    bool hasModels() const { return m_models != nullptr; }
    QStringList modeChoices() const;
    int modeIndex() const;
    QString modelStatusText() const;
    bool transcriptionReady() const;
    bool modelBusy() const;
    bool canDownloadModel() const;
    bool canDeleteModel() const;
    bool canChangeModelConfiguration() const;
    double modelDownloadProgress() const { return m_modelDownloadProgress; }
    bool speakerLabels() const;
    void setSpeakerLabels(bool enabled);

    // The windows that show the microphone list call these while they are open, so devices that
    // come and go show up as the audio server tells of them.
    Q_INVOKABLE void startWatchingDevices();
    Q_INVOKABLE void stopWatchingDevices();

    Q_INVOKABLE void selectMicrophone(int index);
    Q_INVOKABLE void selectMode(int index);
    Q_INVOKABLE void downloadModel();
    Q_INVOKABLE void cancelModelDownload();
    Q_INVOKABLE void deleteModel();

    // The entries of the microphone picker for a stored identifier and the devices present:
    // "System Default", each device, and "Unavailable Device" for a stored one that is not there;
    // `selected` is the stored one's row.
    struct MicrophoneChoices {
        QStringList labels;
        QStringList ids;
        int selected = 0;
    };
    static MicrophoneChoices microphoneChoicesFor(const std::optional<QString>& storedID, const QStringList& deviceIDs,
                                                  const QStringList& deviceNames);

Q_SIGNALS:
    void microphoneChoicesChanged();
    void microphoneIndexChanged();
    void microphoneStatusChanged();
    void canChangeMicrophoneChanged();
    void modeChoicesChanged();
    void modeIndexChanged();
    void modelStatusTextChanged();
    void transcriptionReadyChanged();
    void modelBusyChanged();
    void modelFilesChanged();
    void canChangeModelConfigurationChanged();
    void modelDownloadProgressChanged();
    void speakerLabelsChanged();

private:
    MicrophoneChoices currentMicrophoneChoices() const;
    void setModelDownloadProgress(double progress);

    AppCoordinator& m_coordinator;
    SettingsActions& m_actions;
    TranscriptionModelsCoordinator* m_models;
    ModelDownloader* m_downloader;
    PropertyNotifier m_changes;
    double m_modelDownloadProgress = -1;
};

} // namespace kelvra
