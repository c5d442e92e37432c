/*
 * Backs the settings screens: getters read the configuration, AppState, SettingsActions or the
 * speech models coordinator each time they are called, and setters pass edits on to those same
 * places. The object itself keeps little more than the hotkey issue, the model download's progress
 * and the benchmark message. Changes from the sources it listens to all end in the one changed
 * signal, so a listener reads its values again. The models coordinator and the downloader may be
 * null; the model controls then report false and their actions do nothing.
 */
#include "ui/models/settings_model.h"

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "base/paths.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/file/transcription_benchmark_report.h"
#include "ui/presentation/screen_status.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <array>

namespace kelvra {
namespace {

// Must stay in ascending order, since retentionIndex() takes the first entry that is long enough,
// and in step with the labels of retentionChoices(), which are matched by position.
constexpr std::array<std::int64_t, 4> retentionDays{1, 7, 14, 30};

void openFolder(const QString& folder)
{
    // Creates the folder and its missing parents first, so that there is something to open even
    // before anything was saved there.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Shows the file selected in the desktop's file manager; where none offers that, opens its folder.
void revealFile(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup ID, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread until the file manager answers, for at most 3 seconds.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // A missing service, an error and a timeout all arrive as something other than a reply
    // message, and each leads to the plain folder.
    if (answer.type() != QDBusMessage::ReplyMessage) {
        openFolder(QFileInfo(path).absolutePath());
    }
}

} // namespace

SettingsModel::SettingsModel(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models,
                             ModelDownloader* downloader, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_actions(actions), m_models(models), m_downloader(downloader)
{
    connect(&m_actions, &SettingsActions::changed, this, &SettingsModel::changed);
    connect(&m_coordinator.settings(), &SettingsStore::persistErrorChanged, this, &SettingsModel::changed);
    connect(&m_coordinator.appState().transcription(), &TranscriptionState::changed, this, [this] {
        // Clears the fraction once the selected model is no longer busy; otherwise the last value
        // of a finished or cancelled download would stay on show.
        if (!modelBusy()) m_modelDownloadProgress = -1;
        Q_EMIT changed();
    });
    if (m_downloader) {
        connect(m_downloader, &ModelDownloader::progress, this, [this](const QString&, qint64 received, qint64 total) {
            // 50 of 200 bytes gives 0.25. A total of zero or less means the size is not known and
            // gives -1, which also avoids the division by zero; the clamp keeps the fraction at 1
            // when more arrives than was announced.
            m_modelDownloadProgress = total > 0 ? std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0) : -1;
            Q_EMIT changed();
        });
    }
}

bool SettingsModel::developerMode() const { return m_actions.developerMode(); }
QString SettingsModel::persistError() const { return m_coordinator.settings().persistError().value_or(QString()); }

bool SettingsModel::hotkeyEnabled() const { return m_coordinator.settings().config().hotkeyEnabled; }
void SettingsModel::setHotkeyEnabled(bool enabled) { m_actions.setHotkeyEnabled(enabled); }
void SettingsModel::setHotkeyIssue(const QString& issue)
{
    // The text is pushed in from outside, so repeating the same issue is filtered out here before
    // it can notify.
    if (issue == m_hotkeyIssue) return;
    m_hotkeyIssue = issue;
    Q_EMIT changed();
}

bool SettingsModel::deleteRecordingsAfterProcessing() const { return m_coordinator.settings().config().deleteRecordingsAfterProcessing; }
void SettingsModel::setDeleteRecordingsAfterProcessing(bool enabled)
{
    // An unchanged value returns early, so a control that writes back what it has just read causes
    // no settings update.
    if (enabled == deleteRecordingsAfterProcessing()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.deleteRecordingsAfterProcessing = enabled; });
}

QStringList SettingsModel::retentionChoices() const
{
    // One label for each entry of retentionDays, in the same order: the row number is all that
    // links the two.
    return {QStringLiteral("1 day"), QStringLiteral("7 days"), QStringLiteral("14 days"), QStringLiteral("30 days")};
}

int SettingsModel::retentionIndex() const
{
    // A stored value between the choices shows as the next longer one.
    const std::int64_t days = m_coordinator.settings().config().recordingRetentionDays;
    // With 10 days stored, 1 and 7 are too short and 14 fits, so the result is row 2. Zero or less
    // gives row 0.
    for (std::size_t i = 0; i < retentionDays.size(); ++i) {
        if (days <= retentionDays[i]) return static_cast<int>(i);
    }
    // More than 30 days has no longer choice to move up to, so it shows as the last row.
    return static_cast<int>(retentionDays.size()) - 1;
}

void SettingsModel::setRetentionIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(retentionDays.size())) return;
    const std::int64_t days = retentionDays[static_cast<std::size_t>(index)];
    // Compares days and not rows. With 10 days stored, row 2 is already shown, yet choosing row 2
    // still writes 14.
    if (days == m_coordinator.settings().config().recordingRetentionDays) return;
    m_coordinator.settings().update([days](KelvraConfig& config) { config.recordingRetentionDays = days; });
}

