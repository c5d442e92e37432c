#pragma once

#include "app/app_coordinator.h"
#include "audio/capture/audio_server.h"
#include "base/result.h"
#include "credentials/credential_storing.h"
#include "google/google_oauth_client.h"
#include "notes/note_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kelvra {

// One model of the fixed list the settings offer for the OpenAI provider.
struct OpenAIModelChoice {
    QString id;
    QString title;
    QString detail;
};
const QVector<OpenAIModelChoice>& openAIModelChoices();

// The input devices the audio server offers, as last read.
struct MicrophoneList {
    QVector<MicrophoneDevice> devices;
    std::optional<MicrophoneDevice> defaultDevice;
    friend bool operator==(const MicrophoneList&, const MicrophoneList&) = default;
};

// What the settings actions reach beyond the coordinator. The runtime fills it with the real
// services; tests with fakes.
struct SettingsActionsEnvironment {
    // Where the OpenAI key and the Google refresh token are kept. Must outlive the actions.
    CredentialStoring* credentials = nullptr;
    // For Ollama requests (a private one when absent).
    std::shared_ptr<QNetworkAccessManager> network;
    // Runs a Google sign-in with the OAuth client: the refresh token, or why not.
    std::function<QCoro::Task<Result<QString>>(GoogleOAuthClient client)> signInToGoogle;
    // Reads the audio server's input devices; blocking, so it runs on a worker thread.
    std::function<Result<MicrophoneList>()> readMicrophones;
    // Watches the audio server for devices that come and go (AudioServer::watchDevices); absent:
    // the list is read when watching starts and not again.
    std::function<std::unique_ptr<AudioDeviceWatch>(std::function<void()> changed)> watchMicrophones;
    // Opens a web page or a folder with the desktop's default application.
    std::function<bool(const QUrl&)> openUrl;
    // Where the agent tool of a backend is installed (absent: not installed).
    std::function<std::optional<QString>(AgentCLIBackend)> agentInstallation;
};

// The settings operations with side effects, on top of the coordinator: they validate their input,
// change the settings through SettingsStore::update and bring the dependent state in AppState up to
// date (availability, Ollama models and download progress, the Google connection, the shortcut).
// Main thread only. Operations that wait (network, sign-in, device list) run in tasks that they
// start and return at once; overlapping tasks may each set a message, and the last to finish wins.
class SettingsActions : public QObject {
    Q_OBJECT
public:
    SettingsActions(AppCoordinator& coordinator, SettingsActionsEnvironment environment, QObject* parent = nullptr);

    void setPostProcessingProvider(PostProcessingProvider provider);
    void selectAgentCLIBackend(AgentCLIBackend backend);
    void setOpenAIModel(const QString& model);
    void setOllamaModel(const QString& model);
    // An empty key (after trimming) removes the stored one. A key with white space or control
    // characters inside is refused: no valid key has them, and they would break the request header.
    void saveOpenAIAPIKey(const QString& key);
    QCoro::Task<> refreshOllamaModels();
    QCoro::Task<> downloadRecommendedOllamaModel();
    // Stops the running Ollama download at its next progress report; what the server already has
    // stays there and a later download resumes it.
    void cancelOllamaModelDownload();
    bool ollamaDownloadRunning() const { return m_ollamaDownloadRunning; }
    void openOllamaInstaller();
    QCoro::Task<> connectGoogleDocs();
    void disconnectGoogleDocs();
    // Stores the user's own OAuth client (googleClientId and googleClientSecret), both trimmed; a
    // blank identifier removes both, which leaves the client this build brings, if any. The Google
    // message says that it was saved. Refused while an account is connected or a sign-in runs (the
    // connection belongs to the client it was made with): the message says why.
    void setGoogleClient(const QString& clientID, const QString& clientSecret);
    bool googleSignInRunning() const { return m_googleSignInRunning; }
    void setHotkeyEnabled(bool enabled);
    void selectMicrophoneDevice(const QString& deviceID);
    // Switches the storage folder to `folder` (the view asks for it with a folder dialog). The
    // files in the previous folder stay where they are. Refused while anything records or
    // processes; a folder that cannot be created or written keeps the previous one.
    Status<> chooseArtifactsDirectory(const QString& folder);
    Status<> resetArtifactsDirectory();
    // Why the last storage change failed (absent after a success).
    const std::optional<QString>& storageIssue() const { return m_storageIssue; }

    // Reads the device list again; `microphonesChanged` tells when it differs. When reads overlap,
    // the list of the last one started is kept.
    QCoro::Task<> refreshMicrophones();
    // While a window shows the microphone list: reads it now and again whenever the audio server
    // tells of a change. Counted, so two windows can watch at once; each start needs its stop.
    void startWatchingMicrophones();
    void stopWatchingMicrophones();
    const MicrophoneList& microphones() const { return m_microphones; }

    QString agentCLIBackendLabel() const;
    QString openAIAPIKeyValue() const;
    bool openAIAPIKeyIsSet() const;
    bool supportsLiveNotes() const;
    QString selectedMicrophoneStatus() const;
    bool canChangeArtifactsDirectory() const;
    bool developerMode() const;
    // The Google OAuth client the settings resolve to (absent: Google cannot be connected).
    std::optional<GoogleOAuthClient> googleClient() const;

    // The microphone row's text for a stored identifier and the devices present.
    static QString microphoneStatus(const std::optional<QString>& storedID, const MicrophoneList& microphones);
    // The key as it is stored: trimmed; an error for inner white space or control characters.
    static Result<QString> validatedAPIKey(const QString& key);

    static constexpr const char* ollamaDownloadPage = "https://ollama.com/download/linux";

Q_SIGNALS:
    // Something the properties above read changed (AppState and the settings signal their own).
    void changed();
    void microphonesChanged();

private:
    void refreshAvailability();
    void setStorageIssue(const std::optional<QString>& issue);
    Status<> switchStorage(const std::optional<QString>& folder, const QString& failurePrefix);

    AppCoordinator& m_coordinator;
    SettingsActionsEnvironment m_env;
    MicrophoneList m_microphones;
    quint64 m_microphoneReads = 0;
    int m_microphoneWatchers = 0;
    std::unique_ptr<AudioDeviceWatch> m_microphoneWatch;
    // Gathers a burst of device notices into one read.
    QTimer* m_microphoneRefresh;
    std::optional<QString> m_storageIssue;
    bool m_ollamaDownloadRunning = false;
    bool m_ollamaDownloadCancelled = false;
    bool m_googleSignInRunning = false;
    // Whether a key resolves, remembered between saves: the screens ask on every redraw, and each
    // answer from the keyring is a round trip to it.
    mutable std::optional<bool> m_openAIKeyIsSet;
};

} // namespace kelvra
