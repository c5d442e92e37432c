#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace kelvra {

class AppCoordinator;
class ModelDownloader;
class SettingsActions;
class TranscriptionModelsCoordinator;

// What the settings window and onboarding show and call: the settings, the coordinator's settings
// actions and the speech-model catalogue as properties and invokables for QML. The rules of what
// each control lists, selects and enables are here; the QML only lays them out. Every property
// notifies through changed(). Main thread only.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY changed)
    // General.
    Q_PROPERTY(QString persistError READ persistError NOTIFY changed)
    Q_PROPERTY(bool hotkeyEnabled READ hotkeyEnabled WRITE setHotkeyEnabled NOTIFY changed)
    Q_PROPERTY(QString hotkeyIssue READ hotkeyIssue NOTIFY changed)
    Q_PROPERTY(bool deleteRecordingsAfterProcessing READ deleteRecordingsAfterProcessing WRITE setDeleteRecordingsAfterProcessing NOTIFY changed)
    Q_PROPERTY(QStringList retentionChoices READ retentionChoices CONSTANT)
    Q_PROPERTY(int retentionIndex READ retentionIndex WRITE setRetentionIndex NOTIFY changed)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY changed)
    Q_PROPERTY(QString startAtLoginIssue READ startAtLoginIssue NOTIFY changed)
    Q_PROPERTY(QString storagePath READ storagePath NOTIFY changed)
    Q_PROPERTY(QUrl storageUrl READ storageUrl NOTIFY changed)
    Q_PROPERTY(bool canChangeStorage READ canChangeStorage NOTIFY changed)
    Q_PROPERTY(QString storageIssue READ storageIssue NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Transcription.
    Q_PROPERTY(QStringList microphoneChoices READ microphoneChoices NOTIFY changed)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY changed)
    Q_PROPERTY(QString microphoneStatus READ microphoneStatus NOTIFY changed)
    Q_PROPERTY(bool canChangeMicrophone READ canChangeMicrophone NOTIFY changed)
    Q_PROPERTY(bool hasModels READ hasModels CONSTANT)
    Q_PROPERTY(QStringList modeChoices READ modeChoices NOTIFY changed)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(QString modelStatusText READ modelStatusText NOTIFY changed)
    Q_PROPERTY(bool transcriptionReady READ transcriptionReady NOTIFY changed)
    Q_PROPERTY(bool modelBusy READ modelBusy NOTIFY changed)
    Q_PROPERTY(bool canDownloadModel READ canDownloadModel NOTIFY changed)
    Q_PROPERTY(bool canDeleteModel READ canDeleteModel NOTIFY changed)
    Q_PROPERTY(bool canChangeModelConfiguration READ canChangeModelConfiguration NOTIFY changed)
    // 0…1 while a speech model downloads and its size is known, else -1.
    Q_PROPERTY(double modelDownloadProgress READ modelDownloadProgress NOTIFY changed)
    Q_PROPERTY(bool speakerLabels READ speakerLabels WRITE setSpeakerLabels NOTIFY changed)
    // Notes.
    Q_PROPERTY(QString provider READ provider NOTIFY changed)
    Q_PROPERTY(QString providerStatusText READ providerStatusText NOTIFY changed)
    Q_PROPERTY(bool providerAvailable READ providerAvailable NOTIFY changed)
    Q_PROPERTY(QString providerSummary READ providerSummary NOTIFY changed)
    Q_PROPERTY(QString providerSummarySymbol READ providerSummarySymbol NOTIFY changed)
    Q_PROPERTY(bool openAIKeyIsSet READ openAIKeyIsSet NOTIFY changed)
    Q_PROPERTY(QStringList openAIModelChoices READ openAIModelChoices NOTIFY changed)
    Q_PROPERTY(int openAIModelIndex READ openAIModelIndex NOTIFY changed)
    Q_PROPERTY(QStringList ollamaModelChoices READ ollamaModelChoices NOTIFY changed)
    Q_PROPERTY(int ollamaModelIndex READ ollamaModelIndex NOTIFY changed)
    Q_PROPERTY(bool hasOllamaModels READ hasOllamaModels NOTIFY changed)
    Q_PROPERTY(QString ollamaModel READ ollamaModel NOTIFY changed)
    Q_PROPERTY(double ollamaProgress READ ollamaProgress NOTIFY changed)
    Q_PROPERTY(bool ollamaDownloading READ ollamaDownloading NOTIFY changed)
    Q_PROPERTY(QString ollamaMessage READ ollamaMessage NOTIFY changed)
    Q_PROPERTY(bool ollamaNotRunning READ ollamaNotRunning NOTIFY changed)
    Q_PROPERTY(QString agentBackendLabel READ agentBackendLabel NOTIFY changed)
    Q_PROPERTY(bool googleConnected READ googleConnected NOTIFY changed)
    Q_PROPERTY(bool googleClientAvailable READ googleClientAvailable NOTIFY changed)
    Q_PROPERTY(bool googleSignInRunning READ googleSignInRunning NOTIFY changed)
    Q_PROPERTY(QString googleFooter READ googleFooter NOTIFY changed)
    Q_PROPERTY(QString googleMessage READ googleMessage NOTIFY changed)
    Q_PROPERTY(bool createGoogleDoc READ createGoogleDoc WRITE setCreateGoogleDoc NOTIFY changed)
    // Developer.
    Q_PROPERTY(int agentBackendIndex READ agentBackendIndex NOTIFY changed)
    Q_PROPERTY(bool showsNotesMode READ showsNotesMode NOTIFY changed)
    Q_PROPERTY(int notesModeIndex READ notesModeIndex WRITE setNotesModeIndex NOTIFY changed)
    // A WAV file can be benchmarked with the selected engine now.
    Q_PROPERTY(bool canBenchmark READ canBenchmark NOTIFY changed)
    // The last file benchmark: "Benchmarking …" while it runs, then where its report went or why
    // it failed (empty before the first).
    Q_PROPERTY(QString benchmarkMessage READ benchmarkMessage NOTIFY changed)
    Q_PROPERTY(QUrl recordingsUrl READ recordingsUrl NOTIFY changed)
    // Onboarding's permissions step.
    Q_PROPERTY(bool permissionsReady READ permissionsReady NOTIFY changed)
    Q_PROPERTY(QString permissionMessage READ permissionMessage NOTIFY changed)
