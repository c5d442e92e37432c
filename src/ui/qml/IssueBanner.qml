import QtQuick
import QtQuick.Layouts

// Why notes cannot be written as the settings ask, or why a note may only be read.
Rectangle {
    id: banner
    required property QtObject theme
    required property string issue
    property string textName: "issueText" // the text's objectName, for the tests

    visible: issue !== ""
    radius: 6
    color: Qt.rgba(theme.orange.r, theme.orange.g, theme.orange.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(theme.orange.r, theme.orange.g, theme.orange.b, 0.4)
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 8
        spacing: 8
        Symbol {
            name: "exclamationmark.triangle.fill"
            tint: banner.theme.orange
            size: 14
        }
        Text {
            objectName: banner.textName
            Layout.fillWidth: true
            text: banner.issue
            color: banner.theme.ink
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
