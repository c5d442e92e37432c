/*
 * Backs the general settings by reading the stored configuration, the application state and
 * SettingsActions on each call, with no copy of its own except the hotkey issue. Setters write
 * through SettingsActions, the startup object or the settings store. The new values reach the
 * screen when SettingsActions::changed or persistErrorChanged triggers recheck(), which compares
 * what the getters passed to m_changes. The hotkey issue is set from outside and emits its own
 * signal.
 */
#include "ui/models/general_settings.h"

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "base/paths.h"
#include "ui/models/desktop_folders.h"
#include "ui/shell/global_shortcut.h"

#include <QCoreApplication>
#include <QDir>

#include <array>

namespace kelvra {
namespace {

// Must stay ascending, because retentionIndex() takes the first entry that is long enough, and
// must match retentionChoices() entry by entry.
constexpr std::array<std::int64_t, 4> retentionDays{1, 7, 14, 30};

} // namespace

GeneralSettings::GeneralSettings(AppCoordinator& coordinator, SettingsActions& actions, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_actions(actions), m_changes(*this)
{
    connect(&m_actions, &SettingsActions::changed, this, [this] { m_changes.recheck(); });
    // The save error has its own signal in the store, so it is followed separately.
    connect(&m_coordinator.settings(), &SettingsStore::persistErrorChanged, this, [this] { m_changes.recheck(); });
}

QString GeneralSettings::persistError() const
{
    return m_changes.watched("persistError", m_coordinator.settings().persistError().value_or(QString()));
}

bool GeneralSettings::hotkeyEnabled() const { return m_changes.watched("hotkeyEnabled", m_coordinator.settings().config().hotkeyEnabled); }
void GeneralSettings::setHotkeyEnabled(bool enabled) { m_actions.setHotkeyEnabled(enabled); }
// Not passed through m_changes: the property is CONSTANT and has no signal to emit.
QString GeneralSettings::hotkeyText() const { return globalShortcutText(); }

void GeneralSettings::setHotkeyIssue(const QString& issue)
{
    if (issue == m_hotkeyIssue) return;
    m_hotkeyIssue = issue;
    Q_EMIT hotkeyIssueChanged();
}

bool GeneralSettings::deleteRecordingsAfterProcessing() const
{
    return m_changes.watched("deleteRecordingsAfterProcessing", m_coordinator.settings().config().deleteRecordingsAfterProcessing);
}

void GeneralSettings::setDeleteRecordingsAfterProcessing(bool enabled)
{
    // Writing the value already stored returns before the settings are updated.
    if (enabled == deleteRecordingsAfterProcessing()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.deleteRecordingsAfterProcessing = enabled; });
}

QStringList GeneralSettings::retentionChoices() const
{
    // The position in this list is the index that retentionIndex() and setRetentionIndex() use for
    // retentionDays.
    return {QStringLiteral("1 day"), QStringLiteral("7 days"), QStringLiteral("14 days"), QStringLiteral("30 days")};
}

int GeneralSettings::retentionIndex() const
{
    // A stored value between the choices shows as the next longer one.
    const std::int64_t days = m_coordinator.settings().config().recordingRetentionDays;
    // Starts at the last choice, which stands when no entry is long enough: 45 days gives index 3,
    // "30 days". 10 days passes 1 and 7 and stops at 14, index 2; 0 gives index 0.
    int index = static_cast<int>(retentionDays.size()) - 1;
    for (std::size_t i = 0; i < retentionDays.size(); ++i) {
        if (days <= retentionDays[i]) {
            index = static_cast<int>(i);
            break;
        }
    }
    return m_changes.watched("retentionIndex", index);
}

void GeneralSettings::setRetentionIndex(int index)
{
    // Tested while still signed: a negative index would become a huge one in the cast below.
    if (index < 0 || index >= static_cast<int>(retentionDays.size())) return;
    const std::int64_t days = retentionDays[static_cast<std::size_t>(index)];
    // Compares days, not indexes. A stored 10 already shows as index 2, yet choosing index 2 still
    // has to store 14.
    if (days == m_coordinator.settings().config().recordingRetentionDays) return;
    m_coordinator.settings().update([days](KelvraConfig& config) { config.recordingRetentionDays = days; });
}

bool GeneralSettings::startAtLogin() const { return m_changes.watched("startAtLogin", m_coordinator.settings().config().startAtLogin); }
void GeneralSettings::setStartAtLogin(bool enabled)
{
    // Goes through the startup object instead of updating the configuration here; a problem it
    // records in the application state is shown by startAtLoginIssue().
    if (enabled != startAtLogin()) m_coordinator.startup().setStartAtLogin(enabled);
}

QString GeneralSettings::startAtLoginIssue() const
{
    return m_changes.watched("startAtLoginIssue", m_coordinator.appState().startAtLoginIssue().value_or(QString()));
}

QString GeneralSettings::storageFolder() const { return m_coordinator.settings().storage().root(); }
// The path and the URL come from the same folder and share the storageChanged signal, but are
// watched under separate names.
QString GeneralSettings::storagePath() const { return m_changes.watched("storagePath", QDir::toNativeSeparators(storageFolder())); }
QUrl GeneralSettings::storageUrl() const { return m_changes.watched("storageUrl", QUrl::fromLocalFile(storageFolder())); }
bool GeneralSettings::canChangeStorage() const { return m_changes.watched("canChangeStorage", m_actions.canChangeArtifactsDirectory()); }
QString GeneralSettings::storageIssue() const { return m_changes.watched("storageIssue", m_actions.storageIssue().value_or(QString())); }

QString GeneralSettings::version() const
{
    const QString version = QCoreApplication::applicationVersion();
    // Qt returns an empty string when the application set no version.
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

void GeneralSettings::chooseStorageFolder(const QUrl& folder)
{
    // A URL that is not a local file is ignored without a message.
    if (folder.isLocalFile()) [[maybe_unused]] const Status<> switched = m_actions.chooseArtifactsDirectory(folder.toLocalFile());
}

void GeneralSettings::resetStorageFolder() { [[maybe_unused]] const Status<> reset = m_actions.resetArtifactsDirectory(); }
// Opening also creates the folder when it is missing.
void GeneralSettings::showStorageFolder() { openFolder(storageFolder()); }

} // namespace kelvra
