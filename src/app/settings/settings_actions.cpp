/*
 * Applies changes from the settings screens to the config, the credential store and the app state.
 * An operation typically returns early when nothing would change or the change is not allowed,
 * then stores the value, and only then refreshes what depends on it. The OpenAI key and the Google
 * refresh token go to the credential store, while the config records whether Google is authorized.
 * Coroutines keep a QPointer to this object and test it after a wait before they touch members,
 * because the object may be gone by then. Microphone reads run on a worker thread and are numbered
 * so that a late result is dropped.
 */
#include "app/settings/settings_actions.h"

#include "app/settings/settings_change_error.h"

#include "base/file_system_error.h"
#include "base/logger.h"
#include "base/paths.h"
#include "google/google_oauth_configuration.h"
#include "google/google_oauth_error.h"
#include "notes/providers/ollama_client.h"
#include "notes/providers/openai_client.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

void logConfig(const QString& message) { KelvraLogger::log(QStringLiteral("config"), message); }

QString trimmedName(const QString& name) { return name.trimmed(); }

// A folder that exists (or can be made) and takes a new file.
Status<> checkWritableFolder(const QString& folder)
{
    // mkpath also succeeds when the folder exists already, and it creates missing parents.
    if (!QDir().mkpath(folder)) {
        return FileSystemError(FileSystemError::Kind::createFolder, folder, QStringLiteral("the folder cannot be created"));
    }
    // Opening a real file tests the write permission itself. QTemporaryFile fills in the XXXXXX
    // part with a unique name and deletes the file when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.kelvra-write-check-XXXXXX"));
    if (!probe.open()) {
        return FileSystemError(FileSystemError::Kind::createFile, folder, probe.errorString());
    }
    return Ok{};
}

} // namespace

const QVector<OpenAIModelChoice>& openAIModelChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QVector<OpenAIModelChoice> choices{
        {QStringLiteral("gpt-5.6-luna"), QStringLiteral("Fast"), QStringLiteral("Efficient for routine meeting notes")},
        {QStringLiteral("gpt-5.6-terra"), QStringLiteral("Balanced"), QStringLiteral("Recommended quality and cost")},
        {QStringLiteral("gpt-5.6-sol"), QStringLiteral("Best"), QStringLiteral("Highest quality, slower and costlier")},
    };
    return choices;
}

