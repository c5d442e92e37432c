import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The tray icon's panel: state, live transcript, start/finish, recent notes and shortcuts.
Window {
    id: panel
    objectName: "panel"
    required property QtObject screens
    readonly property QtObject theme: screens.theme
    readonly property QtObject status: screens.status

    title: "lumra."
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 380
    height: content.implicitHeight + 28
    color: theme.paper

    onVisibleChanged: if (visible) status.refreshRecentNotes()
    onActiveChanged: if (!active && visible && screens.panelHidesWhenInactive && !discard.opened) screens.hideInactivePanel()

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: panel.theme.line
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 12

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Wordmark { theme: panel.theme }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 30
                color: panel.theme.line
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    StatusDot { color: panel.status.statusColor }
                    Text {
                        objectName: "panelTitle"
                        Layout.fillWidth: true
                        text: panel.status.panelTitle
                        color: panel.status.isRecording ? panel.theme.vermilion : panel.theme.muted
                        font.family: panel.theme.monoFamily
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                }
                Text {
                    objectName: "panelSubtitle"
                    Layout.fillWidth: true
                    text: panel.status.panelSubtitle
                    color: panel.theme.muted
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            Text {
                objectName: "elapsedText"
                visible: panel.status.isRecording
                text: panel.status.elapsedText
                color: panel.theme.vermilion
                font.family: panel.theme.monoFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                HoverHandler { id: elapsedHover }
                ToolTip.visible: elapsedHover.hovered
                ToolTip.text: "Recording elapsed time"
            }
            LumraButton {
                objectName: "dismissButton"
                visible: panel.status.showsDismiss
                theme: panel.theme
                symbol: "xmark.circle.fill"
                tint: panel.theme.muted
                help: "Dismiss"
                compact: true
                onClicked: panel.status.dismissStatus()
            }
        }

        // The live transcript slides in from the top and fades.
        Item {
            id: transcriptSlot
            Layout.fillWidth: true
            readonly property bool shown: panel.status.showsLiveTranscript
            property real slotHeight: shown ? transcriptCard.implicitHeight : 0
            Layout.preferredHeight: slotHeight
            visible: slotHeight > 0
            clip: true
            Behavior on slotHeight {
                enabled: !panel.theme.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }
            TranscriptCard {
                id: transcriptCard
                objectName: "transcriptCard"
                width: parent.width
                height: implicitHeight
                y: transcriptSlot.shown ? 0 : -12
                opacity: transcriptSlot.shown ? 1 : 0
                Behavior on opacity { enabled: !panel.theme.reduceMotion; NumberAnimation { duration: 300 } }
                Behavior on y { enabled: !panel.theme.reduceMotion; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                screens: panel.screens
                follower: panel.screens.panelFollower
                maximumHeight: 164
            }
        }

        ModelNotice {
            objectName: "modelNotice"
            Layout.fillWidth: true
            theme: panel.theme
            status: panel.status
            transcription: panel.screens.transcriptionSettings
        }

        RecoveryBanner {
            objectName: "recoveryBanner"
            Layout.fillWidth: true
            theme: panel.theme
            status: panel.status
        }

        LumraButton {
            objectName: "openGoogleDocButton"
            Layout.fillWidth: true
            visible: panel.status.googleDocUrl !== ""
            theme: panel.theme
            kind: "bordered"
            symbol: "doc.richtext"
            text: "Open in Google Docs"
            help: panel.status.googleDocUrl
            onClicked: panel.status.openGoogleDoc()
        }

        ProcessingCard {
            objectName: "processingCard"
            Layout.fillWidth: true
            visible: panel.status.isProcessing
            theme: panel.theme
            status: panel.status
        }

        RecordingControls {
            Layout.fillWidth: true
            visible: panel.status.showsStartButton || panel.status.isRecording
            screens: panel.screens
            inPanel: true
            onDiscardRequested: discard.open()
        }

        RecentNotesList {
            Layout.fillWidth: true
            visible: !panel.status.isRecording && panel.screens.recentNotes.count > 0
            screens: panel.screens
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: panel.theme.line
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            LumraButton {
                objectName: "windowButton"
                theme: panel.theme
                compact: true
                symbol: "macwindow"
                text: "Window"
                textPixelSize: 11
                tint: panel.theme.muted
                onClicked: panel.status.showMainWindow()
            }
            LumraButton {
                objectName: "notesFolderButton"
                theme: panel.theme
                compact: true
                symbol: "folder"
                text: "Notes"
                textPixelSize: 11
                tint: panel.theme.muted
                onClicked: panel.status.openNotesFolder()
            }
            LumraButton {
                objectName: "settingsButton"
                visible: panel.screens.hasSettings
                theme: panel.theme
                compact: true
                symbol: "gearshape"
                text: "Settings"
                textPixelSize: 11
                tint: panel.theme.muted
                onClicked: panel.screens.showSettingsWindow()
            }
            Item { Layout.fillWidth: true }
            LumraButton {
                objectName: "quitButton"
                theme: panel.theme
                compact: true
                symbol: "power"
                text: "Quit lumra."
                textPixelSize: 11
                tint: panel.theme.muted
                onClicked: panel.status.quit()
            }
        }
    }

    DiscardDialog {
        id: discard
        screens: panel.screens
    }
}
