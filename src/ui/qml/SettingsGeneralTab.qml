import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Kelvra.Ui.Models

// General: recording switches, the storage folder and the program's version.
SettingsTabPage {
    id: tab
    required property Theme theme
    required property GeneralSettings settings

    RowLayout {
        objectName: "persistErrorRow"
        visible: tab.settings.persistError !== ""
        Layout.fillWidth: true
        spacing: 6
        Symbol { name: "exclamationmark.triangle.fill"; tint: tab.theme.orange; size: 14 }
        Text {
            objectName: "persistErrorText"
            Layout.fillWidth: true
            text: tab.settings.persistError
            color: tab.theme.orange
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Recording"
        footer: "Zoom meetings always record automatically."
        SettingsSwitch {
            objectName: "hotkeySwitch"
            theme: tab.theme
            text: "Start / finish recording with " + tab.settings.hotkeyText
            value: tab.settings.hotkeyEnabled
            onToggledTo: function(on) { tab.settings.hotkeyEnabled = on }
        }
        Text {
            objectName: "hotkeyIssue"
            visible: tab.settings.hotkeyEnabled && tab.settings.hotkeyIssue !== ""
            Layout.fillWidth: true
            text: tab.settings.hotkeyIssue
            color: tab.theme.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        SettingsSwitch {
            objectName: "deleteRecordingsSwitch"
            theme: tab.theme
            text: "Delete recordings after a note is created"
            value: tab.settings.deleteRecordingsAfterProcessing
            onToggledTo: function(on) { tab.settings.deleteRecordingsAfterProcessing = on }
        }
        SettingsRow {
            objectName: "retentionRow"
            visible: !tab.settings.deleteRecordingsAfterProcessing
            theme: tab.theme
            label: "Keep recordings for"
            SettingsPicker {
                objectName: "retentionPicker"
                theme: tab.theme
                model: tab.settings.retentionChoices
                current: tab.settings.retentionIndex
                onPicked: function(index) { tab.settings.retentionIndex = index }
            }
        }
        SettingsSwitch {
            objectName: "startAtLoginSwitch"
            theme: tab.theme
            text: "Start lumra. when you log in"
            value: tab.settings.startAtLogin
            onToggledTo: function(on) { tab.settings.startAtLogin = on }
        }
        Text {
            visible: tab.settings.startAtLoginIssue !== ""
            Layout.fillWidth: true
            text: tab.settings.startAtLoginIssue
            color: tab.theme.orange
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Storage"
        footer: "Notes and recordings live here. Credentials stay in the keyring."
        SettingsRow {
            theme: tab.theme
            label: "Location"
            Text {
                objectName: "storagePath"
                Layout.fillWidth: true
                text: tab.settings.storagePath
                color: tab.theme.muted
                font.family: tab.theme.monoFamily
                font.pixelSize: 11
                elide: Text.ElideMiddle
            }
            LumraButton {
                objectName: "storageMenuButton"
                theme: tab.theme
                compact: true
                symbol: "ellipsis.circle"
                symbolSize: 15
                help: "Storage folder"
                enabled: tab.settings.canChangeStorage
                onClicked: storageMenu.popup()
                Menu {
                    id: storageMenu
                    MenuItem {
                        objectName: "chooseStorageItem"
                        text: "Choose folder…"
                        onTriggered: folderDialog.open()
                    }
                    MenuItem {
                        objectName: "resetStorageItem"
                        text: "Reset to ~/kelvra"
                        onTriggered: tab.settings.resetStorageFolder()
                    }
                    MenuItem {
                        text: "Show in Files"
                        onTriggered: tab.settings.showStorageFolder()
                    }
                }
            }
        }
        Text {
            objectName: "storageIssue"
            visible: tab.settings.storageIssue !== ""
            Layout.fillWidth: true
            text: tab.settings.storageIssue
            color: tab.theme.orange
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Software Update"
        footer: "lumra. is updated with the rest of this computer's software, through its package manager."
        SettingsRow {
            theme: tab.theme
            label: "Version"
            Text {
                text: tab.settings.version
                color: tab.theme.muted
                font.pixelSize: 12
            }
        }
    }

    FolderDialog {
        id: folderDialog
        title: "Choose lumra. Storage Folder"
        acceptLabel: "Choose"
        currentFolder: tab.settings.storageUrl
        onAccepted: tab.settings.chooseStorageFolder(selectedFolder)
    }
}