SettingsActions::SettingsActions(AppCoordinator& coordinator, SettingsActionsEnvironment environment, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_env(std::move(environment)), m_microphoneRefresh(new QTimer(this))
{
    m_microphoneRefresh->setSingleShot(true);
    // Each notice restarts the timer, so the read comes 100 ms after the last one: notices at 0,
    // 40 and 90 ms lead to a single read at 190 ms.
    m_microphoneRefresh->setInterval(100);
    connect(m_microphoneRefresh, &QTimer::timeout, this, [this] { refreshMicrophones(); });
    if (!m_env.network) {
        m_env.network = std::make_shared<QNetworkAccessManager>();
    }
    // Changes in the config and in the app state are both passed on as this object's own signal,
    // so a screen can listen to changed alone.
    connect(&m_coordinator.settings(), &SettingsStore::configChanged, this, &SettingsActions::changed);
    connect(&m_coordinator.appState(), &AppState::changed, this, &SettingsActions::changed);
}

bool SettingsActions::developerMode() const
{
    // Either source is enough: the environment can turn developer mode on but cannot turn off what
    // the config enables.
    return m_coordinator.settings().config().developerMode || KelvraConfig::environmentDeveloperMode();
}

void SettingsActions::refreshAvailability()
{
    // The check is started and not awaited, so callers return before its result is known.
    m_coordinator.refreshPostProcessingAvailability();
}

void SettingsActions::setPostProcessingProvider(PostProcessingProvider provider)
{
    SettingsStore& settings = m_coordinator.settings();
    if (provider == settings.config().postProcessingProvider) return;
    // Outside developer mode this choice is dropped without a message; the stored provider stays
    // as it was.
    if (provider == PostProcessingProvider::agentCLI && !developerMode()) return;
    // Config first, then the app state, then the availability check, so that the check runs
    // against the new provider.
    settings.update([provider](KelvraConfig& config) { config.postProcessingProvider = provider; });
    m_coordinator.appState().setPostProcessingProvider(provider);
    refreshAvailability();
}

void SettingsActions::selectAgentCLIBackend(AgentCLIBackend backend)
{
    SettingsStore& settings = m_coordinator.settings();
    if (backend == settings.config().agentCLIBackend) return;
    settings.update([backend](KelvraConfig& config) { config.agentCLIBackend = backend; });
    refreshAvailability();
}

void SettingsActions::setOpenAIModel(const QString& model)
{
    const QString name = trimmedName(model);
    SettingsStore& settings = m_coordinator.settings();
    // A blank name is ignored instead of stored, so the model setting cannot be emptied from here.
    if (name.isEmpty() || name == settings.config().openAIModel) return;
    settings.update([&name](KelvraConfig& config) { config.openAIModel = name; });
    refreshAvailability();
}

void SettingsActions::setOllamaModel(const QString& model)
{
    const QString name = trimmedName(model);
    SettingsStore& settings = m_coordinator.settings();
    if (name.isEmpty() || name == settings.config().ollamaModel) return;
    settings.update([&name](KelvraConfig& config) { config.ollamaModel = name; });
    refreshAvailability();
}

Result<QString> SettingsActions::validatedAPIKey(const QString& key)
{
    // Trimming comes first, so a line break pasted after the key does no harm, while "ab cd" is
    // still refused. An empty result counts as valid, which saveOpenAIAPIKey relies on to remove
    // the key.
    const QString trimmed = key.trimmed();
    for (const QChar c : trimmed) {
        // The format category covers invisible characters such as the zero width space, which
        // isSpace does not report.
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return SettingsChangeError(SettingsChangeError::Kind::apiKeyHasWhiteSpace);
        }
    }
    return trimmed;
}

void SettingsActions::saveOpenAIAPIKey(const QString& key)
{
    AppState& state = m_coordinator.appState();
    // Every failure below ends here: post-processing is marked unavailable and the reason is
    // shown.
    const auto fail = [&state](const Error& error) {
        state.setPostProcessingAvailable(false);
        state.setPostProcessingIssue(QStringLiteral("Could not save API key: ") + error.description());
    };
    const Result<QString> checked = validatedAPIKey(key);
    if (!checked) {
        fail(checked.error());
        return;
    }
    if (!m_env.credentials) {
        fail(SettingsChangeError(SettingsChangeError::Kind::noCredentialStore));
        return;
    }
    const Status<> saved = checked.value().isEmpty() ? m_env.credentials->remove(KelvraCredential::openAIAPIKey)
                                                     : m_env.credentials->save(checked.value(), KelvraCredential::openAIAPIKey);
    // Forgotten before the result is checked, so that after a failed save too the next query asks
    // the credential store again.
    m_openAIKeyIsSet.reset();
    if (!saved) {
        fail(saved.error());
        return;
    }
    // Sent after the remembered answer is cleared; a listener that calls openAIAPIKeyIsSet at once
    // would otherwise get the old one.
    Q_EMIT changed();
    refreshAvailability();
}

QCoro::Task<> SettingsActions::refreshOllamaModels()
{
    const KelvraConfig& config = m_coordinator.settings().config();
    OllamaClient client(config.ollamaHost, config.ollamaModel, {}, m_env.network);
    // Taken before the wait, because this pointer turns null if the object is destroyed while the
    // request runs.
    QPointer<SettingsActions> self(this);
    const Result<QStringList> models = co_await client.installedModels();
    if (!self) co_return;
    AppState& state = m_coordinator.appState();
    // Whatever the error was, the list is emptied and the user reads that Ollama is not running.
    if (!models) {
        state.setOllamaModels({});
        state.setOllamaSetupMessage(QStringLiteral("Ollama is not running."));
        co_return;
    }
    state.setOllamaModels(models.value());
    state.setOllamaSetupMessage(models.value().isEmpty() ? QStringLiteral("Ollama is running. Download a model to continue.")
                                                         : QStringLiteral("Ollama is ready."));
}

