import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The newest notes; nothing at all when there are none.
ColumnLayout {
    id: list
    required property QtObject screens
    readonly property QtObject theme: screens.theme
    readonly property QtObject notes: screens.recentNotes

    visible: notes.count > 0
    spacing: 2

    Text {
        objectName: "recentNotesHeader"
        Layout.bottomMargin: 2
        text: "RECENT NOTES"
        color: list.theme.muted
        font.family: list.theme.monoFamily
        font.pixelSize: 9
        font.weight: Font.DemiBold
    }

    Repeater {
        model: list.notes
        delegate: ItemDelegate {
            objectName: "recentNoteRow"
            required property string title
            required property string path
            required property string relativeDate
            required property string help
            Layout.fillWidth: true
            implicitHeight: 28
            padding: 4
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: help
            ToolTip.delay: 500
            Accessible.name: title
            background: Rectangle {
                radius: 5
                color: parent.down ? list.theme.line : (parent.hovered ? list.theme.paperDeep : "transparent")
            }
            contentItem: RowLayout {
                spacing: 8
                Symbol {
                    name: "doc.text"
                    tint: list.theme.muted
                    size: 13
                }
                Text {
                    Layout.fillWidth: true
                    text: title
                    color: list.theme.ink
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Text {
                    text: relativeDate
                    color: list.theme.muted
                    font.family: list.theme.monoFamily
                    font.pixelSize: 9
                }
            }
            onClicked: list.screens.status.openNote(path)
        }
    }
}
