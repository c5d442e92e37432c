import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Start, or finish and discard: the same controls in the panel and in the main window.
RowLayout {
    id: controls
    required property QtObject screens
    property bool inPanel: true
    readonly property QtObject theme: screens.theme
    readonly property QtObject status: screens.status
    signal discardRequested()

    spacing: 8

    LumraButton {
        objectName: "startButton"
        Layout.fillWidth: controls.inPanel
        visible: controls.status.showsStartButton
        theme: controls.theme
        kind: "prominent"
        text: "Start recording"
        symbol: "record.circle"
        help: controls.inPanel ? "Record audio from all apps plus your microphone (" + controls.screens.shortcutText + ")"
                               : "Record audio from all apps plus your microphone. Zoom meetings are recorded automatically."
        onClicked: controls.status.startRecording()
    }

    Text {
        objectName: "windowElapsed"
        visible: !controls.inPanel && controls.status.isRecording
        text: controls.status.elapsedText
        color: controls.theme.vermilion
        font.family: controls.theme.monoFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    LumraButton {
        objectName: "finishButton"
        Layout.fillWidth: controls.inPanel
        visible: controls.status.isRecording
        theme: controls.theme
        kind: "prominent"
        text: controls.inPanel ? "Finish recording" : "Finish"
        symbol: "stop.fill"
        help: controls.inPanel ? "" : "Finish recording and build the note"
        onClicked: controls.status.stopRecording()
    }

    LumraButton {
        objectName: "discardButton"
        visible: controls.status.isRecording
        theme: controls.theme
        kind: "destructive"
        symbol: "trash"
        help: "Discard recording"
        onClicked: controls.discardRequested()
    }
}
