import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 3: the audio permissions.
ColumnLayout {
    id: step
    required property Theme theme
    required property AudioPermissions permissions
    spacing: 14
    Symbol {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 20
        name: step.permissions.ready ? "checkmark.circle.fill" : "hand.raised.fill"
        tint: step.permissions.ready ? step.theme.green : step.theme.vermilion
        size: 44
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Allow audio capture"
        color: step.theme.ink
        font.family: step.theme.serifFamily
        font.pixelSize: 22
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Microphone permission captures your voice. Screen Recording permission is required by macOS to capture app audio; lumra. configures a minimal 2×2 stream and never keeps video."
        color: step.theme.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "permissionMessage"
        visible: step.permissions.message !== ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: step.permissions.message
        color: step.permissions.ready ? step.theme.green : step.theme.orange
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "If macOS asks you to grant Screen Recording in System Settings, quit the app and reopen it afterward — the permission takes effect on the next launch."
        color: step.theme.faint
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
