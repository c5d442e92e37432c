/*
 * Backs the developer settings: choices are read from the stored configuration and written through
 * SettingsActions or the settings store, and a WAV file can be benchmarked. Getters pass their
 * values through m_changes, and recheck() runs on SettingsActions::changed and at the start and
 * end of a benchmark. benchmarkFile() marks the models coordinator busy, sets the application
 * state and leaves the rest to a coroutine, which reports the outcome in both the message and the
 * state.
 */
#include "ui/models/developer_settings.h"

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "base/paths.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/file/transcription_benchmark_report.h"
#include "ui/models/desktop_folders.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>

namespace kelvra {

DeveloperSettings::DeveloperSettings(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_actions(actions), m_models(models), m_changes(*this)
{
    connect(&m_actions, &SettingsActions::changed, this, [this] { m_changes.recheck(); });
}

bool DeveloperSettings::developerMode() const { return m_changes.watched("developerMode", m_actions.developerMode()); }

int DeveloperSettings::agentBackendIndex() const
{
    // Index 0 is codex; any other stored backend shows as 1.
    return m_changes.watched("agentBackendIndex", m_coordinator.settings().config().agentCLIBackend == AgentCLIBackend::codex ? 0 : 1);
}

void DeveloperSettings::selectAgentBackend(int index)
{
    // An index other than 0 or 1 is ignored rather than mapped to a backend.
    if (index == 0 || index == 1) m_actions.selectAgentCLIBackend(index == 0 ? AgentCLIBackend::codex : AgentCLIBackend::claude);
}

QString DeveloperSettings::agentBackendLabel() const { return m_changes.watched("agentBackendLabel", m_actions.agentCLIBackendLabel()); }

bool DeveloperSettings::showsNotesMode() const
{
    // Both are needed: with the export enabled but Google Docs not configured, the choice stays
    // hidden.
    return m_changes.watched("showsNotesMode", m_coordinator.settings().config().createGoogleDoc && m_coordinator.settings().googleDocsConfigured());
}

int DeveloperSettings::notesModeIndex() const
{
    return m_changes.watched("notesModeIndex", m_coordinator.settings().config().liveNotesMode == LiveNotesMode::oneShot ? 0 : 1);
}

void DeveloperSettings::setNotesModeIndex(int index)
{
    // Selecting the mode already in use returns before the settings are updated.
    if ((index != 0 && index != 1) || index == notesModeIndex()) return;
    const LiveNotesMode mode = index == 0 ? LiveNotesMode::oneShot : LiveNotesMode::live;
    m_coordinator.settings().update([mode](KelvraConfig& config) { config.liveNotesMode = mode; });
}

bool DeveloperSettings::canBenchmark() const
{
    // m_models may be null; the order of the tests keeps it from being dereferenced then.
    return m_changes.watched("canBenchmark", m_models && m_models->canChangeConfiguration() && m_coordinator.appState().transcriptionReady());
}

QUrl DeveloperSettings::recordingsUrl() const { return m_changes.watched("recordingsUrl", QUrl::fromLocalFile(m_coordinator.settings().storage().recordings())); }
QString DeveloperSettings::benchmarksFolder() const { return m_coordinator.settings().storage().benchmarks(); }

void DeveloperSettings::setBenchmarkMessage(const QString& message)
{
    if (message == m_benchmarkMessage) return;
    m_benchmarkMessage = message;
    Q_EMIT benchmarkMessageChanged();
}

// Engine, labels and folder are copied into the request up front, so a later settings change does
// not alter what this run reports. The service pointer is built with an empty owner: copying or
// destroying it neither counts references nor deletes the engine.
void DeveloperSettings::benchmarkFile(const QUrl& file)
{
    // canBenchmark() also proves m_models non-null for the calls below. A URL that is not a local
    // file has no path to read.
    if (!canBenchmark() || !file.isLocalFile()) return;
    const TranscriptionEngine engine = m_coordinator.settings().config().transcriptionEngine;
    FileBenchmarkRequest request;
    request.wavPath = file.toLocalFile();
    request.engine = engine;
    request.engineLabel = displayName(engine);
    request.modelLabel = m_models->currentModelLabel();
    // The runtime owns the service for the whole run; the request only borrows it.
    request.service = std::shared_ptr<WhisperTranscribing>(std::shared_ptr<void>(), m_models->sessionEngine());
    request.benchmarksFolder = benchmarksFolder();
    // Set before the coroutine starts, so the recheck below already sees the run.
    m_models->setBenchmarkInProgress(true);
    setBenchmarkMessage(QStringLiteral("Benchmarking ") + request.engineLabel + QStringLiteral("..."));
    m_coordinator.appState().setState(RecordingState::processing(m_benchmarkMessage));
    m_changes.recheck(); // the models coordinator does not signal the benchmark it runs
    // The guard and the request are parameters and so live in the coroutine's frame across the
    // wait; captures would die with the lambda object. After the wait the guard is tested before
    // any member is used.
    [](QPointer<DeveloperSettings> self, FileBenchmarkRequest benchmark) -> QCoro::Task<> {
        QCoro::Task<Result<QString>> running = runFileBenchmark(std::move(benchmark));
        const Result<QString> report = co_await std::move(running);
        if (!self) co_return;
        // Cleared on success and failure alike, and before the final recheck, so that canBenchmark
        // is evaluated without this run.
        self->m_models->setBenchmarkInProgress(false);
        AppState& state = self->m_coordinator.appState();
        if (!report) {
            self->setBenchmarkMessage(QStringLiteral("Benchmark failed: ") + report.error().description());
            state.setState(RecordingState::error(self->m_benchmarkMessage));
        } else {
            // Native separators are for display only; the URL below is built from the path as
            // returned.
            self->setBenchmarkMessage(QStringLiteral("Benchmark report saved: ") + QDir::toNativeSeparators(report.value()));
            state.setState(RecordingState::done());
            QDesktopServices::openUrl(QUrl::fromLocalFile(report.value()));
        }
        self->m_changes.recheck();
    }(this, std::move(request));
}

void DeveloperSettings::revealBenchmarkLog()
{
    // Made when missing; a folder that cannot be made shows up as the file manager's own error.
    [[maybe_unused]] const Status<> made = Paths::ensureDirectories(m_coordinator.settings().storage());
    // Selects the log in the file manager, or opens its folder when that is not possible.
    revealFile(Paths::transcriptionBenchmarks());
}

void DeveloperSettings::openBenchmarkReports() { openFolder(benchmarksFolder()); }
void DeveloperSettings::openAppLog() { revealFile(Paths::appLog()); }

} // namespace kelvra