bool SettingsModel::startAtLogin() const { return m_coordinator.settings().config().startAtLogin; }
void SettingsModel::setStartAtLogin(bool enabled)
{
    // Goes through startup() and not through a plain settings update as the neighbouring switches
    // do; the related problem text is read back by startAtLoginIssue().
    if (enabled != startAtLogin()) m_coordinator.startup().setStartAtLogin(enabled);
}
QString SettingsModel::startAtLoginIssue() const { return m_coordinator.appState().startAtLoginIssue().value_or(QString()); }

QString SettingsModel::storagePath() const { return QDir::toNativeSeparators(m_coordinator.settings().storage().root()); }
QUrl SettingsModel::storageUrl() const { return QUrl::fromLocalFile(m_coordinator.settings().storage().root()); }
bool SettingsModel::canChangeStorage() const { return m_actions.canChangeArtifactsDirectory(); }
QString SettingsModel::storageIssue() const { return m_actions.storageIssue().value_or(QString()); }
QString SettingsModel::version() const
{
    const QString version = QCoreApplication::applicationVersion();
    // applicationVersion() may be empty when the application has set none, and this gives the
    // screen a number in that case.
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

// Builds labels and ids as parallel lists, so a row means the same device in both;
// selectMicrophone() relies on that. With devices "a" and "b", a stored "b" selects row 2, while a
// stored "c" adds row 3 for the device that is not there.
SettingsModel::MicrophoneChoices SettingsModel::microphoneChoicesFor(const std::optional<QString>& storedID, const QStringList& deviceIDs,
                                                                     const QStringList& deviceNames)
{
    MicrophoneChoices choices;
    choices.labels = QStringList{QStringLiteral("System Default")} + deviceNames;
    // The system default has no device ID, so an empty one holds row 0 and moves the real devices
    // to rows 1 and up.
    choices.ids = QStringList{QString()} + deviceIDs;
    if (!storedID || storedID->isEmpty()) return choices;
    const qsizetype found = choices.ids.indexOf(*storedID);
    // Row 0 cannot match, because an empty stored ID has already returned above; a missing device
    // gives -1.
    if (found > 0) {
        choices.selected = static_cast<int>(found);
        return choices;
    }
    choices.labels.append(QStringLiteral("Unavailable Device"));
    // Keeps the stored ID in the list, so an unplugged microphone stays the visible selection and
    // does not turn into the default.
    choices.ids.append(*storedID);
    choices.selected = static_cast<int>(choices.ids.size() - 1);
    return choices;
}

// Rebuilt from the current device list on each call. Labels and index come from separate calls, so
// they agree as long as the devices and the stored ID have not changed in between.
SettingsModel::MicrophoneChoices SettingsModel::currentMicrophoneChoices() const
{
    QStringList ids;
    QStringList names;
    for (const MicrophoneDevice& device : m_actions.microphones().devices) {
        ids.append(device.id);
        names.append(device.name);
    }
    return microphoneChoicesFor(m_coordinator.settings().config().microphoneDeviceID, ids, names);
}

QStringList SettingsModel::microphoneChoices() const { return currentMicrophoneChoices().labels; }
int SettingsModel::microphoneIndex() const { return currentMicrophoneChoices().selected; }
QString SettingsModel::microphoneStatus() const { return m_actions.selectedMicrophoneStatus(); }
// The microphone is fixed for as long as there is an active recording.
bool SettingsModel::canChangeMicrophone() const { return !m_coordinator.activeRecordingID(); }

void SettingsModel::selectMicrophone(int index)
{
    const MicrophoneChoices choices = currentMicrophoneChoices();
    // Checks against a freshly built list, since the devices may have changed after the picker was
    // filled. Choosing the current row again does nothing, the unavailable device included.
    if (index < 0 || index >= choices.ids.size() || index == choices.selected) return;
    // Row 0 hands over the empty ID, which microphoneChoicesFor() reads back as the system
    // default.
    m_actions.selectMicrophoneDevice(choices.ids.at(index));
}

void SettingsModel::startWatchingDevices() { m_actions.startWatchingMicrophones(); }
void SettingsModel::stopWatchingDevices() { m_actions.stopWatchingMicrophones(); }

QStringList SettingsModel::modeChoices() const
{
    QStringList labels;
    const bool developer = developerMode();
    // Rows follow kTranscriptionModes in either naming, so switching developer mode alters the
    // labels but not what a row selects.
    for (const TranscriptionMode mode : kTranscriptionModes) labels.append(developer ? developerDisplayName(mode) : displayName(mode));
    return labels;
}

int SettingsModel::modeIndex() const
{
    const KelvraConfig& config = m_coordinator.settings().config();
    // Without a coordinator the mode is worked out from the configured engine and Parakeet model,
    // so the picker can still show a row.
    const TranscriptionMode mode = m_models ? m_models->selectedMode() : selectedMode(config.transcriptionEngine, config.parakeetModel);
    const auto found = std::find(kTranscriptionModes.begin(), kTranscriptionModes.end(), mode);
    // The distance from the start is the row. A mode missing from the list would give the list's
    // size, one past the last row.
    return static_cast<int>(found - kTranscriptionModes.begin());
}

void SettingsModel::selectMode(int index)
{
    // The negative check comes before the index is cast to an unsigned type below, where -1 would
    // become a huge number.
    if (!m_models || index < 0 || index >= static_cast<int>(kTranscriptionModes.size()) || index == modeIndex()) return;
    m_models->selectMode(kTranscriptionModes[static_cast<std::size_t>(index)]);
}

QString SettingsModel::modelStatusText() const
{
    const TranscriptionState& state = m_coordinator.appState().transcription();
    // Developer mode shows the status of the engine itself, and so does a missing coordinator;
    // otherwise the text describes the selected mode.
    if (developerMode() || !m_models) {
        return state.transcriptionEngine == TranscriptionEngine::parakeet ? state.parakeetStatusText() : state.whisperStatusText();
    }
    return m_models->selectedModeStatusText();
}

bool SettingsModel::transcriptionReady() const { return m_coordinator.appState().transcriptionReady(); }
bool SettingsModel::modelBusy() const { return m_models && m_models->isSelectedModelBusy(); }
bool SettingsModel::canDownloadModel() const { return m_models && m_models->canDownloadSelectedModel(); }
bool SettingsModel::canDeleteModel() const { return m_models && m_models->canDeleteSelectedModel(); }
bool SettingsModel::canChangeModelConfiguration() const { return m_models && m_models->canChangeConfiguration(); }

void SettingsModel::downloadModel()
{
    // Two separate conditions: the selected model can be downloaded, and the configuration may be
    // changed at this moment. The first also proves that m_models is not null for the call below.
    if (!canDownloadModel() || !canChangeModelConfiguration()) return;
    // Drops the fraction of an earlier download, which would otherwise show until the first
    // progress report arrives.
    m_modelDownloadProgress = -1;
    m_models->downloadSelectedModel();
}

void SettingsModel::cancelModelDownload()
{
    // cancel() names no model, so it is sent only while the selected one is busy.
    if (m_downloader && modelBusy()) m_downloader->cancel();
}

void SettingsModel::deleteModel()
{
    // The same pair of conditions as for a download; canDeleteModel() covers a null m_models.
    if (canDeleteModel() && canChangeModelConfiguration()) m_models->deleteSelectedModel();
}

bool SettingsModel::speakerLabels() const { return m_coordinator.settings().config().anonymousSpeakerAttributionEnabled; }
void SettingsModel::setSpeakerLabels(bool enabled)
{
    if (enabled == speakerLabels()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.anonymousSpeakerAttributionEnabled = enabled; });
}

