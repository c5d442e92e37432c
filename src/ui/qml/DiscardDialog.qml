import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Asks before a recording is thrown away.
Popup {
    id: dialog
    objectName: "discardDialog"
    required property QtObject screens
    readonly property QtObject theme: screens.theme

    modal: true
    focus: true
    width: Math.min(340, (parent ? parent.width : 340) - 32)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 16
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: dialog.theme.sheet
        radius: 10
        border.width: 1
        border.color: dialog.theme.line
    }

    contentItem: ColumnLayout {
        spacing: 10
        Text {
            objectName: "discardTitle"
            Layout.fillWidth: true
            text: "Discard this recording?"
            color: dialog.theme.ink
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "No note will be created. The audio files are moved to the Trash."
            color: dialog.theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            LumraButton {
                objectName: "keepRecordingButton"
                theme: dialog.theme
                kind: "bordered"
                text: "Keep recording"
                onClicked: dialog.close()
            }
            LumraButton {
                objectName: "discardConfirmButton"
                theme: dialog.theme
                kind: "prominent"
                text: "Discard recording"
                onClicked: {
                    dialog.screens.status.discardRecording();
                    dialog.close();
                }
            }
        }
    }
}
