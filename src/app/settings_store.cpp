/*
 * Holds the current settings record and the storage folder in force, and writes the record to disk
 * after each update. Changes go through update(), which edits the record in place, announces the
 * change and then saves, so observers read the new values before the file has them.
 * setArtifactsRoot() checks and creates a folder first and only then goes through the same path. A
 * failed save is kept as text for the screens and cleared by the next save that works.
 */
#include "app/settings_store.h"

#include "base/atomic_file.h"
#include "base/logger.h"
#include "base/paths.h"
#include "google/google_oauth_configuration.h"

#include <QDir>
#include <QFileInfo>

namespace kelvra {

SettingsStore::SettingsStore(KelvraConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_storage(StorageFolder::standard())
{
    // An absent and an empty setting mean the same: the standard folder from the initializer list
    // stays.
    if (m_config.artifactsRootPath && !m_config.artifactsRootPath->isEmpty()) {
        const Result<QString> folder = Paths::storageFolderFromSetting(*m_config.artifactsRootPath);
        if (folder) {
            m_storage = StorageFolder(folder.value());
        } else {
            // Never a folder that depends on where the program was started: the default until the
            // setting is corrected, and the reason where the user sees it.
            m_loadIssue = folder.error().description() + QStringLiteral("; using ") + Paths::kelvraHome() + QStringLiteral(" instead.");
            KelvraLogger::log(QStringLiteral("config"), QStringLiteral("Storage folder setting refused error=") + folder.error().description());
        }
    }
}

void SettingsStore::setConfig(const KelvraConfig& config)
{
    if (config == m_config) {
        return;
    }
    m_config = config;
    Q_EMIT configChanged();
}

void SettingsStore::update(const std::function<void(KelvraConfig&)>& change)
{
    change(m_config);
    Q_EMIT configChanged();
    save();
}

void SettingsStore::setLoadIssue(const std::optional<QString>& issue)
{
    if (m_loadIssue != issue) {
        m_loadIssue = issue;
        // Shares its signal with save failures, so a listener has to read both loadIssue() and
        // persistError().
        Q_EMIT persistErrorChanged();
    }
}

void SettingsStore::save()
{
    // Written through a temporary file and renamed into place, so a crash mid-write never leaves a
    // truncated config.json that the next start would have to throw away.
    const QString path = Paths::config();
    QString failure;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const auto written = AtomicFile::write(path, m_config.encode()); !written) {
        failure = written.error().reason();
    }

    if (failure.isEmpty()) {
        // Only a save that ends an earlier failure is announced; ordinary successful saves stay
        // silent.
        if (m_persistError) {
            m_persistError.reset();
            Q_EMIT persistErrorChanged();
        }
        return;
    }
    m_persistError = QStringLiteral("Could not save settings: ") + failure;
    KelvraLogger::log(QStringLiteral("config"), QStringLiteral("Failed to save config error=") + failure);
    Q_EMIT persistErrorChanged();
}

Status<> SettingsStore::setArtifactsRoot(const std::optional<QString>& folder)
{
    std::optional<QString> standardized;
    if (folder && !folder->isEmpty()) {
        Result<QString> checked = Paths::storageFolderFromSetting(*folder);
        if (!checked) {
            return checked.error();
        }
        // The checked form is what gets stored, not the text as it was passed in.
        standardized = std::move(checked).value();
    }
    const StorageFolder chosen = standardized ? StorageFolder(*standardized) : StorageFolder::standard();
    if (auto made = Paths::ensureDirectories(chosen); !made) {
        return made.error();
    }
    // Switched before update(), which emits configChanged(): an observer that reads storage() in
    // its handler must already get the new folder. Both steps that can refuse the folder lie above
    // this line, so an early return changes nothing here.
    m_storage = chosen;
    update([&](KelvraConfig& config) { config.artifactsRootPath = standardized; });
    return Ok{};
}

bool SettingsStore::googleDocsConfigured() const
{
    // Without an authorization the client lookup is skipped; with one, a usable client is still
    // required.
    if (!m_config.hasGoogleDocsAuthorization) {
        return false;
    }
    return GoogleOAuthConfiguration::client(m_config.googleClientId, m_config.googleClientSecret).has_value();
}

ModelSelection SettingsStore::modelSelection() const
{
    return {m_config.transcriptionEngine, m_config.whisperModel, m_config.parakeetModel};
}

void SettingsStore::setModelSelection(const ModelSelection& selection)
{
    update([&selection](KelvraConfig& config) {
        config.transcriptionEngine = selection.engine;
        config.whisperModel = selection.whisperModel;
        config.parakeetModel = selection.parakeetModel;
    });
}

} // namespace kelvra
