import QtQuick
import QtQuick.Controls.Basic

// The buttons of both screens: "prominent" (filled vermilion), "plain", "bordered" and
// "destructive" (outlined, vermilion text), with an optional symbol and hover help.
Button {
    id: control
    required property QtObject theme
    property string symbol: ""
    property string help: ""
    property string kind: "plain"
    property int symbolSize: 13
    property color tint: kind === "destructive" ? theme.vermilion : theme.ink
    property int textPixelSize: 12
    property bool compact: false

    readonly property color foreground: kind === "prominent" ? "#FFFFFF" : tint

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    topPadding: compact ? 3 : 6
    bottomPadding: compact ? 3 : 6
    leftPadding: text === "" ? 6 : (compact ? 6 : 12)
    rightPadding: text === "" ? 6 : (compact ? 6 : 12)
    opacity: enabled ? 1 : 0.45

    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 500
    Accessible.name: text !== "" ? text : help
    Accessible.description: help

    contentItem: Row {
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: control.symbol
            tint: control.foreground
            size: control.symbolSize
            visible: control.symbol !== ""
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            visible: control.text !== ""
            color: control.foreground
            font.pixelSize: control.textPixelSize
            font.weight: control.kind === "prominent" ? Font.DemiBold : Font.Medium
        }
    }

    background: Rectangle {
        implicitHeight: control.compact ? 22 : 30
        radius: 6
        color: {
            if (control.kind === "prominent")
                return control.down ? Qt.darker(control.theme.vermilion, 1.15) : (control.hovered ? Qt.lighter(control.theme.vermilion, 1.06) : control.theme.vermilion);
            if (control.down)
                return control.theme.line;
            return control.hovered ? control.theme.paperDeep : "transparent";
        }
        border.width: control.kind === "bordered" || control.kind === "destructive" ? 1 : 0
        border.color: control.kind === "destructive" ? Qt.rgba(control.theme.vermilion.r, control.theme.vermilion.g, control.theme.vermilion.b, 0.45)
                                                      : control.theme.line
    }
}