QCoro::Task<> SettingsActions::downloadRecommendedOllamaModel()
{
    if (m_ollamaDownloadRunning) co_return; // one download at a time; its progress is on screen
    // A copy, not a reference: the settings may change during the download, and the host and model
    // must remain those it started with.
    const KelvraConfig config = m_coordinator.settings().config();
    const QString model = config.ollamaModel;
    AppState& state = m_coordinator.appState();
    state.setOllamaPullProgress(0.0);
    state.setOllamaSetupMessage(QStringLiteral("Starting ") + model + QStringLiteral(" download…"));
    // Set before the first wait, so a second call finds the guard above closed. Clearing the
    // cancel flag keeps an earlier cancellation from stopping this download.
    m_ollamaDownloadRunning = true;
    m_ollamaDownloadCancelled = false;
    Q_EMIT changed();

    QPointer<SettingsActions> self(this);
    OllamaClient client(config.ollamaHost, model, {}, m_env.network);
    // Named, not temporaries of the co_await expression: GCC 12 destroys such temporaries twice.
    OllamaClient::PullProgress progress = [self](std::optional<double> fraction, QString status) -> QCoro::Task<> {
        if (!self) co_return;
        AppState& appState = self->m_coordinator.appState();
        appState.setOllamaPullProgress(fraction);
        appState.setOllamaSetupMessage(status);
        co_return;
    };
    // Also reports a cancellation once this object is gone, so the download does not go on without
    // an owner.
    std::function<bool()> cancelled = [self] { return !self || self->m_ollamaDownloadCancelled; };
    const Status<> pulled = co_await client.pullModel(model, std::move(progress), std::move(cancelled));
    if (!self) co_return;
    // Cleared before the outcome is looked at, so a new download can start after a failure as well
    // as after a success.
    m_ollamaDownloadRunning = false;
    Q_EMIT changed();
    // The state reference belongs to the coordinator, which must therefore outlive this object.
    state.setOllamaPullProgress(std::nullopt);
    if (!pulled) {
        logConfig(QStringLiteral("Ollama model download failed model=") + model + QStringLiteral(" error=") + pulled.error().description());
        state.setOllamaSetupMessage(pulled.error().description());
        co_return;
    }
    // Reads the installed models again so that the new one appears, and replaces the last progress
    // text with the ready message. The availability check follows, once the list is up to date.
    co_await refreshOllamaModels();
    if (!self) co_return;
    co_await m_coordinator.refreshPostProcessingAvailability();
}

void SettingsActions::cancelOllamaModelDownload()
{
    // Only raises a flag that the running download polls; without a download there is nothing to
    // mark.
    if (m_ollamaDownloadRunning) {
        m_ollamaDownloadCancelled = true;
    }
}

void SettingsActions::openOllamaInstaller()
{
    if (m_env.openUrl) {
        m_env.openUrl(QUrl(QString::fromLatin1(ollamaDownloadPage)));
    }
}

std::optional<GoogleOAuthClient> SettingsActions::googleClient() const
{
    const KelvraConfig& config = m_coordinator.settings().config();
    return GoogleOAuthConfiguration::client(config.googleClientId, config.googleClientSecret);
}

