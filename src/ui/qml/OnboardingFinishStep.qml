import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 5: the summary.
ColumnLayout {
    id: step
    required property Theme theme
    required property NotesSettings notes
    required property TranscriptionSettings transcription
    required property OnboardingFlow flow
    spacing: 14
    Symbol {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 30
        name: "checkmark.circle.fill"
        tint: step.theme.green
        size: 48
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Ready to record"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 24
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        Symbol { name: step.notes.providerSummarySymbol; tint: step.theme.muted; size: 14 }
        Text {
            objectName: "providerSummary"
            text: step.notes.providerSummary
            color: step.theme.muted
            font.pixelSize: 13
        }
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Zoom meetings start recording automatically. You can change transcription, notes, exports, and retention at any time in Settings."
        color: step.theme.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    // Finishing without the speech model: asked once whether to download it now.
    Rectangle {
        objectName: "onboardingModelQuestion"
        Layout.fillWidth: true
        visible: step.flow.asksForModel
        implicitHeight: question.implicitHeight + 20
        radius: 8
        color: Qt.rgba(step.theme.yellow.r, step.theme.yellow.g, step.theme.yellow.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(step.theme.yellow.r, step.theme.yellow.g, step.theme.yellow.b, 0.4)
        ColumnLayout {
            id: question
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 10
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: "The speech model is not downloaded yet. Download it now? Without it, recordings keep their audio, and their notes wait until it is downloaded."
                color: step.theme.ink
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            LumraButton {
                objectName: "onboardingDownloadAndFinish"
                Layout.alignment: Qt.AlignRight
                visible: step.transcription !== null && step.transcription.hasModels
                theme: step.theme
                kind: "prominent"
                text: "Download and finish"
                onClicked: {
                    step.transcription.downloadModel();
                    step.flow.forward();
                }
            }
        }
    }
}
