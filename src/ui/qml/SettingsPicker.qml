import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvra.Ui.Models

// A drop-down list showing row `current`; choosing a row reports it through `picked` and leaves
// showing `current` again to whoever stores the choice. Long entries wrap onto a second line, in the
// field and in the list, instead of being cut off; `wide` lets the field take the row's whole width.
ComboBox {
    id: control
    required property Theme theme
    property int current: 0
    property bool wide: false
    signal picked(int index)

    Layout.fillWidth: true
    Layout.maximumWidth: wide ? Number.POSITIVE_INFINITY : 380
    font.pixelSize: 12
    currentIndex: current
    onActivated: function(index) {
        control.picked(index);
        currentIndex = Qt.binding(function() { return control.current; });
    }
    opacity: enabled ? 1 : 0.45

    contentItem: Text {
        objectName: "pickerText"
        leftPadding: 12
        rightPadding: 1
        topPadding: 4
        bottomPadding: 4
        text: control.displayText
        font: control.font
        color: control.palette.buttonText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : control.width
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        contentItem: Text {
            text: entry.modelData
            font.pixelSize: control.font.pixelSize
            font.weight: control.currentIndex === entry.index ? Font.DemiBold : Font.Normal
            color: entry.highlighted ? control.palette.highlightedText : control.palette.text
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }
}