QString SettingsModel::provider() const { return rawValue(m_coordinator.settings().config().postProcessingProvider); }

QString SettingsModel::providerStatusText() const
{
    // No recorded issue counts as ready.
    return m_coordinator.appState().postProcessingIssue().value_or(QStringLiteral("Ready"));
}

bool SettingsModel::providerAvailable() const { return m_coordinator.appState().postProcessingAvailable(); }
QString SettingsModel::providerSummary() const { return ProviderChip::of(m_coordinator.settings().config().postProcessingProvider).text; }
QString SettingsModel::providerSummarySymbol() const { return ProviderChip::of(m_coordinator.settings().config().postProcessingProvider).symbol; }

void SettingsModel::chooseProvider(const QString& provider)
{
    const std::optional<PostProcessingProvider> chosen = fromRawValue<PostProcessingProvider>(provider);
    // An unknown name is ignored, so the configured provider stays as it is.
    if (!chosen) return;
    m_actions.setPostProcessingProvider(*chosen);
    // Only the offline provider uses the list of Ollama models, so the other choices skip this
    // refresh.
    if (*chosen == PostProcessingProvider::offline) m_actions.refreshOllamaModels();
}

bool SettingsModel::openAIKeyIsSet() const { return m_actions.openAIAPIKeyIsSet(); }
QString SettingsModel::openAIKeyValue() const { return m_actions.openAIAPIKeyValue(); }
void SettingsModel::saveOpenAIKey(const QString& key) { m_actions.saveOpenAIAPIKey(key); }
void SettingsModel::removeOpenAIKey() { m_actions.saveOpenAIAPIKey(QString()); }

