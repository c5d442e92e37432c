import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Onboarding, step 4: microphone, system audio and the speech model.
ColumnLayout {
    id: step
    required property QtObject theme
    required property QtObject settings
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
        detail: step.settings.microphoneStatus
        ready: true
        systemImage: "mic.fill"
    }
    SetupHealthRow {
        theme: step.theme
        title: "System audio"
        detail: "ScreenCaptureKit"
        ready: step.settings.permissionsReady
        systemImage: "speaker.wave.2.fill"
    }
    SetupHealthRow {
        objectName: "transcriptionHealth"
        theme: step.theme
        title: "Transcription"
        detail: step.settings.modelStatusText
        ready: step.settings.transcriptionReady
        systemImage: "text.bubble.fill"
    }
    ColumnLayout {
        visible: !step.settings.transcriptionReady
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
            visible: !step.settings.modelBusy && step.settings.canDownloadModel
            theme: step.theme
            kind: "bordered"
            text: "Download model"
            onClicked: step.settings.downloadModel()
        }
        RowLayout {
            visible: step.settings.modelBusy
            Layout.fillWidth: true
            spacing: 8
            Spinner {
                tint: step.theme.muted
                animated: !step.theme.reduceMotion
            }
            ProgressBar {
                objectName: "onboardingModelProgress"
                visible: step.settings.modelDownloadProgress >= 0
                Layout.fillWidth: true
                from: 0
                to: 1
                value: Math.max(0, step.settings.modelDownloadProgress)
            }
            LumraButton {
                objectName: "onboardingCancelModel"
                visible: step.settings.modelDownloadProgress >= 0
                theme: step.theme
                kind: "bordered"
                compact: true
                text: "Cancel"
                onClicked: step.settings.cancelModelDownload()
            }
        }
    }
}
