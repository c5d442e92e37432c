import QtQuick

// While a meeting's note is being built: the job's status and how long it has run.
Rectangle {
    id: card
    required property QtObject theme
    required property QtObject status

    color: theme.sheet
    radius: 8
    border.width: 1
    border.color: Qt.rgba(theme.vermilion.r, theme.vermilion.g, theme.vermilion.b, 0.35)
    implicitHeight: texts.implicitHeight + 20

    Spinner {
        id: spinner
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        tint: card.theme.vermilion
        animated: !card.theme.reduceMotion
    }

    Column {
        id: texts
        anchors.left: spinner.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "processingText"
            width: parent.width
            text: card.status.statusText
            color: card.theme.ink
            font.pixelSize: 13
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "processingElapsed"
            visible: text !== ""
            text: card.status.processingElapsedText
            color: card.theme.muted
            font.family: card.theme.monoFamily
            font.pixelSize: 10
        }
    }
}
