import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// One thing the first recording needs: its symbol, title and detail, ready or still waiting.
RowLayout {
    id: row
    required property Theme theme
    property string title: ""
    property string detail: ""
    property string systemImage: ""
    property bool ready: false

    Layout.fillWidth: true
    spacing: 10
    Symbol {
        name: row.systemImage
        tint: row.theme.ink
        size: 16
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: row.title
            color: row.theme.ink
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "healthDetail"
            Layout.fillWidth: true
            text: row.detail
            color: row.theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    Symbol {
        objectName: "healthMark"
        name: row.ready ? "checkmark.circle.fill" : "clock.fill"
        tint: row.ready ? row.theme.green : row.theme.orange
        size: 16
    }
}
