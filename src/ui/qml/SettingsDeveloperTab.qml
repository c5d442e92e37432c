import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Kelvra.Ui.Models

// Developer (developer mode only): the agent tool, live notes and diagnostics.
SettingsTabPage {
    id: tab
    required property Theme theme
    required property DeveloperSettings settings

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        RowLayout {
            spacing: 6
            Symbol { name: "hammer.fill"; tint: tab.theme.ink; size: 14 }
            Text {
                text: "Developer mode is on"
                color: tab.theme.ink
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Enabled via \"developerMode\": true in config.json or KELVRA_DEVELOPER_MODE=1. These surfaces run local agent CLIs with permissions bypassed — treat every transcript as untrusted input."
            color: tab.theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Agent CLI"
        footer: "Uses the selected installed and authenticated CLI. Live notes require Google Docs export to be connected and enabled."
        SettingsRow {
            theme: tab.theme
            label: "CLI backend"
            SettingsPicker {
                objectName: "agentBackendPicker"
                theme: tab.theme
                model: ["Codex", "Claude"]
                current: tab.settings.agentBackendIndex
                onPicked: function(index) { tab.settings.selectAgentBackend(index) }
            }
        }
        SettingsRow {
            theme: tab.theme
            label: "Status"
            Text {
                objectName: "agentBackendStatus"
                Layout.fillWidth: true
                text: tab.settings.agentBackendLabel
                color: tab.theme.ink
                font.pixelSize: 12
            }
        }
        SettingsRow {
            objectName: "notesModeRow"
            visible: tab.settings.showsNotesMode
            theme: tab.theme
            label: "Notes mode"
            SettingsPicker {
                theme: tab.theme
                model: ["One-shot (build once after meeting)", "Live (update during meeting)"]
                current: tab.settings.notesModeIndex
                onPicked: function(index) { tab.settings.notesModeIndex = index }
            }
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Diagnostics"
        LumraButton {
            objectName: "benchmarkButton"
            theme: tab.theme
            kind: "bordered"
            compact: true
            text: "Benchmark WAV with selected engine…"
            enabled: tab.settings.canBenchmark
            onClicked: wavDialog.open()
        }
        Text {
            objectName: "benchmarkMessage"
            visible: text !== ""
            Layout.fillWidth: true
            text: tab.settings.benchmarkMessage
            color: tab.theme.muted
            font.pixelSize: 12
            wrapMode: Text.WrapAnywhere
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            LumraButton {
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Reveal benchmark log"
                onClicked: tab.settings.revealBenchmarkLog()
            }
            LumraButton {
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Open benchmark reports"
                onClicked: tab.settings.openBenchmarkReports()
            }
            LumraButton {
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Open app log"
                onClicked: tab.settings.openAppLog()
            }
            Item { Layout.fillWidth: true }
        }
    }

    FileDialog {
        id: wavDialog
        objectName: "benchmarkFileDialog"
        title: "Choose a retained lumra. WAV recording"
        nameFilters: ["WAV recordings (*.wav)"]
        fileMode: FileDialog.OpenFile
        currentFolder: tab.settings.recordingsUrl
        onAccepted: tab.settings.benchmarkFile(selectedFile)
    }
}
