import QtQuick

// A small label with a symbol, outlined in its tint.
Rectangle {
    id: chip
    required property QtObject theme
    property string text
    property string symbol
    property color tint: theme.vermilion

    implicitWidth: row.implicitWidth + 12
    implicitHeight: 20
    radius: 4
    color: theme.sheet
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            tint: chip.tint
            size: 11
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            color: chip.tint
            font.family: chip.theme.monoFamily
            font.pixelSize: 9
            font.weight: Font.Medium
        }
    }
}
