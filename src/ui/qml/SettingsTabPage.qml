import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The scrolling page of one settings tab; its sections stack from the top.
Flickable {
    id: page
    default property alias sections: column.data

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 40
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: page.width - 40
        spacing: 18
    }
}