QStringList SettingsModel::openAIModelChoices() const
{
    QStringList labels;
    for (const OpenAIModelChoice& choice : kelvra::openAIModelChoices()) labels.append(choice.title + QStringLiteral(" — ") + choice.detail);
    const QString configured = m_coordinator.settings().config().openAIModel;
    // openAIModelIndex() returns the catalogue's size for a model it does not hold, which is
    // exactly the position of the label appended here.
    if (openAIModelIndex() == labels.size()) labels.append(configured); // a model of the user's own
    return labels;
}

int SettingsModel::openAIModelIndex() const
{
    const QString configured = m_coordinator.settings().config().openAIModel;
    const QVector<OpenAIModelChoice>& choices = kelvra::openAIModelChoices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (choices.at(i).id == configured) return static_cast<int>(i);
    }
    // One past the catalogue, the row of the configured model that is not part of it; the picker
    // thus has a valid selection in each case.
    return static_cast<int>(choices.size());
}

void SettingsModel::selectOpenAIModel(int index)
{
    const QVector<OpenAIModelChoice>& choices = kelvra::openAIModelChoices();
    // The row beyond the catalogue is already the configured model, so it falls outside the range
    // and nothing is set.
    if (index >= 0 && index < choices.size()) m_actions.setOpenAIModel(choices.at(index).id);
}

QStringList SettingsModel::ollamaChoicesFor(const QStringList& installed, const QString& configured)
{
    QStringList entries = installed;
    // Appended and never inserted, so the rows of installed models can be used directly as indexes
    // by selectOllamaModel().
    if (!installed.contains(configured)) entries.append(configured + QStringLiteral(" (not installed)"));
    return entries;
}

QStringList SettingsModel::ollamaEntries() const
{
    return ollamaChoicesFor(m_coordinator.appState().ollamaModels(), m_coordinator.settings().config().ollamaModel);
}

QStringList SettingsModel::ollamaModelChoices() const { return ollamaEntries(); }

int SettingsModel::ollamaModelIndex() const
{
    const QStringList& installed = m_coordinator.appState().ollamaModels();
    const qsizetype found = installed.indexOf(m_coordinator.settings().config().ollamaModel);
    // With 3 models installed and another one configured, the result is 3, the row of the entry
    // marked as not installed.
    return static_cast<int>(found >= 0 ? found : installed.size());
}

bool SettingsModel::hasOllamaModels() const { return !m_coordinator.appState().ollamaModels().isEmpty(); }

QString SettingsModel::ollamaModel() const { return m_coordinator.settings().config().ollamaModel; }

