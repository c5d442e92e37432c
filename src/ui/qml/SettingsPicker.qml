import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A drop-down list showing row `current`; choosing a row reports it through `picked` and leaves
// showing `current` again to whoever stores the choice.
ComboBox {
    id: control
    required property QtObject theme
    property int current: 0
    signal picked(int index)

    Layout.fillWidth: true
    Layout.maximumWidth: 380
    font.pixelSize: 12
    currentIndex: current
    onActivated: function(index) {
        control.picked(index);
        currentIndex = Qt.binding(function() { return control.current; });
    }
    opacity: enabled ? 1 : 0.45
}