public:
    SettingsModel(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models,
                  ModelDownloader* downloader, QObject* parent = nullptr);

    bool developerMode() const;
    QString persistError() const;
    bool hotkeyEnabled() const;
    void setHotkeyEnabled(bool enabled);
    const QString& hotkeyIssue() const { return m_hotkeyIssue; }
    // Why the shortcut could not be grabbed (empty: it works or is off).
    void setHotkeyIssue(const QString& issue);
    bool deleteRecordingsAfterProcessing() const;
    void setDeleteRecordingsAfterProcessing(bool enabled);
    QStringList retentionChoices() const;
    int retentionIndex() const;
    void setRetentionIndex(int index);
    bool startAtLogin() const;
    void setStartAtLogin(bool enabled);
    QString startAtLoginIssue() const;
    QString storagePath() const;
    QUrl storageUrl() const;
    bool canChangeStorage() const;
    QString storageIssue() const;
    QString version() const;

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

    QString provider() const;
    QString providerStatusText() const;
    bool providerAvailable() const;
    QString providerSummary() const;
    QString providerSummarySymbol() const;
    bool openAIKeyIsSet() const;
    QStringList openAIModelChoices() const;
    int openAIModelIndex() const;
    QStringList ollamaModelChoices() const;
    int ollamaModelIndex() const;
    bool hasOllamaModels() const;
    QString ollamaModel() const;
    double ollamaProgress() const;
    bool ollamaDownloading() const;
    QString ollamaMessage() const;
    bool ollamaNotRunning() const;
    QString agentBackendLabel() const;
    bool googleConnected() const;
    bool googleClientAvailable() const;
    bool googleSignInRunning() const;
    QString googleFooter() const;
    QString googleMessage() const;
    bool createGoogleDoc() const;
    void setCreateGoogleDoc(bool enabled);
    int agentBackendIndex() const;
    bool showsNotesMode() const;
    int notesModeIndex() const;
    void setNotesModeIndex(int index);
    bool permissionsReady() const;
    QString permissionMessage() const;
    bool canBenchmark() const;
    const QString& benchmarkMessage() const { return m_benchmarkMessage; }
    QUrl recordingsUrl() const;

    // The windows that show the microphone list call these while they are open, so devices that
    // come and go show up as the audio server tells of them.
    Q_INVOKABLE void startWatchingDevices();
    Q_INVOKABLE void stopWatchingDevices();

    Q_INVOKABLE void chooseStorageFolder(const QUrl& folder);
    Q_INVOKABLE void resetStorageFolder();
    Q_INVOKABLE void showStorageFolder();
    Q_INVOKABLE void selectMicrophone(int index);
    Q_INVOKABLE void selectMode(int index);
    Q_INVOKABLE void downloadModel();
    Q_INVOKABLE void cancelModelDownload();
    Q_INVOKABLE void deleteModel();
    // "none", "offline", "openAI" or "agentCLI".
    Q_INVOKABLE void chooseProvider(const QString& provider);
    // The key field's text when the window appears or the provider changes.
    Q_INVOKABLE QString openAIKeyValue() const;
    Q_INVOKABLE void saveOpenAIKey(const QString& key);
    Q_INVOKABLE void removeOpenAIKey();
    Q_INVOKABLE void selectOpenAIModel(int index);
    Q_INVOKABLE void selectOllamaModel(int index);
    Q_INVOKABLE void refreshOllama();
    Q_INVOKABLE void downloadOllamaModel();
    Q_INVOKABLE void cancelOllamaDownload();
    Q_INVOKABLE void openOllamaInstaller();
    Q_INVOKABLE void connectGoogle();
    Q_INVOKABLE void disconnectGoogle();
    Q_INVOKABLE void selectAgentBackend(int index);
    // Transcribes the WAV file with the loaded engine and writes a benchmark report, shown in the
    // application state and in benchmarkMessage ("Benchmarking …", then the report's path or
    // "Benchmark failed: …"); the report is then opened.
    Q_INVOKABLE void benchmarkFile(const QUrl& file);
    Q_INVOKABLE void revealBenchmarkLog();
    Q_INVOKABLE void openBenchmarkReports();
    Q_INVOKABLE void openAppLog();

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
    // The Ollama picker: the installed models, and the configured one marked " (not installed)"
    // when the server does not have it.
    static QStringList ollamaChoicesFor(const QStringList& installed, const QString& configured);

Q_SIGNALS:
    void changed();

private:
    MicrophoneChoices currentMicrophoneChoices() const;
    QStringList ollamaEntries() const;

    AppCoordinator& m_coordinator;
    SettingsActions& m_actions;
    TranscriptionModelsCoordinator* m_models;
    ModelDownloader* m_downloader;
    QString m_hotkeyIssue;
    double m_modelDownloadProgress = -1;
    QString m_benchmarkMessage;
};

} // namespace kelvra