void SettingsModel::selectOllamaModel(int index)
{
    const QStringList& installed = m_coordinator.appState().ollamaModels();
    // Reads the current list, so a row left over from a longer, older list is ignored when it no
    // longer exists.
    if (index >= 0 && index < installed.size()) m_actions.setOllamaModel(installed.at(index));
}

// -1 means that there is no value, as it does for the speech model's download progress.
double SettingsModel::ollamaProgress() const { return m_coordinator.appState().ollamaPullProgress().value_or(-1); }
bool SettingsModel::ollamaDownloading() const { return m_actions.ollamaDownloadRunning(); }
QString SettingsModel::ollamaMessage() const { return m_coordinator.appState().ollamaSetupMessage().value_or(QString()); }
// Depends on the exact wording of the message in AppState; a change to one needs the same change
// in the other.
bool SettingsModel::ollamaNotRunning() const { return ollamaMessage() == QLatin1String("Ollama is not running."); }
void SettingsModel::refreshOllama() { m_actions.refreshOllamaModels(); }
void SettingsModel::downloadOllamaModel() { m_actions.downloadRecommendedOllamaModel(); }
void SettingsModel::cancelOllamaDownload() { m_actions.cancelOllamaModelDownload(); }
void SettingsModel::openOllamaInstaller() { m_actions.openOllamaInstaller(); }

QString SettingsModel::agentBackendLabel() const { return m_actions.agentCLIBackendLabel(); }
bool SettingsModel::googleConnected() const { return m_coordinator.settings().googleDocsConfigured(); }
bool SettingsModel::googleClientAvailable() const { return m_actions.googleClientID().has_value(); }
bool SettingsModel::googleSignInRunning() const { return m_actions.googleSignInRunning(); }

QString SettingsModel::googleFooter() const
{
    return googleClientAvailable() ? QStringLiteral("Google sign-in only grants access to files lumra. creates. A local Markdown note is always kept.")
                                   : QStringLiteral("This build has no Google OAuth client ID, so Google Docs cannot be connected.");
}

QString SettingsModel::googleMessage() const { return m_coordinator.appState().googleSetupMessage().value_or(QString()); }
bool SettingsModel::createGoogleDoc() const { return m_coordinator.settings().config().createGoogleDoc; }
void SettingsModel::setCreateGoogleDoc(bool enabled)
{
    if (enabled == createGoogleDoc()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.createGoogleDoc = enabled; });
}

void SettingsModel::connectGoogle()
{
    // Drops the request while an earlier sign-in is still running.
    if (!googleSignInRunning()) m_actions.connectGoogleDocs();
}

void SettingsModel::disconnectGoogle() { m_actions.disconnectGoogleDocs(); }

// Row 0 is Codex, and a backend other than Codex shows as row 1; selectAgentBackend() maps the
// rows back in the same way.
int SettingsModel::agentBackendIndex() const { return m_coordinator.settings().config().agentCLIBackend == AgentCLIBackend::codex ? 0 : 1; }

void SettingsModel::selectAgentBackend(int index)
{
    if (index == 0 || index == 1) m_actions.selectAgentCLIBackend(index == 0 ? AgentCLIBackend::codex : AgentCLIBackend::claude);
}

// The choice matters only when a Google document will really be made, which takes both the setting
// and a connected account.
bool SettingsModel::showsNotesMode() const { return createGoogleDoc() && googleConnected(); }
int SettingsModel::notesModeIndex() const { return m_coordinator.settings().config().liveNotesMode == LiveNotesMode::oneShot ? 0 : 1; }
void SettingsModel::setNotesModeIndex(int index)
{
    // Only rows 0 and 1 exist. The comparison with the current row comes last and saves a needless
    // settings update.
    if ((index != 0 && index != 1) || index == notesModeIndex()) return;
    const LiveNotesMode mode = index == 0 ? LiveNotesMode::oneShot : LiveNotesMode::live;
    m_coordinator.settings().update([mode](KelvraConfig& config) { config.liveNotesMode = mode; });
}

// Being allowed to change the configuration includes having a models coordinator, so
// benchmarkFile() can use m_models without a null check of its own.
bool SettingsModel::canBenchmark() const { return canChangeModelConfiguration() && transcriptionReady(); }
QUrl SettingsModel::recordingsUrl() const { return QUrl::fromLocalFile(m_coordinator.settings().storage().recordings()); }

