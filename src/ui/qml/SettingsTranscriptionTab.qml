import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// Transcription: the microphone, the language (and with it the speech model) and speaker labels.
SettingsTabPage {
    id: tab
    required property Theme theme
    required property TranscriptionSettings settings

    SettingsSection {
        theme: tab.theme
        header: "Audio input"
        footer: tab.settings.microphoneStatus
        SettingsRow {
            theme: tab.theme
            label: "Microphone"
            SettingsPicker {
                objectName: "microphonePicker"
                theme: tab.theme
                model: tab.settings.microphoneChoices
                current: tab.settings.microphoneIndex
                enabled: tab.settings.canChangeMicrophone
                onPicked: function(index) { tab.settings.selectMicrophone(index) }
            }
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Transcription language"
        footer: "Everything runs on-device. Bi-lingual mode detects English and Japanese as speakers switch languages."
        SettingsRow {
            theme: tab.theme
            label: "Language"
            SettingsPicker {
                objectName: "languagePicker"
                theme: tab.theme
                wide: true
                model: tab.settings.modeChoices
                current: tab.settings.modeIndex
                enabled: tab.settings.hasModels && tab.settings.canChangeModelConfiguration
                onPicked: function(index) { tab.settings.selectMode(index) }
            }
        }
        SettingsRow {
            theme: tab.theme
            label: "Status"
            StatusLine {
                objectName: "modelStatus"
                Layout.fillWidth: true
                theme: tab.theme
                text: tab.settings.modelStatusText
                ready: tab.settings.transcriptionReady
                warnOrange: false
            }
            Spinner {
                objectName: "modelBusy"
                visible: tab.settings.modelBusy
                tint: tab.theme.muted
                animated: !tab.theme.reduceMotion
            }
            LumraButton {
                objectName: "cancelModelDownloadButton"
                visible: tab.settings.modelBusy && tab.settings.modelDownloadProgress >= 0
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Cancel"
                onClicked: tab.settings.cancelModelDownload()
            }
            LumraButton {
                objectName: "downloadModelButton"
                visible: !tab.settings.modelBusy && tab.settings.canDownloadModel
                enabled: tab.settings.canChangeModelConfiguration
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Download"
                onClicked: tab.settings.downloadModel()
            }
            LumraButton {
                objectName: "deleteModelButton"
                visible: !tab.settings.modelBusy && !tab.settings.canDownloadModel && tab.settings.canDeleteModel
                enabled: tab.settings.canChangeModelConfiguration
                theme: tab.theme
                kind: "destructive"
                compact: true
                text: "Delete"
                onClicked: tab.settings.deleteModel()
            }
        }
        ProgressBar {
            objectName: "modelProgress"
            visible: tab.settings.modelBusy && tab.settings.modelDownloadProgress >= 0
            Layout.fillWidth: true
            from: 0
            to: 1
            value: Math.max(0, tab.settings.modelDownloadProgress)
        }
        SettingsSwitch {
            objectName: "speakerLabelsSwitch"
            theme: tab.theme
            text: "Label remote speakers (Other 1, Other 2, …)"
            value: tab.settings.speakerLabels
            onToggledTo: function(on) { tab.settings.speakerLabels = on }
        }
    }
}
