import QtQuick
import QtQuick.Controls.Basic

// Where the live notes are, their status and the last failure.
Row {
    id: access
    required property QtObject theme
    required property QtObject status
    visible: status.hasLiveNotes
    spacing: 8

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && status.liveNotesHelp !== ""
    ToolTip.text: status.liveNotesHelp
    ToolTip.delay: 500

    Item {
        width: 16
        height: 16
        anchors.verticalCenter: parent.verticalCenter
        Spinner {
            anchors.fill: parent
            visible: access.status.liveNotesUpdating
            tint: access.theme.vermilion
            animated: !access.theme.reduceMotion
        }
        Symbol {
            anchors.centerIn: parent
            visible: !access.status.liveNotesUpdating
            name: access.status.liveNotesSymbol
            tint: access.status.liveNotesTint
            size: 14
        }
    }
    Column {
        spacing: 2
        Text {
            objectName: "liveNotesLink"
            text: access.status.liveNotesTitle
            color: access.theme.vermilion
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.underline: linkArea.containsMouse
            Accessible.role: Accessible.Link
            Accessible.name: text
            MouseArea {
                id: linkArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: access.status.openLiveNotes()
            }
        }
        Text {
            width: 280
            text: access.status.liveNotesStatus
            color: access.theme.secondary
            font.pixelSize: 10
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