void SettingsModel::benchmarkFile(const QUrl& file)
{
    // The benchmark works on a path, so a URL that does not point to a local file is turned away
    // here.
    if (!canBenchmark() || !file.isLocalFile()) return;
    // Read once, so the engine that is run and the label in the report and the message describe
    // the same choice.
    const TranscriptionEngine engine = m_coordinator.settings().config().transcriptionEngine;
    FileBenchmarkRequest request;
    request.wavPath = file.toLocalFile();
    request.engine = engine;
    request.engineLabel = displayName(engine);
    request.modelLabel = m_models->currentModelLabel();
    // The runtime owns the service for the whole run; the request only borrows it.
    request.service = std::shared_ptr<WhisperTranscribing>(std::shared_ptr<void>(), m_models->sessionEngine());
    request.benchmarksFolder = m_coordinator.settings().storage().benchmarks();
    // The flag, the message and the application state are set before the coroutine is called,
    // because a QCoro task starts at once and runs in this call until it first suspends.
    m_models->setBenchmarkInProgress(true);
    m_benchmarkMessage = QStringLiteral("Benchmarking ") + request.engineLabel + QStringLiteral("...");
    m_coordinator.appState().setState(RecordingState::processing(m_benchmarkMessage));
    Q_EMIT changed();
    // The lambda captures nothing and takes its data as parameters: those are copied or moved into
    // the coroutine's frame, while captures would be gone with the temporary lambda after the
    // first suspension. QPointer turns null if the model is destroyed during the run.
    [](QPointer<SettingsModel> self, FileBenchmarkRequest benchmark) -> QCoro::Task<> {
        QCoro::Task<Result<QString>> running = runFileBenchmark(std::move(benchmark));
        const Result<QString> report = co_await std::move(running);
        if (!self) co_return;
        self->m_models->setBenchmarkInProgress(false);
        AppState& state = self->m_coordinator.appState();
        // A failure appears twice, in the message on this screen and as the application's error
        // state. A success ends in the done state and opens the report in the desktop's default
        // application.
        if (!report) {
            self->m_benchmarkMessage = QStringLiteral("Benchmark failed: ") + report.error().description();
            state.setState(RecordingState::error(self->m_benchmarkMessage));
        } else {
            self->m_benchmarkMessage = QStringLiteral("Benchmark report saved: ") + QDir::toNativeSeparators(report.value());
            state.setState(RecordingState::done());
            QDesktopServices::openUrl(QUrl::fromLocalFile(report.value()));
        }
        Q_EMIT self->changed();
    }(this, std::move(request));
}

void SettingsModel::revealBenchmarkLog()
{
    // Made when missing; a folder that cannot be made shows up as the file manager's own error.
    [[maybe_unused]] const Status<> made = Paths::ensureDirectories(m_coordinator.settings().storage());
    // Points at one log file and selects it, unlike the reports below, where the whole folder is
    // opened.
    revealFile(Paths::transcriptionBenchmarks());
}

void SettingsModel::openBenchmarkReports() { openFolder(m_coordinator.settings().storage().benchmarks()); }
void SettingsModel::openAppLog() { revealFile(Paths::appLog()); }

// A failure of either is shown as storageIssue (and in the application state).
void SettingsModel::chooseStorageFolder(const QUrl& folder)
{
    // Only local folders can hold the files, so other URLs are ignored without a message.
    if (folder.isLocalFile()) [[maybe_unused]] const Status<> switched = m_actions.chooseArtifactsDirectory(folder.toLocalFile());
}

void SettingsModel::resetStorageFolder() { [[maybe_unused]] const Status<> reset = m_actions.resetArtifactsDirectory(); }
void SettingsModel::showStorageFolder() { openFolder(m_coordinator.settings().storage().root()); }

bool SettingsModel::permissionsReady() const { return m_coordinator.appState().permissionsReady(); }
// Like the other optional texts here, a missing message becomes an empty string, so the screen
// needs no separate case for having none.
QString SettingsModel::permissionMessage() const { return m_coordinator.appState().permissionSetupMessage().value_or(QString()); }

} // namespace kelvra
