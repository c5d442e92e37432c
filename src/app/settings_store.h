#pragma once

#include "app/kelvra_config.h"
#include "base/result.h"
#include "base/storage_folder.h"
#include "transcription/engines/model_selection.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kelvra {

// The one owner of the current settings and of the storage folder in force; observable by screens;
// main thread only.
class SettingsStore : public QObject, public ModelSelectionStore {
    Q_OBJECT
public:
    explicit SettingsStore(KelvraConfig config, QObject* parent = nullptr);

    const KelvraConfig& config() const { return m_config; }
    // Replaces the record; notifies only when it differs; does not save.
    void setConfig(const KelvraConfig& config);

    // Applies the change, notifies observers and rewrites config.json in full. A failed save keeps
    // the change in memory and sets persistError.
    void update(const std::function<void(KelvraConfig&)>& change);

    const std::optional<QString>& persistError() const { return m_persistError; }
    // Why the settings were reset when they were loaded (see KelvraConfig::takeSetAsideNotice).
    const std::optional<QString>& loadIssue() const { return m_loadIssue; }
    void setLoadIssue(const std::optional<QString>& issue);

    // The engine and models, as the models coordinator reads and changes them.
    ModelSelection modelSelection() const override;
    void setModelSelection(const ModelSelection& selection) override;

    // The storage folder in force: the one the settings name, or ~/kelvra when they name none (or one
    // that was refused at load, see loadIssue()).
    const StorageFolder& storage() const { return m_storage; }
    // Switches the storage folder (absent: back to ~/kelvra). When the folders cannot be created the
    // previous folder stays in force, the settings are untouched and the error is returned.
    Status<> setArtifactsRoot(const std::optional<QString>& folder);

    // A Google account is connected and an OAuth client is available.
    bool googleDocsConfigured() const;

Q_SIGNALS:
    void configChanged();
    void persistErrorChanged();

private:
    void save();

    KelvraConfig m_config;
    StorageFolder m_storage;
    std::optional<QString> m_persistError;
    std::optional<QString> m_loadIssue;
};

} // namespace kelvra
