import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// A provider to choose: its symbol, title, badge and detail, and a selection mark.
Button {
    id: card
    required property Theme theme
    property string title: ""
    property string detail: ""
    property string badge: ""
    property string systemImage: ""
    property bool selected: false

    Layout.fillWidth: true
    hoverEnabled: true
    padding: 10
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: RowLayout {
        spacing: 10
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: card.systemImage
            tint: card.selected ? card.theme.vermilion : card.theme.ink
            size: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 8
                Text {
                    text: card.title
                    color: card.theme.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    implicitWidth: badgeText.implicitWidth + 10
                    implicitHeight: 16
                    radius: 4
                    color: "transparent"
                    border.width: 1
                    border.color: card.theme.line
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: card.badge
                        color: card.theme.muted
                        font.family: card.theme.monoFamily
                        font.pixelSize: 9
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.detail
                color: card.theme.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        Symbol {
            Layout.alignment: Qt.AlignVCenter
            name: card.selected ? "largecircle.fill.circle" : "circle"
            tint: card.selected ? card.theme.vermilion : card.theme.muted
            size: 16
        }
    }
    background: Rectangle {
        radius: 8
        color: card.hovered ? card.theme.paperDeep : card.theme.sheet
        // A hairline: half a point where the screen can draw it, one pixel otherwise.
        border.width: card.selected ? 1.5 : Math.max(0.5, 1 / Screen.devicePixelRatio)
        border.color: card.selected ? card.theme.vermilion : card.theme.line
    }
}