void SettingsActions::setGoogleClient(const QString& clientID, const QString& clientSecret)
{
    SettingsStore& settings = m_coordinator.settings();
    AppState& state = m_coordinator.appState();
    if (settings.googleDocsConfigured() || m_googleSignInRunning) {
        state.setGoogleSetupMessage(SettingsChangeError(SettingsChangeError::Kind::googleConnected).description());
        return;
    }
    const QString id = clientID.trimmed();
    const QString secret = clientSecret.trimmed();
    // A secret is kept only together with an identifier. For example, " a " with a blank secret
    // stores "a" and no secret, while a blank identifier with secret "x" stores neither.
    const std::optional<QString> storedID = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    const std::optional<QString> storedSecret = id.isEmpty() || secret.isEmpty() ? std::nullopt : std::optional<QString>(secret);
    // Saving the same values again skips the write and the log line, but the message below is
    // still set.
    if (settings.config().googleClientId != storedID || settings.config().googleClientSecret != storedSecret) {
        settings.update([&](KelvraConfig& config) {
            config.googleClientId = storedID;
            config.googleClientSecret = storedSecret;
        });
        // Whether there is a secret, never the secret.
        logConfig(QStringLiteral("Google OAuth client set own=%1 secret=%2")
                      .arg(storedID ? QStringLiteral("true") : QStringLiteral("false"), storedSecret ? QStringLiteral("true") : QStringLiteral("false")));
    }
    state.setGoogleSetupMessage(storedID ? QStringLiteral("Google OAuth client saved.") : QStringLiteral("Google OAuth client removed."));
}

QCoro::Task<> SettingsActions::connectGoogleDocs()
{
    AppState& state = m_coordinator.appState();
    const std::optional<GoogleOAuthClient> client = googleClient();
    // A missing client and an environment without a sign-in function give the same message.
    if (!client || !m_env.signInToGoogle) {
        state.setGoogleSetupMessage(GoogleOAuthError(GoogleOAuthError::Kind::clientIDMissing).description());
        co_return;
    }
    state.setGoogleSetupMessage(QStringLiteral("Opening Google authorization…"));
    // While this is set, setGoogleClient refuses changes, so the client cannot be swapped in the
    // middle of a sign-in.
    m_googleSignInRunning = true;
    Q_EMIT changed();
    QPointer<SettingsActions> self(this);
    // Kept in a named variable for the same reason as the callbacks of the Ollama download.
    QCoro::Task<Result<QString>> signIn = m_env.signInToGoogle(*client);
    const Result<QString> token = co_await std::move(signIn);
    if (!self) co_return;
    m_googleSignInRunning = false;
    Q_EMIT changed();
    if (!token) {
        state.setGoogleSetupMessage(token.error().description());
        co_return;
    }
    // The token is stored before the config is touched, so a failed save never leaves the config
    // claiming an authorization.
    const Status<> stored = m_env.credentials ? m_env.credentials->save(token.value(), KelvraCredential::googleRefreshToken)
                                              : Status<>(SettingsChangeError(SettingsChangeError::Kind::noCredentialStore));
    if (!stored) {
        state.setGoogleSetupMessage(stored.error().description());
        co_return;
    }
    // Connecting also turns on the creation of Google documents; disconnectGoogleDocs turns both
    // off again.
    m_coordinator.settings().update([](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = true;
        config.createGoogleDoc = true;
    });
    state.setGoogleSetupMessage(QStringLiteral("Google Docs connected."));
}

void SettingsActions::disconnectGoogleDocs()
{
    // Without a credential store there is no token to remove, and only the config flags are
    // cleared.
    if (m_env.credentials) {
        // A sign-in that stays in the keyring is not disconnected: the settings stay as they are.
        if (const Status<> removed = m_env.credentials->remove(KelvraCredential::googleRefreshToken); !removed) {
            logConfig(QStringLiteral("Google token removal failed error=") + removed.error().description());
            m_coordinator.appState().setGoogleSetupMessage(
                QStringLiteral("Google Docs is still connected: the saved sign-in could not be removed from the keyring (%1).").arg(removed.error().description()));
            return;
        }
    }
    m_coordinator.settings().update([](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = false;
        config.createGoogleDoc = false;
    });
    m_coordinator.appState().setGoogleSetupMessage(QStringLiteral("Google Docs disconnected."));
}

void SettingsActions::setHotkeyEnabled(bool enabled)
{
    m_coordinator.startup().setHotkeyEnabled(enabled);
}

