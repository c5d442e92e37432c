import QtQuick

// A symbol of the screens, drawn by the icon theme or our bundled drawing, in one colour.
Image {
    id: symbol
    property string name: ""
    property color tint: "black"
    property int size: 14

    readonly property string hex: {
        const text = tint.toString();
        return text.length === 9 ? text.slice(3) : text.slice(1);
    }

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: name === "" ? "" : "image://symbol/" + name + "/" + hex
    fillMode: Image.PreserveAspectFit
    smooth: true
    cache: true
    Accessible.ignored: true
}
