import QtQuick

Rectangle {
    property int size: 7
    width: size
    height: size
    radius: size / 2
    Accessible.ignored: true
}
