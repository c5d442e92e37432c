import QtQuick
import QtQuick.Layouts

// Recordings that were interrupted before their notes were made: make their notes, or drop them.
Rectangle {
    id: banner
    required property QtObject theme
    required property QtObject status

    visible: status.recoveryNotice !== ""
    radius: 6
    color: Qt.rgba(theme.orange.r, theme.orange.g, theme.orange.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(theme.orange.r, theme.orange.g, theme.orange.b, 0.4)
    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 8
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Symbol {
                name: "exclamationmark.triangle.fill"
                tint: banner.theme.orange
                size: 14
            }
            Text {
                objectName: "recoveryText"
                Layout.fillWidth: true
                text: banner.status.recoveryNotice
                color: banner.theme.ink
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            LumraButton {
                objectName: "discardRecoveryButton"
                theme: banner.theme
                compact: true
                kind: "destructive"
                text: "Discard"
                onClicked: banner.status.discardUnfinishedRecordings()
            }
            LumraButton {
                objectName: "processRecoveryButton"
                theme: banner.theme
                compact: true
                kind: "prominent"
                text: "Process"
                onClicked: banner.status.processUnfinishedRecordings()
            }
        }
    }
}
