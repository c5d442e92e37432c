import QtQuick

// A small activity indicator: a ring of dots that turns (and stands still with reduced motion).
Item {
    id: spinner
    property color tint: "gray"
    property bool animated: true

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Animation
    Accessible.name: "Working"

    Repeater {
        model: 8
        Rectangle {
            required property int index
            readonly property real angle: index * Math.PI / 4
            width: Math.max(2, spinner.width * 0.2)
            height: width
            radius: width / 2
            color: spinner.tint
            opacity: 0.2 + 0.8 * index / 7
            x: (spinner.width - width) / 2 * (1 + Math.cos(angle))
            y: (spinner.height - height) / 2 * (1 + Math.sin(angle))
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible && spinner.animated
    }
}
