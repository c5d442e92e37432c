import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// While a meeting's note is being built: the job's status and how long it has run.
Rectangle {
    id: card
    required property QtObject theme
    required property QtObject status

    color: theme.sheet
    radius: 8
    border.width: 1
    border.color: Qt.rgba(theme.vermilion.r, theme.vermilion.g, theme.vermilion.b, 0.35)
    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        BusyIndicator {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            running: card.visible
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "processingText"
                Layout.fillWidth: true
                text: card.status.statusText
                color: card.theme.ink
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "processingElapsed"
                visible: text !== ""
                text: card.status.processingElapsedText
                color: card.theme.muted
                font.family: card.theme.monoFamily
                font.pixelSize: 10
            }
        }
    }
}
