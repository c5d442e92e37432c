import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// One group of a settings tab: an optional header, its rows on a sheet, and an optional footer.
ColumnLayout {
    id: section
    required property Theme theme
    property string header: ""
    property string footer: ""
    default property alias rows: box.data

    Layout.fillWidth: true
    spacing: 5

    Text {
        visible: section.header !== ""
        Layout.leftMargin: 4
        text: section.header
        color: section.theme.muted
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 24
        radius: 8
        color: section.theme.sheet
        border.width: 1
        border.color: section.theme.line
        ColumnLayout {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 10
        }
    }
    Text {
        objectName: "sectionFooter"
        visible: section.footer !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        text: section.footer
        color: section.theme.muted
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