void SettingsActions::selectMicrophoneDevice(const QString& deviceID)
{
    // The device cannot be switched while a recording is active; the request is dropped without a
    // message.
    if (m_coordinator.activeRecordingID()) return;
    // An empty identifier stands for the system default and is stored as absent, which
    // microphoneStatus reads the same way.
    const std::optional<QString> stored = deviceID.isEmpty() ? std::nullopt : std::optional<QString>(deviceID);
    m_coordinator.settings().update([&stored](KelvraConfig& config) { config.microphoneDeviceID = stored; });
}

bool SettingsActions::canChangeArtifactsDirectory() const
{
    const AppState& state = m_coordinator.appState();
    // Notes still being processed in the background block the change just as a recording does.
    return !state.state().isRecording() && state.backgroundProcessingCount() == 0;
}

void SettingsActions::setStorageIssue(const std::optional<QString>& issue)
{
    // Setting the same issue again sends no signal.
    if (issue == m_storageIssue) return;
    m_storageIssue = issue;
    Q_EMIT changed();
}

Status<> SettingsActions::switchStorage(const std::optional<QString>& folder, const QString& failurePrefix)
{
    // Reports a failure in the log, the storage issue and the recording state, then hands the
    // error back. The prefix tells the user whether choosing or resetting failed; the log line
    // leaves it out.
    const auto fail = [&](const Error& error) -> Status<> {
        const QString message = failurePrefix + error.description();
        logConfig(QStringLiteral("Storage folder change failed error=") + error.description());
        setStorageIssue(message);
        m_coordinator.appState().setState(RecordingState::error(message));
        return error;
    };
    if (!canChangeArtifactsDirectory()) {
        return fail(SettingsChangeError(SettingsChangeError::Kind::storageBusy));
    }
    // No folder means a reset to the default location. A chosen path is standardized first so that
    // it can be compared with the current root.
    const QString target = folder ? Paths::standardizedFolder(*folder) : Paths::kelvraHome();
    if (target == m_coordinator.settings().storage().root()) {
        // The folder in use already: nothing to create, nothing to store.
        setStorageIssue(std::nullopt);
        return Ok{};
    }
    // Tested before the root is switched, so an unusable folder leaves the previous one in effect.
    if (const Status<> writable = checkWritableFolder(target); !writable) {
        return fail(writable.error());
    }
    // A reset stores no path at all, not the path of the default folder.
    if (const Status<> switched = m_coordinator.settings().setArtifactsRoot(folder ? std::optional<QString>(target) : std::nullopt); !switched) {
        return fail(switched.error());
    }
    logConfig(QStringLiteral("Storage folder changed path=") + m_coordinator.settings().storage().root());
    setStorageIssue(std::nullopt);
    // Comes after the switch, so the recent notes are refreshed with the new root in place.
    m_coordinator.refreshRecentNotes();
    return Ok{};
}

Status<> SettingsActions::chooseArtifactsDirectory(const QString& folder)
{
    if (folder.trimmed().isEmpty()) return Ok{}; // the dialog was cancelled
    return switchStorage(folder, QStringLiteral("Could not use storage folder: "));
}

Status<> SettingsActions::resetArtifactsDirectory()
{
    return switchStorage(std::nullopt, QStringLiteral("Could not reset storage folder: "));
}

QCoro::Task<> SettingsActions::refreshMicrophones()
{
    if (!m_env.readMicrophones) co_return;
    QPointer<SettingsActions> self(this);
    // With reads 1 and 2 overlapping, the counter stands at 2 when read 1 finishes, so its list is
    // dropped whichever ends first.
    const quint64 readNumber = ++m_microphoneReads;
    // The worker gets its own copy of the function and not this object, which may be destroyed
    // while the read blocks.
    auto reading = QtConcurrent::run([read = m_env.readMicrophones] { return read(); });
    const Result<MicrophoneList> read = co_await reading;
    if (!self || readNumber != m_microphoneReads) co_return; // a later read tells the newer truth
    // An audio server that does not answer has no devices to offer.
    const MicrophoneList list = read ? read.value() : MicrophoneList{};
    // An unchanged list sends no signals, so repeated notices do not make the screens redraw.
    if (list == m_microphones) co_return;
    m_microphones = list;
    Q_EMIT microphonesChanged();
    Q_EMIT changed();
}

