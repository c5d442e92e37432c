import QtQuick

Text {
    required property QtObject theme
    text: "lumra."
    font.family: theme.wordmark.family
    font.pixelSize: 22
    font.weight: Font.Medium
    color: theme.ink
    Accessible.name: "lumra."
}
