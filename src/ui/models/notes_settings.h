#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppCoordinator;
class SettingsActions;

// The Notes tab and the first-run notes and summary steps: what a note is made with, that
// provider's set-up (the OpenAI key and model, the Ollama model and its download, the agent tool)
// and Google Docs. Each property notifies through its own signal, and only when its value changed.
// Main thread only.
class NotesSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    // The provider ("none", "offline", "openAI" or "agentCLI") and the summary line that names it.
    Q_PROPERTY(QString provider READ provider NOTIFY providerChanged)
    Q_PROPERTY(QString providerSummary READ providerSummary NOTIFY providerChanged)
    Q_PROPERTY(QString providerSummarySymbol READ providerSummarySymbol NOTIFY providerChanged)
    Q_PROPERTY(QString providerStatusText READ providerStatusText NOTIFY providerStatusTextChanged)
    Q_PROPERTY(bool providerAvailable READ providerAvailable NOTIFY providerAvailableChanged)
    // The agent tool is offered as a provider in developer mode only.
    Q_PROPERTY(bool agentCLIOffered READ agentCLIOffered NOTIFY agentCLIOfferedChanged)
    Q_PROPERTY(bool openAIKeyIsSet READ openAIKeyIsSet NOTIFY openAIKeyIsSetChanged)
    Q_PROPERTY(QStringList openAIModelChoices READ openAIModelChoices NOTIFY openAIModelChoicesChanged)
    Q_PROPERTY(int openAIModelIndex READ openAIModelIndex NOTIFY openAIModelIndexChanged)
    Q_PROPERTY(QStringList ollamaModelChoices READ ollamaModelChoices NOTIFY ollamaModelChoicesChanged)
    Q_PROPERTY(int ollamaModelIndex READ ollamaModelIndex NOTIFY ollamaModelIndexChanged)
    Q_PROPERTY(bool hasOllamaModels READ hasOllamaModels NOTIFY hasOllamaModelsChanged)
    Q_PROPERTY(QString ollamaModel READ ollamaModel NOTIFY ollamaModelChanged)
    Q_PROPERTY(double ollamaProgress READ ollamaProgress NOTIFY ollamaProgressChanged)
    Q_PROPERTY(bool ollamaDownloading READ ollamaDownloading NOTIFY ollamaDownloadingChanged)
    // What the Ollama set-up last said, and whether that was that the server is not running.
    Q_PROPERTY(QString ollamaMessage READ ollamaMessage NOTIFY ollamaMessageChanged)
    Q_PROPERTY(bool ollamaNotRunning READ ollamaNotRunning NOTIFY ollamaMessageChanged)
    Q_PROPERTY(QString agentBackendLabel READ agentBackendLabel NOTIFY agentBackendLabelChanged)
    Q_PROPERTY(bool googleConnected READ googleConnected NOTIFY googleConnectedChanged)
    // Whether this build can connect Google Docs at all, and the section's footer that says so.
    Q_PROPERTY(bool googleClientAvailable READ googleClientAvailable NOTIFY googleClientAvailableChanged)
    Q_PROPERTY(QString googleFooter READ googleFooter NOTIFY googleClientAvailableChanged)
    // The user's own OAuth client as the settings hold it, for the fields' text, and whether the
    // fields show: while no account is connected, when no client is available or the user's own
    // one is in use (a client this build brings needs no fields).
    Q_PROPERTY(QString googleClientId READ googleClientId NOTIFY googleClientChanged)
    Q_PROPERTY(QString googleClientSecret READ googleClientSecret NOTIFY googleClientChanged)
    Q_PROPERTY(bool googleClientFieldsShown READ googleClientFieldsShown NOTIFY googleClientFieldsShownChanged)
    Q_PROPERTY(bool googleSignInRunning READ googleSignInRunning NOTIFY googleSignInRunningChanged)
    Q_PROPERTY(QString googleMessage READ googleMessage NOTIFY googleMessageChanged)
    Q_PROPERTY(bool createGoogleDoc READ createGoogleDoc WRITE setCreateGoogleDoc NOTIFY createGoogleDocChanged)
public:
    NotesSettings(AppCoordinator& coordinator, SettingsActions& actions, QObject* parent = nullptr);

    QString provider() const;
    QString providerSummary() const;
    QString providerSummarySymbol() const;
    QString providerStatusText() const;
    bool providerAvailable() const;
    bool agentCLIOffered() const;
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
    QString googleFooter() const;
    QString googleClientId() const;
    QString googleClientSecret() const;
    bool googleClientFieldsShown() const;
    bool googleSignInRunning() const;
    QString googleMessage() const;
    bool createGoogleDoc() const;
    void setCreateGoogleDoc(bool enabled);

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
    Q_INVOKABLE void saveGoogleClient(const QString& clientId, const QString& clientSecret);

    // The Ollama picker: the installed models, and the configured one marked " (not installed)"
    // when the server does not have it.
    static QStringList ollamaChoicesFor(const QStringList& installed, const QString& configured);

Q_SIGNALS:
    void providerChanged();
    void providerStatusTextChanged();
    void providerAvailableChanged();
    void agentCLIOfferedChanged();
    void openAIKeyIsSetChanged();
    void openAIModelChoicesChanged();
    void openAIModelIndexChanged();
    void ollamaModelChoicesChanged();
    void ollamaModelIndexChanged();
    void hasOllamaModelsChanged();
    void ollamaModelChanged();
    void ollamaProgressChanged();
    void ollamaDownloadingChanged();
    void ollamaMessageChanged();
    void agentBackendLabelChanged();
    void googleConnectedChanged();
    void googleClientAvailableChanged();
    void googleClientChanged();
    void googleClientFieldsShownChanged();
    void googleSignInRunningChanged();
    void googleMessageChanged();
    void createGoogleDocChanged();

private:
    AppCoordinator& m_coordinator;
    SettingsActions& m_actions;
    PropertyNotifier m_changes;
};

} // namespace kelvra
