import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// Notes: what a note is made with, that provider's set-up, and Google Docs.
SettingsTabPage {
    id: tab
    required property Theme theme
    required property NotesSettings settings
    // The API key field's text (forgotten when the window closes).
    property alias openAIAPIKey: keyField.text

    SettingsSection {
        theme: tab.theme
        header: "Meeting note"
        footer: "Transcription always runs on this computer; only the finished transcript ever leaves it."
        ProviderChoiceCard {
            objectName: "providerCard_none"
            theme: tab.theme
            title: "Just the transcript"
            detail: "Clean speaker-attributed transcript. Nothing to set up."
            badge: "No setup"
            systemImage: "doc.text"
            selected: tab.settings.provider === "none"
            onClicked: tab.settings.chooseProvider("none")
        }
        ProviderChoiceCard {
            objectName: "providerCard_offline"
            theme: tab.theme
            title: "Local AI (Ollama)"
            detail: "Summary, decisions, and action items — built on this computer."
            badge: "Private"
            systemImage: "lock.fill"
            selected: tab.settings.provider === "offline"
            onClicked: tab.settings.chooseProvider("offline")
        }
        ProviderChoiceCard {
            objectName: "providerCard_openAI"
            theme: tab.theme
            title: "OpenAI API"
            detail: "Highest-quality polish. The finished transcript is sent to OpenAI."
            badge: "Cloud"
            systemImage: "cloud.fill"
            selected: tab.settings.provider === "openAI"
            onClicked: tab.settings.chooseProvider("openAI")
        }
        ProviderChoiceCard {
            objectName: "providerCard_agentCLI"
            visible: tab.settings.agentCLIOffered
            theme: tab.theme
            title: "Agent CLI"
            detail: "A local agent CLI builds the note. Configured in the Developer tab."
            badge: "Developer"
            systemImage: "terminal"
            selected: tab.settings.provider === "agentCLI"
            onClicked: tab.settings.chooseProvider("agentCLI")
        }

        // OpenAI.
        SettingsRow {
            visible: tab.settings.provider === "openAI"
            theme: tab.theme
            label: "API key"
            TextField {
                id: keyField
                objectName: "openAIKeyField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: "sk-…"
                font.pixelSize: 12
            }
            LumraButton {
                objectName: "saveKeyButton"
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Save"
                enabled: keyField.text !== ""
                onClicked: tab.settings.saveOpenAIKey(keyField.text)
            }
            LumraButton {
                objectName: "removeKeyButton"
                visible: tab.settings.openAIKeyIsSet
                theme: tab.theme
                kind: "destructive"
                compact: true
                text: "Remove"
                onClicked: {
                    tab.settings.removeOpenAIKey();
                    keyField.text = "";
                }
            }
        }
        SettingsRow {
            visible: tab.settings.provider === "openAI"
            theme: tab.theme
            label: "Quality"
            SettingsPicker {
                objectName: "openAIModelPicker"
                theme: tab.theme
                model: tab.settings.openAIModelChoices
                current: tab.settings.openAIModelIndex
                onPicked: function(index) { tab.settings.selectOpenAIModel(index) }
            }
        }

        // Ollama.
        SettingsRow {
            visible: tab.settings.provider === "offline"
            theme: tab.theme
            label: "Model"
            SettingsPicker {
                objectName: "ollamaModelPicker"
                visible: tab.settings.hasOllamaModels
                theme: tab.theme
                model: tab.settings.ollamaModelChoices
                current: tab.settings.ollamaModelIndex
                onPicked: function(index) { tab.settings.selectOllamaModel(index) }
            }
            Text {
                objectName: "ollamaModelName"
                visible: !tab.settings.hasOllamaModels
                Layout.fillWidth: true
                text: tab.settings.ollamaModel
                color: tab.theme.ink
                font.pixelSize: 12
            }
        }
        SettingsRow {
            visible: tab.settings.provider === "offline"
            theme: tab.theme
            label: "Ollama"
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                ProgressBar {
                    objectName: "ollamaProgress"
                    visible: tab.settings.ollamaProgress >= 0
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: Math.max(0, tab.settings.ollamaProgress)
                }
                Text {
                    objectName: "ollamaMessage"
                    Layout.fillWidth: true
                    text: tab.settings.ollamaMessage !== "" ? tab.settings.ollamaMessage : "Checking…"
                    color: tab.theme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
            LumraButton {
                objectName: "cancelOllamaButton"
                visible: tab.settings.ollamaDownloading
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Cancel"
                onClicked: tab.settings.cancelOllamaDownload()
            }
            LumraButton {
                objectName: "ollamaMenuButton"
                theme: tab.theme
                compact: true
                symbol: "ellipsis.circle"
                symbolSize: 15
                help: "Ollama"
                onClicked: ollamaMenu.popup()
                Menu {
                    id: ollamaMenu
                    MenuItem {
                        text: "Check again"
                        onTriggered: tab.settings.refreshOllama()
                    }
                    MenuItem {
                        objectName: "downloadOllamaItem"
                        text: "Download recommended model"
                        enabled: !tab.settings.ollamaDownloading
                        onTriggered: tab.settings.downloadOllamaModel()
                    }
                    MenuSeparator { }
                    MenuItem {
                        text: "Get Ollama…"
                        onTriggered: tab.settings.openOllamaInstaller()
                    }
                }
            }
        }

        // Agent tool.
        SettingsRow {
            visible: tab.settings.provider === "agentCLI"
            theme: tab.theme
            label: "Backend"
            Text {
                Layout.fillWidth: true
                text: tab.settings.agentBackendLabel
                color: tab.theme.ink
                font.pixelSize: 12
            }
        }

        SettingsRow {
            visible: tab.settings.provider !== "none"
            theme: tab.theme
            label: "Status"
            StatusLine {
                objectName: "providerStatus"
                Layout.fillWidth: true
                theme: tab.theme
                text: tab.settings.providerStatusText
                ready: tab.settings.providerAvailable
            }
        }
    }

    SettingsSection {
        theme: tab.theme
        header: "Integrations"
        footer: tab.settings.googleFooter
        SettingsRow {
            theme: tab.theme
            label: "Google Docs"
            StatusLine {
                objectName: "googleStatus"
                Layout.fillWidth: true
                theme: tab.theme
                text: tab.settings.googleConnected ? "Connected" : "Not connected"
                ready: tab.settings.googleConnected
            }
            LumraButton {
                objectName: "disconnectGoogleButton"
                visible: tab.settings.googleConnected
                theme: tab.theme
                kind: "destructive"
                compact: true
                text: "Disconnect"
                onClicked: tab.settings.disconnectGoogle()
            }
            LumraButton {
                objectName: "connectGoogleButton"
                visible: !tab.settings.googleConnected
                enabled: tab.settings.googleClientAvailable && !tab.settings.googleSignInRunning
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Connect…"
                onClicked: tab.settings.connectGoogle()
            }
        }
        // The user's own OAuth client, and how to make one when there is none.
        Text {
            objectName: "googleClientHowTo"
            visible: tab.settings.googleClientFieldsShown && !tab.settings.googleClientAvailable
            Layout.fillWidth: true
            text: "To connect Google Docs, use an OAuth client of your own: in the Google Cloud console, "
                  + "create a project, enable the Google Docs API and the Google Drive API, set up the OAuth "
                  + "consent screen (add yourself as a test user), then under Credentials create an OAuth client "
                  + "ID of type \u201cDesktop app\u201d and paste its client ID and client secret here."
            color: tab.theme.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        SettingsRow {
            visible: tab.settings.googleClientFieldsShown
            theme: tab.theme
            label: "Client ID"
            TextField {
                id: googleClientIdField
                objectName: "googleClientIdField"
                Layout.fillWidth: true
                text: tab.settings.googleClientId
                placeholderText: "…apps.googleusercontent.com"
                font.pixelSize: 12
            }
        }
        SettingsRow {
            visible: tab.settings.googleClientFieldsShown
            theme: tab.theme
            label: "Client secret"
            TextField {
                id: googleClientSecretField
                objectName: "googleClientSecretField"
                Layout.fillWidth: true
                text: tab.settings.googleClientSecret
                echoMode: TextInput.Password
                placeholderText: "GOCSPX-…"
                font.pixelSize: 12
            }
            LumraButton {
                objectName: "saveGoogleClientButton"
                theme: tab.theme
                kind: "bordered"
                compact: true
                text: "Save"
                enabled: googleClientIdField.text.trim() !== tab.settings.googleClientId
                         || googleClientSecretField.text.trim() !== tab.settings.googleClientSecret
                onClicked: tab.settings.saveGoogleClient(googleClientIdField.text, googleClientSecretField.text)
            }
        }
        SettingsSwitch {
            objectName: "createGoogleDocSwitch"
            visible: tab.settings.googleConnected
            theme: tab.theme
            text: "Create a Google Doc after each meeting"
            value: tab.settings.createGoogleDoc
            onToggledTo: function(on) { tab.settings.createGoogleDoc = on }
        }
        Text {
            objectName: "googleMessage"
            visible: tab.settings.googleMessage !== ""
            Layout.fillWidth: true
            text: tab.settings.googleMessage
            color: tab.theme.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
