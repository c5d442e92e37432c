import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 5: the summary.
ColumnLayout {
    id: step
    required property Theme theme
    required property NotesSettings notes
    spacing: 14
    Symbol {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 30
        name: "checkmark.circle.fill"
        tint: step.theme.green
        size: 48
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Ready to record"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 24
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        Symbol { name: step.notes.providerSummarySymbol; tint: step.theme.muted; size: 14 }
        Text {
            objectName: "providerSummary"
            text: step.notes.providerSummary
            color: step.theme.muted
            font.pixelSize: 13
        }
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Zoom meetings start recording automatically. You can change transcription, notes, exports, and retention at any time in Settings."
        color: step.theme.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
}
