import QtQuick
import QtQuick.Layouts

// A status text with its mark: a green check when ready, else an orange warning.
RowLayout {
    id: line
    required property QtObject theme
    property string text: ""
    property bool ready: false
    property bool warnOrange: true

    spacing: 6
    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: line.ready ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
        tint: line.ready ? line.theme.green : (line.warnOrange ? line.theme.orange : line.theme.muted)
        size: 14
    }
    Text {
        objectName: "statusLineText"
        Layout.fillWidth: true
        text: line.text
        color: line.theme.ink
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