void SettingsActions::startWatchingMicrophones()
{
    // The test uses the count before the increment: the first start sees 0 and goes on, a second
    // sees 1 and shares the running watch.
    if (m_microphoneWatchers++ > 0) return;
    refreshMicrophones();
    if (!m_env.watchMicrophones) return;
    // The notice comes on the audio server's thread; the read is started on this one.
    m_microphoneWatch = m_env.watchMicrophones([self = QPointer<SettingsActions>(this)] {
        QMetaObject::invokeMethod(
            self, [self] {
                // A notice queued before the last stop can arrive after it. The watch is null by
                // then, so the timer is not started again.
                if (self && self->m_microphoneWatch) self->m_microphoneRefresh->start();
            },
            Qt::QueuedConnection);
    });
}

void SettingsActions::stopWatchingMicrophones()
{
    // A stop without a start is ignored, so the count cannot go negative. With two watchers the
    // first stop leaves 1 and returns; the second reaches 0 and ends the watch.
    if (m_microphoneWatchers == 0 || --m_microphoneWatchers > 0) return;
    m_microphoneWatch.reset();
    m_microphoneRefresh->stop();
}

QString SettingsActions::microphoneStatus(const std::optional<QString>& storedID, const MicrophoneList& microphones)
{
    // A stored device that is not in the list keeps its setting; only the text says that the
    // default is used, and it may apply again when the device returns.
    if (storedID && !storedID->isEmpty()) {
        for (const MicrophoneDevice& device : microphones.devices) {
            if (device.id == *storedID) return device.name;
        }
        return QStringLiteral("Selected device unavailable — using system default");
    }
    if (microphones.defaultDevice) {
        return QStringLiteral("System default: ") + microphones.defaultDevice->name;
    }
    return QStringLiteral("No microphone detected");
}

QString SettingsActions::selectedMicrophoneStatus() const
{
    return microphoneStatus(m_coordinator.settings().config().microphoneDeviceID, m_microphones);
}

QString SettingsActions::agentCLIBackendLabel() const
{
    const AgentCLIBackend backend = m_coordinator.settings().config().agentCLIBackend;
    const QString name = backend == AgentCLIBackend::codex ? QStringLiteral("Codex") : QStringLiteral("Claude");
    // Without a lookup function the tool counts as not installed.
    const bool installed = m_env.agentInstallation && m_env.agentInstallation(backend).has_value();
    return name + (installed ? QStringLiteral(" available") : QStringLiteral(" not installed"));
}

QString SettingsActions::openAIAPIKeyValue() const
{
    const KelvraConfig& config = m_coordinator.settings().config();
    // The credential store is not consulted for a key while another provider is selected.
    if (config.postProcessingProvider != PostProcessingProvider::openAI || !m_env.credentials) return {};
    return OpenAIClient(config.openAIModel, QString::fromLatin1(OpenAIClient::publicBaseURL), *m_env.credentials).resolveAPIKey().value_or(QString());
}

bool SettingsActions::openAIAPIKeyIsSet() const
{
    // Tested before the remembered answer is filled in. Otherwise the empty key returned under
    // another provider would be remembered as "not set" and still be reported after a switch to
    // OpenAI.
    if (m_coordinator.settings().config().postProcessingProvider != PostProcessingProvider::openAI) return false;
    if (!m_openAIKeyIsSet) m_openAIKeyIsSet = !openAIAPIKeyValue().isEmpty();
    return *m_openAIKeyIsSet;
}

bool SettingsActions::supportsLiveNotes() const
{
    const SettingsStore& settings = m_coordinator.settings();
    // All three must hold: the agent provider, the creation of Google documents and a configured
    // Google connection.
    return settings.config().postProcessingProvider == PostProcessingProvider::agentCLI && settings.config().createGoogleDoc &&
           settings.googleDocsConfigured();
}

} // namespace kelvra
