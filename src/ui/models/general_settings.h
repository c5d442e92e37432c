#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppCoordinator;
class SettingsActions;

// The General tab: the recording switches, the storage folder and the program's version. Each
// property notifies through its own signal, and only when its value changed. Main thread only.
class GeneralSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    // Why the settings could not be saved (empty: they were).
    Q_PROPERTY(QString persistError READ persistError NOTIFY persistErrorChanged)
    Q_PROPERTY(bool hotkeyEnabled READ hotkeyEnabled WRITE setHotkeyEnabled NOTIFY hotkeyEnabledChanged)
    // The global shortcut as people read it ("Super+Shift+X").
    Q_PROPERTY(QString hotkeyText READ hotkeyText CONSTANT)
    Q_PROPERTY(QString hotkeyIssue READ hotkeyIssue NOTIFY hotkeyIssueChanged)
    Q_PROPERTY(bool deleteRecordingsAfterProcessing READ deleteRecordingsAfterProcessing WRITE setDeleteRecordingsAfterProcessing NOTIFY
                   deleteRecordingsAfterProcessingChanged)
    Q_PROPERTY(QStringList retentionChoices READ retentionChoices CONSTANT)
    Q_PROPERTY(int retentionIndex READ retentionIndex WRITE setRetentionIndex NOTIFY retentionIndexChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(QString startAtLoginIssue READ startAtLoginIssue NOTIFY startAtLoginIssueChanged)
    // The storage folder, as text and for the folder dialog.
    Q_PROPERTY(QString storagePath READ storagePath NOTIFY storageChanged)
    Q_PROPERTY(QUrl storageUrl READ storageUrl NOTIFY storageChanged)
    Q_PROPERTY(bool canChangeStorage READ canChangeStorage NOTIFY canChangeStorageChanged)
    Q_PROPERTY(QString storageIssue READ storageIssue NOTIFY storageIssueChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    GeneralSettings(AppCoordinator& coordinator, SettingsActions& actions, QObject* parent = nullptr);

    QString persistError() const;
    bool hotkeyEnabled() const;
    void setHotkeyEnabled(bool enabled);
    QString hotkeyText() const;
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

    // A failure of either is shown as storageIssue (and in the application state).
    Q_INVOKABLE void chooseStorageFolder(const QUrl& folder);
    Q_INVOKABLE void resetStorageFolder();
    Q_INVOKABLE void showStorageFolder();

Q_SIGNALS:
    void persistErrorChanged();
    void hotkeyEnabledChanged();
    void hotkeyIssueChanged();
    void deleteRecordingsAfterProcessingChanged();
    void retentionIndexChanged();
    void startAtLoginChanged();
    void startAtLoginIssueChanged();
    void storageChanged();
    void canChangeStorageChanged();
    void storageIssueChanged();

private:
    // The storage folder in use.
    QString storageFolder() const;

    AppCoordinator& m_coordinator;
    SettingsActions& m_actions;
    PropertyNotifier m_changes;
    QString m_hotkeyIssue;
};

} // namespace kelvra
