import QtQuick
import QtQuick.Layouts

// The live transcript with its heading, and the live notes or the line about full notes.
Rectangle {
    id: card
    required property QtObject screens
    required property QtObject follower
    property real maximumHeight: 164
    readonly property QtObject theme: screens.theme
    readonly property QtObject status: screens.status

    color: theme.sheet
    radius: 8
    border.width: 1
    border.color: theme.line
    implicitHeight: column.implicitHeight + 20

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            StatusDot {
                size: 6
                color: card.theme.vermilion
            }
            Text {
                text: "LIVE TRANSCRIPT"
                color: card.theme.ink
                font.family: card.theme.monoFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "liveBadge"
                visible: card.status.isRecording
                text: "LIVE"
                color: card.theme.vermilion
                font.pixelSize: 9
                font.bold: true
                font.letterSpacing: 1.5
            }
        }

        LiveTranscriptView {
            Layout.fillWidth: true
            theme: card.theme
            model: card.screens.transcript
            follower: card.follower
            maximumHeight: card.maximumHeight
        }

        LiveNotesAccess {
            Layout.fillWidth: true
            visible: card.status.offersLiveNotes && card.status.hasLiveNotes
            theme: card.theme
            status: card.status
        }

        RowLayout {
            objectName: "fullNotesLine"
            visible: !card.status.offersLiveNotes && card.status.isRecording
            spacing: 6
            Symbol {
                name: "wand.and.stars"
                tint: card.theme.muted
                size: 12
            }
            Text {
                text: "Full notes are generated when the meeting ends"
                color: card.theme.muted
                font.pixelSize: 11
            }
        }
    }
}
