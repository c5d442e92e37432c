import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// Asks what becomes of an edit when its note changed on disk since it was read. Open while the
// document waits for the answer; it closes by the answer alone.
Popup {
    id: dialog
    objectName: "noteConflictDialog"
    required property QtObject theme
    required property QtObject document

    parent: T.Overlay.overlay
    visible: document.hasConflict
    modal: true
    focus: true
    width: Math.min(440, (parent ? parent.width : 440) - 32)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 16
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        color: dialog.theme.sheet
        radius: 10
        border.width: 1
        border.color: dialog.theme.line
    }

    contentItem: ColumnLayout {
        spacing: 10
        Text {
            objectName: "noteConflictTitle"
            Layout.fillWidth: true
            text: "This note changed on disk"
            color: dialog.theme.ink
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "Another program changed it since it was opened. Keep their version, keep yours as a copy beside it, or overwrite theirs with yours."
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
                objectName: "keepTheirsButton"
                theme: dialog.theme
                kind: "bordered"
                text: "Keep theirs"
                onClicked: dialog.document.keepTheirs()
            }
            LumraButton {
                objectName: "keepMineAsCopyButton"
                theme: dialog.theme
                kind: "bordered"
                text: "Keep mine as a copy"
                onClicked: dialog.document.keepMineAsCopy()
            }
            LumraButton {
                objectName: "overwriteButton"
                theme: dialog.theme
                kind: "destructive"
                text: "Overwrite"
                onClicked: dialog.document.overwrite()
            }
        }
    }
}
