import QtQuick
import QtQuick.Layouts
import Kelvra.Ui.Models

// Onboarding, step 3: the audio permissions. Nothing needs to be granted on Linux; the step checks
// (each time it is shown, and on "Check again") that the audio server answers, that there is a
// microphone and that the speakers' monitor can be recorded, and names what is missing.
ColumnLayout {
    id: step
    required property Theme theme
    required property AudioPermissions permissions
    spacing: 14
    // Later, not while the sheet is still switching steps.
    onVisibleChanged: if (visible) Qt.callLater(function() { step.permissions.check() })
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
        text: "The microphone captures your voice. The monitor of your speakers captures app audio, the other participants, through the audio server (PipeWire or PulseAudio)."
        color: step.theme.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Repeater {
        model: step.permissions.findings
        SetupHealthRow {
            required property var modelData
            objectName: "audioCheck_" + modelData.part
            theme: step.theme
            title: modelData.title
            detail: modelData.detail
            ready: modelData.found
            systemImage: modelData.part === "server" ? "waveform" : modelData.part === "microphone" ? "mic.fill" : "speaker.wave.2.fill"
        }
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
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Spinner {
            visible: step.permissions.checking
            tint: step.theme.muted
            animated: !step.theme.reduceMotion
        }
        LumraButton {
            objectName: "checkAudioAgain"
            theme: step.theme
            kind: "bordered"
            text: "Check again"
            enabled: !step.permissions.checking
            onClicked: step.permissions.check()
        }
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Linux asks for no permission here: lumra. records through the audio server your desktop already runs. After starting it or connecting a microphone, check again."
        color: step.theme.faint
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
