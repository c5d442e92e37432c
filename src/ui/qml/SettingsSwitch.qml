import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// A switch with its label, showing `value`; a click reports the wanted state through `toggledTo`
// and leaves showing `value` again to whoever stores it.
Switch {
    id: control
    required property Theme theme
    property bool value: false
    signal toggledTo(bool on)

    Layout.fillWidth: true
    checked: value
    onToggled: {
        control.toggledTo(checked);
        checked = Qt.binding(function() { return control.value; });
    }
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        radius: 10
        color: control.checked ? control.theme.vermilion : control.theme.line
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "#FFFFFF"
            Behavior on x { enabled: !control.theme.reduceMotion; NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        text: control.text
        color: control.theme.ink
        opacity: control.enabled ? 1 : 0.45
        font.pixelSize: 13
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + 12
    }
}
