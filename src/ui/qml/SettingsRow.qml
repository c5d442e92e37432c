import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// A labelled row of a settings section: the label on the left, its controls filling the rest.
RowLayout {
    id: row
    required property Theme theme
    property string label: ""
    default property alias content: slot.data

    Layout.fillWidth: true
    spacing: 12

    Text {
        Layout.preferredWidth: 128
        Layout.alignment: Qt.AlignVCenter
        text: row.label
        color: row.theme.ink
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    RowLayout {
        id: slot
        Layout.fillWidth: true
        spacing: 8
    }
}
