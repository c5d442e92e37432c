import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 4: microphone, system audio and the speech model.
ColumnLayout {
    id: step
    required property Theme theme
    required property TranscriptionSettings transcription
    required property AudioPermissions permissions
    spacing: 14
    Text {
        Layout.fillWidth: true
        text: "Audio and transcription"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 20
    }
    SetupHealthRow {
        objectName: "microphoneHealth"
        theme: step.theme
        title: "Microphone"
        detail: step.transcription.microphoneStatus
        ready: true
        systemImage: "mic.fill"
    }
    SetupHealthRow {
        theme: step.theme
        objectName: "systemAudioHealth"
        title: "System audio"
        detail: step.permissions.audioServer
        ready: step.permissions.ready
        systemImage: "speaker.wave.2.fill"
    }
    SetupHealthRow {
        objectName: "transcriptionHealth"
        theme: step.theme
        title: "Transcription"
        detail: step.transcription.modelStatusText
        ready: step.transcription.transcriptionReady
        systemImage: "text.bubble.fill"
    }
    ColumnLayout {
        visible: !step.transcription.transcriptionReady
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: "Download the speech model before your first recording. You can choose another model later in Settings."
            color: step.theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        LumraButton {
            objectName: "onboardingDownloadModel"
            visible: !step.transcription.modelBusy && step.transcription.canDownloadModel
            theme: step.theme
            kind: "bordered"
            text: "Download model"
            onClicked: step.transcription.downloadModel()
        }
        RowLayout {
            visible: step.transcription.modelBusy
            Layout.fillWidth: true
            spacing: 8
            Spinner {
                tint: step.theme.muted
                animated: !step.theme.reduceMotion
            }
            ProgressBar {
                objectName: "onboardingModelProgress"
                visible: step.transcription.modelDownloadProgress >= 0
                Layout.fillWidth: true
                from: 0
                to: 1
                value: Math.max(0, step.transcription.modelDownloadProgress)
            }
            LumraButton {
                objectName: "onboardingCancelModel"
                visible: step.transcription.modelDownloadProgress >= 0
                theme: step.theme
                kind: "bordered"
                compact: true
                text: "Cancel"
                onClicked: step.transcription.cancelModelDownload()
            }
        }
    }
}
