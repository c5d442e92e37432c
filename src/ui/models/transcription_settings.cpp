/*
 * Connects the transcription settings page to the program's settings, microphone list and speech
 * models. The getters compute their value from those sources on each read and pass it through
 * m_changes under the property's name; a change in the settings actions or the transcription state
 * then triggers a recheck. Download progress is the exception: it is stored here and has its own
 * signal. The actions check their conditions again before they forward a request, so a late or
 * repeated click does nothing. Both model pointers may be null, and the getters then fall back to
 * the stored configuration or to false.
 */
#include "ui/models/transcription_settings.h"

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/engines/transcription_state.h"

namespace kelvra {

TranscriptionSettings::TranscriptionSettings(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models,
                                             ModelDownloader* downloader, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_actions(actions), m_models(models), m_downloader(downloader), m_changes(*this)
{
    connect(&m_actions, &SettingsActions::changed, this, [this] { m_changes.recheck(); });
    connect(&m_coordinator.appState().transcription(), &TranscriptionState::changed, this, [this] {
        // Once the selected model is no longer busy, the last fraction is dropped, so a finished
        // or cancelled download leaves no stale progress behind.
        if (!modelBusy()) setModelDownloadProgress(-1);
        m_changes.recheck();
    });
    if (m_downloader) {
        connect(m_downloader, &ModelDownloader::progress, this, [this](const QString&, qint64 received, qint64 total) {
            // 50 of 200 bytes gives 0.25. A total of zero or less means the size is not known and
            // gives -1, which also avoids dividing by zero; the clamp holds the result at 1 if
            // more arrives than was announced.
            setModelDownloadProgress(total > 0 ? std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0) : -1);
        });
    }
}

TranscriptionSettings::MicrophoneChoices TranscriptionSettings::microphoneChoicesFor(const std::optional<QString>& storedID, const QStringList& deviceIDs,
                                                                                     const QStringList& deviceNames)
{
    MicrophoneChoices choices;
    // labels and ids stay parallel, row for row. Row 0 is the system default and has an empty
    // identifier, so device n of the list sits in row n + 1.
    choices.labels = QStringList{QStringLiteral("System Default")} + deviceNames;
    choices.ids = QStringList{QString()} + deviceIDs;
    if (!storedID || storedID->isEmpty()) return choices;
    const qsizetype found = choices.ids.indexOf(*storedID);
    // The stored identifier is not empty here, so it cannot match row 0, and a failed search gives
    // -1. With devices a and b, a stored "b" is found at row 2.
    if (found > 0) {
        choices.selected = static_cast<int>(found);
        return choices;
    }
    // The missing device keeps a row of its own, so the picker shows what is stored instead of
    // seeming to be on the default. With devices a and b, a stored "c" is added as row 3 and
    // selected.
    choices.labels.append(QStringLiteral("Unavailable Device"));
    choices.ids.append(*storedID);
    choices.selected = static_cast<int>(choices.ids.size() - 1);
    return choices;
}

TranscriptionSettings::MicrophoneChoices TranscriptionSettings::currentMicrophoneChoices() const
{
    QStringList ids;
    QStringList names;
    for (const MicrophoneDevice& device : m_actions.microphones().devices) {
        ids.append(device.id);
        names.append(device.name);
    }
    return microphoneChoicesFor(m_coordinator.settings().config().microphoneDeviceID, ids, names);
}

QStringList TranscriptionSettings::microphoneChoices() const { return m_changes.watched("microphoneChoices", currentMicrophoneChoices().labels); }
int TranscriptionSettings::microphoneIndex() const { return m_changes.watched("microphoneIndex", currentMicrophoneChoices().selected); }
QString TranscriptionSettings::microphoneStatus() const { return m_changes.watched("microphoneStatus", m_actions.selectedMicrophoneStatus()); }
bool TranscriptionSettings::canChangeMicrophone() const { return m_changes.watched("canChangeMicrophone", !m_coordinator.activeRecordingID()); }

void TranscriptionSettings::selectMicrophone(int index)
{
    const MicrophoneChoices choices = currentMicrophoneChoices();
    // Choosing the row already selected is ignored, which includes the row of an unavailable
    // device. The bounds are tested against a freshly built list, as devices may have gone since
    // the picker was filled.
    if (index < 0 || index >= choices.ids.size() || index == choices.selected) return;
    m_actions.selectMicrophoneDevice(choices.ids.at(index));
}

void TranscriptionSettings::startWatchingDevices() { m_actions.startWatchingMicrophones(); }
void TranscriptionSettings::stopWatchingDevices() { m_actions.stopWatchingMicrophones(); }

QStringList TranscriptionSettings::modeChoices() const
{
    QStringList labels;
    const bool developer = m_actions.developerMode();
    // The labels follow the order of kTranscriptionModes, because modeIndex() and selectMode() use
    // the row as an index into that array.
    for (const TranscriptionMode mode : kTranscriptionModes) labels.append(developer ? developerDisplayName(mode) : displayName(mode));
    return m_changes.watched("modeChoices", labels);
}

int TranscriptionSettings::modeIndex() const
{
    const KelvraConfig& config = m_coordinator.settings().config();
    // Without a models coordinator the mode is derived from the stored engine and model, so the
    // picker can still show it, although selectMode() then does nothing.
    const TranscriptionMode mode = m_models ? m_models->selectedMode() : selectedMode(config.transcriptionEngine, config.parakeetModel);
    const auto found = std::find(kTranscriptionModes.begin(), kTranscriptionModes.end(), mode);
    return m_changes.watched("modeIndex", static_cast<int>(found - kTranscriptionModes.begin()));
}

void TranscriptionSettings::selectMode(int index)
{
    if (!m_models || index < 0 || index >= static_cast<int>(kTranscriptionModes.size()) || index == modeIndex()) return;
    m_models->selectMode(kTranscriptionModes[static_cast<std::size_t>(index)]);
}

QString TranscriptionSettings::modelStatusText() const
{
    const TranscriptionState& state = m_coordinator.appState().transcription();
    QString text;
    // Developer mode shows the status of the engine in use; otherwise the coordinator words it for
    // the selected mode. The null test belongs in this condition because the other branch
    // dereferences m_models.
    if (m_actions.developerMode() || !m_models) {
        text = state.transcriptionEngine == TranscriptionEngine::parakeet ? state.parakeetStatusText() : state.whisperStatusText();
    } else {
        text = m_models->selectedModeStatusText();
    }
    return m_changes.watched("modelStatusText", text);
}

bool TranscriptionSettings::transcriptionReady() const { return m_changes.watched("transcriptionReady", m_coordinator.appState().transcriptionReady()); }

bool TranscriptionSettings::modelBusy() const { return m_changes.watched("modelBusy", m_models && m_models->isSelectedModelBusy()); }
bool TranscriptionSettings::canDownloadModel() const { return m_changes.watched("canDownloadModel", m_models && m_models->canDownloadSelectedModel()); }
bool TranscriptionSettings::canDeleteModel() const { return m_changes.watched("canDeleteModel", m_models && m_models->canDeleteSelectedModel()); }
bool TranscriptionSettings::canChangeModelConfiguration() const
{
    return m_changes.watched("canChangeModelConfiguration", m_models && m_models->canChangeConfiguration());
}

void TranscriptionSettings::setModelDownloadProgress(double progress)
{
    if (progress == m_modelDownloadProgress) return;
    m_modelDownloadProgress = progress;
    Q_EMIT modelDownloadProgressChanged();
}

void TranscriptionSettings::downloadModel()
{
    // canDownloadModel() is false when m_models is null, so the pointer can be used below without
    // another test.
    if (!canDownloadModel() || !canChangeModelConfiguration()) return;
    // Reset before the download starts, so the progress reads as unknown until the first report
    // with a size arrives.
    setModelDownloadProgress(-1);
    m_models->downloadSelectedModel();
}

void TranscriptionSettings::cancelModelDownload()
{
    // modelBusy() covers the selected model only and is false without a models coordinator, so in
    // those cases no cancel is sent.
    if (m_downloader && modelBusy()) m_downloader->cancel();
}

void TranscriptionSettings::deleteModel()
{
    if (canDeleteModel() && canChangeModelConfiguration()) m_models->deleteSelectedModel();
}

bool TranscriptionSettings::speakerLabels() const
{
    return m_changes.watched("speakerLabels", m_coordinator.settings().config().anonymousSpeakerAttributionEnabled);
}

void TranscriptionSettings::setSpeakerLabels(bool enabled)
{
    // Setting the present value again returns early and causes no settings update.
    if (enabled == speakerLabels()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.anonymousSpeakerAttributionEnabled = enabled; });
}

} // namespace kelvra
