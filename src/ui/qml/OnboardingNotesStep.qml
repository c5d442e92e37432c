import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 2: what kind of note to make, and that provider's set-up.
ColumnLayout {
    id: step
    required property Theme theme
    required property NotesSettings notes
    property string apiKey: ""
    signal apiKeyEdited(string text)
    spacing: 10

    Text {
        Layout.fillWidth: true
        text: "What should lumra. make from your transcript?"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 20
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        text: "Recording and transcription always stay on this computer. You can change this any time in Settings."
        color: step.theme.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    ProviderChoiceCard {
        objectName: "onboardingCard_none"
        theme: step.theme
        title: "Just the transcript"
        detail: "A clean, speaker-attributed transcript. Nothing to install, no account."
        badge: "Fastest start"
        systemImage: "doc.text"
        selected: step.notes.provider === "none"
        onClicked: step.notes.chooseProvider("none")
    }
    ProviderChoiceCard {
        objectName: "onboardingCard_offline"
        theme: step.theme
        title: "AI notes, fully local"
        detail: "Summaries, decisions, and action items via an Ollama model on this computer."
        badge: "Private · Free"
        systemImage: "lock.fill"
        selected: step.notes.provider === "offline"
        onClicked: step.notes.chooseProvider("offline")
    }
    ProviderChoiceCard {
        objectName: "onboardingCard_openAI"
        theme: step.theme
        title: "AI notes via OpenAI"
        detail: "The finished transcript is sent to OpenAI for the highest-quality polish."
        badge: "Cloud · API key"
        systemImage: "cloud.fill"
        selected: step.notes.provider === "openAI"
        onClicked: step.notes.chooseProvider("openAI")
    }

    RowLayout {
        visible: step.notes.provider === "openAI"
        Layout.fillWidth: true
        spacing: 8
        TextField {
            objectName: "onboardingKeyField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: "OpenAI API key"
            text: step.apiKey
            onTextEdited: step.apiKeyEdited(text)
            font.pixelSize: 12
        }
        LumraButton {
            objectName: "onboardingSaveKey"
            theme: step.theme
            kind: "bordered"
            text: "Save to the keyring"
            enabled: step.apiKey !== ""
            onClicked: step.notes.saveOpenAIKey(step.apiKey)
        }
    }
    StatusLine {
        visible: step.notes.provider === "openAI" && (step.notes.openAIKeyIsSet || !step.notes.providerAvailable)
        Layout.fillWidth: true
        theme: step.theme
        text: step.notes.providerStatusText
        ready: step.notes.providerAvailable
    }

    ColumnLayout {
        visible: step.notes.provider === "offline"
        Layout.fillWidth: true
        spacing: 6
        Text {
            objectName: "onboardingOllamaMessage"
            Layout.fillWidth: true
            text: step.notes.ollamaMessage !== "" ? step.notes.ollamaMessage : "Checking Ollama…"
            color: step.theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        ProgressBar {
            visible: step.notes.ollamaProgress >= 0
            Layout.fillWidth: true
            from: 0
            to: 1
            value: Math.max(0, step.notes.ollamaProgress)
        }
        RowLayout {
            spacing: 8
            LumraButton {
                theme: step.theme
                kind: "bordered"
                text: "Install Ollama…"
                onClicked: step.notes.openOllamaInstaller()
            }
            LumraButton {
                objectName: "onboardingDownloadOllama"
                visible: !step.notes.ollamaDownloading
                theme: step.theme
                kind: "bordered"
                text: "Download recommended model"
                enabled: !step.notes.ollamaNotRunning
                onClicked: step.notes.downloadOllamaModel()
            }
            LumraButton {
                visible: step.notes.ollamaDownloading
                theme: step.theme
                kind: "bordered"
                text: "Cancel"
                onClicked: step.notes.cancelOllamaDownload()
            }
        }
    }
}
