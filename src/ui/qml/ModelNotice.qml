import QtQuick
import QtQuick.Layouts

// Without the selected speech model: what that means for recordings, and the download.
Rectangle {
    id: notice
    required property QtObject theme
    required property QtObject status
    // The transcription settings, which start the download; absent where the screens have none.
    property QtObject transcription: null

    visible: status.modelNotice !== ""
    radius: 6
    color: Qt.rgba(theme.yellow.r, theme.yellow.g, theme.yellow.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(theme.yellow.r, theme.yellow.g, theme.yellow.b, 0.4)
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 8
        spacing: 8
        Symbol {
            name: "waveform"
            tint: notice.theme.muted
            size: 14
        }
        Text {
            objectName: "modelNoticeText"
            Layout.fillWidth: true
            text: {
                const progress = notice.transcription ? notice.transcription.modelDownloadProgress : -1;
                return notice.status.offersModelDownload || progress < 0 ? notice.status.modelNotice
                                                                          : notice.status.modelNotice + " " + Math.round(progress * 100) + "%";
            }
            color: notice.theme.ink
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        LumraButton {
            objectName: "modelDownloadButton"
            visible: notice.status.offersModelDownload && notice.transcription !== null && notice.transcription.hasModels
            theme: notice.theme
            compact: true
            kind: "prominent"
            text: "Download"
            onClicked: notice.transcription.downloadModel()
        }
    }
}
