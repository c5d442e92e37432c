import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 1: what lumra. does.
ColumnLayout {
    id: step
    required property Theme theme
    spacing: 14
    Symbol {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 30
        name: "waveform.and.mic"
        tint: step.theme.vermilion
        size: 56
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Private meeting notes that stay on your computer"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 24
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "lumra. records system audio and your microphone, transcribes on-device, and labels who said what. Zoom meetings are recorded automatically; anything else with one click."
        color: step.theme.muted
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
    }
}
